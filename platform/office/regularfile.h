// A regular file opened for reading at offsets: what the office stand-in's readers of
// documents and PDFs look into without loading the whole file.
#pragma once

#include <cstdint>
#include <string>

namespace tessary::office {

class RegularFile {
  public:
    // Opened without blocking, so that a name that has become a pipe meanwhile cannot hang
    // the open; anything but a regular file is not ok().
    explicit RegularFile(const std::string &native);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    bool ok() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    // Up to n bytes at offset; fewer at the end of the file or on a read error.
    std::string at(uint64_t offset, size_t n) const;

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

} // namespace tessary::office
