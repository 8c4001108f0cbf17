// Helpers shared by the security handler tests: owned references, hex texts
// and crypts released at the end of a test.
#pragma once

#include "crypt/crypt.h"
#include "object/object.h"

#include <cstdio>
#include <memory>
#include <string>

namespace crypttest {

// Owns one reference for the duration of a test.
struct Ref {
    Gf_Object *o = nullptr;
    Ref() = default;
    explicit Ref(Gf_Object *p) : o(p) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() {
        if (o) dropobj(o);
    }
    operator Gf_Object *() const { return o; }
};

struct CryptDeleter {
    void operator()(Gf_Crypt *c) const { dropcrypt(c); }
};
using CryptPtr = std::unique_ptr<Gf_Crypt, CryptDeleter>;

// Takes an error's message and releases the error; "" for success.
inline std::string message(Gf_Error *e) {
    if (!e) return "";
    std::string m = e->msg;
    droperror(e);
    return m;
}

inline std::string hex(const void *data, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

inline std::string unhex(const std::string &h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

inline std::string bytes(Gf_Object *str) {
    return std::string(tostrbuf(str), static_cast<size_t>(tostrlen(str)));
}

} // namespace crypttest
