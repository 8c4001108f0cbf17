// A PDF file read whole into memory, as LibreOffice writes them (classic cross-reference
// tables, possibly followed by incremental updates), and incremental updates written after a
// copy of it. What cannot be read (cross-reference streams, encryption, damage that hides the
// objects) makes open() fail, so that the caller can pass the file on as it is.
#pragma once

#include "office/pdfsyntax.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessary::office::pdf {

// An object of the file: its value and, for a stream, where its data lie in the file.
struct Object {
    Value value;
    int gen = 0;
    bool stream = false;
    size_t data_begin = 0, data_size = 0;
};

// A page: its object, its dictionary with the inheritable entries (Resources, MediaBox,
// CropBox, Rotate) filled in from its ancestors.
struct Page {
    int num = 0, gen = 0;
    Value dict;
};

class File {
  public:
    // Reads the file and its cross-reference data; false when it is not a PDF of a form read
    // here, larger than limit bytes, or encrypted.
    bool open(const std::string &path, size_t limit = (size_t)1 << 30);
    // The same for a file's bytes given.
    bool load(std::string data);
    const std::string &bytes() const { return data_; }
    const Value &trailer() const { return trailer_; }
    // One more than the highest object number in use.
    int size() const { return size_; }
    // The numbers of the objects the cross-reference data say are in use, in order.
    std::vector<int> numbers() const;
    // The object numbered num (null for a missing or unreadable one); the pointer stays
    // valid while the file lives.
    const Object *object(int num);
    // The value, or the object it refers to (through at most a few references).
    const Value &resolve(const Value &v);
    // The dictionary entry key of d, resolved; a null value when absent.
    const Value &get(const Value &d, std::string_view key);
    // The stream's data, decoded when decode is true (FlateDecode only; a stream with other
    // filters fails then), at most limit bytes.
    bool stream_data(const Object &o, std::string &out, bool decode, size_t limit = (size_t)256 << 20);
    // The pages in order; false when the page tree cannot be walked.
    bool pages(std::vector<Page> &out);
    // True once the objects read add up to much more than the file: its offsets lead to the
    // same long stretches again and again, as no file a program writes does. No further
    // object is read then, so that a hostile file cannot keep a reader going without end.
    bool exhausted() const { return read_ > 4 * data_.size() + ((size_t)64 << 20); }

  private:
    bool read_xref(size_t offset, int depth);
    bool read_table(size_t offset, Value &trailer);
    const Object *parse_object(int num, size_t offset);

    std::string data_;
    Value trailer_;
    int size_ = 0;
    std::map<int, size_t> offsets_;
    std::map<int, std::unique_ptr<Object>> cache_;
    size_t startxref_ = 0;
    std::set<size_t> tables_; // offsets of the cross-reference sections read
    size_t read_ = 0;         // bytes of the objects read, and of the streams measured
    friend class Update;
};

// New and changed objects written after a copy of a file, with a cross-reference section of
// their own, so that the file keeps everything it had and reads as changed.
class Update {
  public:
    explicit Update(const File &file) : file_(file), next_(file.size() > 0 ? file.size() : 1) {}
    // A new object number.
    int reserve() { return next_++; }
    // Sets the object numbered num (of generation gen, for one the file has) to the value, or
    // to a stream of dict and data (the dict's Length is set here).
    void put(int num, const Value &v, int gen = 0);
    void put_stream(int num, Value dict, const std::string &data, int gen = 0);
    int add(const Value &v) {
        int n = reserve();
        put(n, v);
        return n;
    }
    int add_stream(Value dict, const std::string &data) {
        int n = reserve();
        put_stream(n, std::move(dict), data);
        return n;
    }
    // The catalog to use instead of the file's (for a file of other pages).
    void set_root(int num) { root_ = num; }
    bool empty() const { return bodies_.empty(); }
    // Writes the file's bytes and the update to path; false when it cannot be written.
    bool write(const std::string &path) const;

  private:
    const File &file_;
    int next_;
    int root_ = 0;
    std::map<int, std::pair<int, std::string>> bodies_; // number: generation, text
};

// Data compressed with zlib (for FlateDecode streams).
std::string deflate_data(const std::string &data, int level = 6);

} // namespace tessary::office::pdf
