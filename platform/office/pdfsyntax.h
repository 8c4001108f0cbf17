// PDF objects as the print stand-in reads and writes them: a value type for the nine kinds,
// a tokenizer and parser over bytes in memory, and the writing of a value back as PDF text.
// Everything here works on bytes that may be damaged or hostile: reads never pass the end of
// the bytes, nesting is bounded, and a parse that cannot go on fails instead of guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::office::pdf {

// One PDF object. A dictionary keeps its entries in the order they were read or set.
struct Value {
    enum Kind : uint8_t { Null, Bool, Number, String, Name, Array, Dict, Ref };
    Kind kind = Null;
    bool boolean = false;
    bool integer = false; // a Number written without a point
    double number = 0;
    int num = 0, gen = 0;  // Ref
    std::string text;      // String: its bytes; Name: without the "/", #xx escapes decoded
    std::vector<Value> items; // Array
    struct Entry;
    std::vector<Entry> entries; // Dict

    static Value make_number(double v);
    static Value make_name(std::string_view name);
    static Value make_ref(int num, int gen = 0);
    static Value make_dict();
    static Value make_array();

    bool is(Kind k) const { return kind == k; }
    bool is_name(std::string_view name) const { return kind == Name && text == name; }
    // The entry of a dictionary, or null when there is none (or this is no dictionary).
    const Value *get(std::string_view key) const;
    Value *get(std::string_view key);
    // Sets (replacing) or removes an entry of a dictionary.
    void set(std::string_view key, Value v);
    void erase(std::string_view key);
};

// An entry of a dictionary: its key (without the "/") and its value.
struct Value::Entry {
    std::string first;
    Value second;
};

// The kinds of token of PDF text.
struct Token {
    enum Kind { End, Number, Name, String, DictOpen, DictClose, ArrayOpen, ArrayClose, Word, Bad };
    Kind kind = End;
    size_t begin = 0, end = 0; // the token's bytes
    double number = 0;
    bool integer = false;
    std::string text; // Name: decoded name; String: decoded bytes; Word: the word
};

bool is_white(unsigned char c);
bool is_delimiter(unsigned char c);

// Tokens of PDF text (objects or a content stream), from a position onwards.
class Lexer {
  public:
    Lexer(std::string_view data, size_t pos = 0) : s_(data), pos_(pos) {}
    Token next();
    size_t pos() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }
    std::string_view data() const { return s_; }
    // Skips blanks and comments.
    void skip_white();

  private:
    bool literal(std::string &out);
    bool hex(std::string &out);
    std::string_view s_;
    size_t pos_;
};

// Parses one object from the lexer's position: "N G R" is read as a reference when refs is
// true (object text; content streams have none). A Word other than true, false and null
// ends the parse with false and leaves the word in *word (when given); so does the end of
// the text (the word is then empty) and damaged text (Bad).
bool parse_value(Lexer &lex, Value &out, bool refs, Token *word = nullptr, int depth = 0);

// The value written as PDF text: numbers in the shortest form that reads back the same,
// strings as hex when they hold bytes outside plain ASCII.
std::string write_value(const Value &v);
void write_value(const Value &v, std::string &out);

// A number as content-stream text (at most 6 decimals, no exponent).
std::string number_text(double v);

} // namespace tessary::office::pdf
