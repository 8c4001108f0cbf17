// One registry hive in memory: a tree of keys, each with named values, names compared without
// regard to ASCII case and kept in the case they were created with. The root key has the empty
// path.
//
// The text form, one hive a file:
//   [SOFTWARE\Corvane\Tessary Vexa]        a key; names percent-encode "%", "[", "]" and
//                                          bytes outside printable ASCII
//   "GSLibPath"="C:\\gs\\lib"              REG_SZ: the stored bytes exactly (a stored NUL
//                                          shows as \x00), \\ \" \xHH escapes
//   "Ask Name"=dword:00000001              REG_DWORD of 4 bytes
//   "Blob"=hex(3):01,02,ff                 any other type or size, type number in hex
//   @=...                                  the default (unnamed) value
// Every key has its own line, so empty keys survive. Lines starting with ";" are comments.
#pragma once

#include "win/windef.h"

#include <memory>
#include <string>
#include <vector>

namespace tessary {

struct RegValue {
    std::string name;
    DWORD type = 0;
    std::string data; // the bytes as stored
};

struct RegNode {
    std::string name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegNode>> subkeys;

    RegNode *child(const std::string &name) const;
    RegValue *value(const std::string &name);
};

class Hive {
  public:
    // Parses the text form; false when it is damaged (the hive is then left empty).
    bool parse(const std::string &text);
    std::string serialize() const;

    // The key at a path of names, or null.
    RegNode *find(const std::vector<std::string> &path);
    // The key at a path, made with its missing parents; created tells whether it was new.
    RegNode *create(const std::vector<std::string> &path, bool &created);
    // Removes the key at a path (not the root). Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
    // or ERROR_ACCESS_DENIED when the key has subkeys or is the root.
    DWORD remove(const std::vector<std::string> &path);

  private:
    RegNode root_;
};

// ASCII case-insensitive equality, the registry's and the profile's comparison of names.
bool same_name(const std::string &a, const std::string &b);

} // namespace tessary
