#include "win/hive.h"

#include "win/store.h"
#include "win/winerror.h"

#include <cstdio>
#include <strings.h>

namespace tessary {

namespace {

const char hexdigits[] = "0123456789abcdef";

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string encode_name(const std::string &name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '%' || c == '[' || c == ']' || c < 0x20 || c >= 0x7f) {
            out += '%';
            out += hexdigits[c >> 4];
            out += hexdigits[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool decode_name(const std::string &text, std::string &name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexval(text[i + 1]) < 0 || hexval(text[i + 2]) < 0)
            return false;
        name += (char)(hexval(text[i + 1]) * 16 + hexval(text[i + 2]));
        i += 2;
    }
    return !name.empty();
}

void write_key(const RegNode &node, const std::string &path, bool is_root, std::string &out) {
    if (!is_root || !node.values.empty()) {
        out += "[" + path + "]\n";
        for (const auto &v : node.values) {
            out += v.name.empty() ? "@=" : quote_text(v.name) + "=";
            if (v.type == 1) {
                out += quote_text(v.data) + "\n";
            } else if (v.type == 4 && v.data.size() == 4) {
                const unsigned char *b = (const unsigned char *)v.data.data();
                char buf[16];
                snprintf(buf, sizeof buf, "%08x",
                         (unsigned)(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24));
                out += std::string("dword:") + buf + "\n";
            } else {
                char buf[32];
                snprintf(buf, sizeof buf, "hex(%x):", (unsigned)v.type);
                out += buf;
                for (size_t i = 0; i < v.data.size(); ++i) {
                    unsigned char c = (unsigned char)v.data[i];
                    if (i) out += ',';
                    out += hexdigits[c >> 4];
                    out += hexdigits[c & 15];
                }
                out += "\n";
            }
        }
    }
    for (const auto &sub : node.subkeys) {
        std::string name = encode_name(sub->name);
        write_key(*sub, is_root ? name : path + "\\" + name, false, out);
    }
}

bool parse_value(const std::string &line, RegValue &v) {
    size_t pos = 0;
    if (line[0] == '@') {
        v.name.clear();
        pos = 1;
    } else if (!read_quoted(line, pos, v.name) || v.name.empty()) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string rest = line.substr(pos + 1);
    if (!rest.empty() && rest[0] == '"') {
        size_t p = 0;
        v.type = 1;
        return read_quoted(rest, p, v.data) && p == rest.size();
    }
    if (rest.compare(0, 6, "dword:") == 0) {
        if (rest.size() != 14) return false;
        uint32_t d = 0;
        for (size_t i = 6; i < 14; ++i) {
            if (hexval(rest[i]) < 0) return false;
            d = d << 4 | (uint32_t)hexval(rest[i]);
        }
        v.type = 4;
        v.data = std::string{(char)(d & 255), (char)(d >> 8 & 255), (char)(d >> 16 & 255),
                             (char)(d >> 24)};
        return true;
    }
    if (rest.compare(0, 4, "hex(") == 0) {
        size_t close = rest.find("):", 4);
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            if (hexval(rest[i]) < 0) return false;
            type = type << 4 | (uint32_t)hexval(rest[i]);
        }
        v.type = type;
        v.data.clear();
        std::string bytes = rest.substr(close + 2);
        for (size_t i = 0; i < bytes.size(); i += 3) {
            if (i + 2 > bytes.size() || hexval(bytes[i]) < 0 || hexval(bytes[i + 1]) < 0)
                return false;
            if (i + 2 < bytes.size() && bytes[i + 2] != ',') return false;
            v.data += (char)(hexval(bytes[i]) * 16 + hexval(bytes[i + 1]));
        }
        return bytes.empty() || bytes.back() != ',';
    }
    return false;
}

} // namespace

bool same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

RegNode *RegNode::child(const std::string &n) const {
    for (const auto &sub : subkeys)
        if (same_name(sub->name, n)) return sub.get();
    return nullptr;
}

RegValue *RegNode::value(const std::string &n) {
    for (auto &v : values)
        if (same_name(v.name, n)) return &v;
    return nullptr;
}

bool Hive::parse(const std::string &text) {
    root_ = RegNode();
    RegNode *current = nullptr;
    for (std::string &line : store_lines(text)) {
        if (line.empty() || line[0] == ';') continue;
        bool ok = false;
        if (line[0] == '[' && line.back() == ']') {
            std::string inner = line.substr(1, line.size() - 2);
            std::vector<std::string> path;
            ok = true;
            size_t i = 0;
            while (ok && !inner.empty() && i <= inner.size()) {
                size_t sep = inner.find('\\', i);
                if (sep == std::string::npos) sep = inner.size();
                std::string name;
                ok = decode_name(inner.substr(i, sep - i), name);
                path.push_back(name);
                i = sep + 1;
            }
            bool created;
            if (ok) current = create(path, created);
        } else if (current && (line[0] == '"' || line[0] == '@')) {
            RegValue v;
            ok = parse_value(line, v);
            if (ok) {
                if (RegValue *old = current->value(v.name))
                    *old = v;
                else
                    current->values.push_back(v);
            }
        }
        if (!ok) {
            root_ = RegNode();
            return false;
        }
    }
    return true;
}

std::string Hive::serialize() const {
    std::string out = "; Tessary registry hive\n";
    write_key(root_, "", true, out);
    return out;
}

RegNode *Hive::find(const std::vector<std::string> &path) {
    RegNode *node = &root_;
    for (const auto &name : path) {
        node = node->child(name);
        if (!node) return nullptr;
    }
    return node;
}

RegNode *Hive::create(const std::vector<std::string> &path, bool &created) {
    created = false;
    RegNode *node = &root_;
    for (const auto &name : path) {
        RegNode *next = node->child(name);
        if (!next) {
            node->subkeys.push_back(std::make_unique<RegNode>());
            next = node->subkeys.back().get();
            next->name = name;
            created = true;
        }
        node = next;
    }
    return node;
}

DWORD Hive::remove(const std::vector<std::string> &path) {
    if (path.empty()) return ERROR_ACCESS_DENIED;
    std::vector<std::string> parent_path(path.begin(), path.end() - 1);
    RegNode *parent = find(parent_path);
    RegNode *node = parent ? parent->child(path.back()) : nullptr;
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (!node->subkeys.empty()) return ERROR_ACCESS_DENIED;
    for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
        if (it->get() == node) {
            parent->subkeys.erase(it);
            break;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace tessary
