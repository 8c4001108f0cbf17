#include "office/pdffile.h"

#include "office/regularfile.h"
#include "office/tools.h"
#include "win/wholefile.h"

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <zlib.h>

namespace tessary::office::pdf {

namespace {

// More nested page-tree levels or incremental updates than these are taken as damage.
const int kDeepestTree = 64;
const int kMostUpdates = 64;
const size_t kMostPages = 1 << 20;

bool inflate_data(std::string_view in, size_t limit, std::string &out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    char buf[1 << 16];
    int r = Z_OK;
    out.clear();
    while (r != Z_STREAM_END) {
        z.next_out = (Bytef *)buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > limit) r = Z_MEM_ERROR;
        if (r == Z_BUF_ERROR && z.avail_in == 0) break; // data cut short: keep what came
        if (r != Z_OK && r != Z_STREAM_END) break;
    }
    inflateEnd(&z);
    return (r == Z_STREAM_END || r == Z_BUF_ERROR || r == Z_DATA_ERROR) && out.size() <= limit &&
           (r == Z_STREAM_END || !out.empty());
}

} // namespace

std::string deflate_data(const std::string &data, int level) {
    uLongf n = compressBound((uLong)data.size());
    std::string out(n, '\0');
    if (compress2((Bytef *)out.data(), &n, (const Bytef *)data.data(), (uLong)data.size(), level) != Z_OK) return "";
    out.resize(n);
    return out;
}

bool File::open(const std::string &path, size_t limit) {
    RegularFile in(path);
    if (!in.ok() || in.size() > limit) return false;
    std::string data = in.at(0, (size_t)in.size());
    return data.size() == in.size() && load(std::move(data));
}

bool File::load(std::string data) {
    data_ = std::move(data);
    if (data_.substr(0, 1024).find("%PDF-") == std::string::npos) return false;
    size_t from = data_.size() > 1024 ? data_.size() - 1024 : 0;
    size_t at = data_.rfind("startxref");
    if (at == std::string::npos || at < from) return false;
    Lexer lex(data_, at + 9);
    Token t = lex.next();
    if (t.kind != Token::Number || !t.integer || t.number < 0 || t.number >= (double)data_.size()) return false;
    startxref_ = (size_t)t.number;
    if (!read_xref(startxref_, 0)) return false;
    if (trailer_.get("Encrypt") || !trailer_.get("Root")) return false;
    return true;
}

bool File::read_xref(size_t offset, int depth) {
    if (depth > kMostUpdates || !tables_.insert(offset).second) return false;
    Value trailer;
    if (!read_table(offset, trailer)) return false;
    if (depth == 0) trailer_ = trailer;
    const Value *n = trailer.get("Size");
    if (n && n->is(Value::Number) && n->number > size_ && n->number < 1e8) size_ = (int)n->number;
    const Value *prev = trailer.get("Prev");
    if (prev && prev->is(Value::Number) && prev->number >= 0 && prev->number < (double)data_.size())
        return read_xref((size_t)prev->number, depth + 1);
    return true;
}

bool File::read_table(size_t offset, Value &trailer) {
    Lexer lex(data_, offset);
    Token t = lex.next();
    if (t.kind != Token::Word || t.text != "xref") return false;
    for (;;) {
        t = lex.next();
        if (t.kind == Token::Word && t.text == "trailer") break;
        Token count = lex.next();
        if (t.kind != Token::Number || count.kind != Token::Number || t.number < 0 || count.number < 0 ||
            t.number + count.number > 1e8)
            return false;
        int first = (int)t.number, n = (int)count.number;
        for (int i = 0; i < n; ++i) {
            Token off = lex.next(), gen = lex.next(), kind = lex.next();
            if (off.kind != Token::Number || gen.kind != Token::Number || kind.kind != Token::Word) return false;
            // The newest section is read first: an entry read before stands.
            if (kind.text == "n" && off.number > 0 && off.number < (double)data_.size())
                offsets_.emplace(first + i, (size_t)off.number);
            else if (kind.text == "f")
                offsets_.emplace(first + i, 0);
            else if (kind.text != "n")
                return false;
        }
        if (first + n > size_) size_ = first + n;
    }
    return parse_value(lex, trailer, true) && trailer.is(Value::Dict);
}

const Object *File::parse_object(int num, size_t offset) {
    Lexer lex(data_, offset);
    Token n = lex.next(), g = lex.next(), w = lex.next();
    if (n.kind != Token::Number || n.number != num || g.kind != Token::Number || w.kind != Token::Word || w.text != "obj") {
        read_ += lex.pos() - offset; // a long token may stand where the object should
        return nullptr;
    }
    auto o = std::make_unique<Object>();
    o->gen = (int)g.number;
    Token after;
    bool parsed = parse_value(lex, o->value, true, &after);
    read_ += lex.pos() - offset;
    if (!parsed) {
        // An object that is only "endobj" away from its start is null, not damage.
        if (after.kind != Token::Word || after.text != "endobj") return nullptr;
    } else {
        after = lex.next();
    }
    if (after.kind == Token::Word && after.text == "stream" && o->value.is(Value::Dict)) {
        size_t begin = after.end;
        if (begin < data_.size() && data_[begin] == '\r') ++begin;
        if (begin < data_.size() && data_[begin] == '\n') ++begin;
        o->stream = true;
        o->data_begin = begin;
        // The object must be in the cache before its /Length is looked up: a length that
        // refers to the stream itself then reads as null, not as an endless lookup.
        Object *raw = o.get();
        cache_[num] = std::move(o);
        const Value *len = raw->value.get("Length");
        double length = -1;
        if (len && len->is(Value::Ref)) {
            const Object *lo = object(len->num);
            if (lo && lo->value.is(Value::Number)) length = lo->value.number;
        } else if (len && len->is(Value::Number)) {
            length = len->number;
        }
        bool fits = length >= 0 && (double)begin + length <= (double)data_.size();
        if (fits) {
            size_t end = begin + (size_t)length;
            Lexer check(data_, end);
            Token e = check.next();
            fits = e.kind == Token::Word && e.text.compare(0, 9, "endstream") == 0;
            if (fits) raw->data_size = (size_t)length;
        }
        if (!fits) {
            size_t end = data_.find("endstream", begin);
            if (end == std::string::npos) end = data_.size();
            read_ += end - begin;
            if (end > begin && data_[end - 1] == '\n') --end;
            if (end > begin && data_[end - 1] == '\r') --end;
            raw->data_size = end - begin;
        }
        return raw;
    }
    Object *raw = o.get();
    cache_[num] = std::move(o);
    return raw;
}

const Object *File::object(int num) {
    auto c = cache_.find(num);
    if (c != cache_.end()) return c->second.get();
    auto at = offsets_.find(num);
    if (at == offsets_.end() || at->second == 0 || exhausted()) return nullptr;
    cache_[num] = nullptr; // in progress, and null should it not read: a lookup of itself finds nothing
    return parse_object(num, at->second);
}

std::vector<int> File::numbers() const {
    std::vector<int> out;
    for (auto &[num, offset] : offsets_)
        if (offset) out.push_back(num);
    return out;
}

const Value &File::resolve(const Value &v) {
    static const Value null;
    const Value *p = &v;
    for (int i = 0; i < 8 && p->is(Value::Ref); ++i) {
        const Object *o = object(p->num);
        p = o ? &o->value : &null;
    }
    return p->is(Value::Ref) ? null : *p;
}

const Value &File::get(const Value &d, std::string_view key) {
    static const Value null;
    const Value *v = d.get(key);
    return v ? resolve(*v) : null;
}

bool File::stream_data(const Object &o, std::string &out, bool decode, size_t limit) {
    if (!o.stream || o.data_begin + o.data_size > data_.size()) return false;
    std::string_view raw(data_.data() + o.data_begin, o.data_size);
    if (!decode) {
        out.assign(raw);
        return true;
    }
    const Value &filter = get(o.value, "Filter");
    std::vector<std::string> filters;
    if (filter.is(Value::Name)) filters.push_back(filter.text);
    else if (filter.is(Value::Array))
        for (auto &f : filter.items) {
            const Value &r = resolve(f);
            if (!r.is(Value::Name)) return false;
            filters.push_back(r.text);
        }
    else if (!filter.is(Value::Null)) return false;
    if (filters.empty()) {
        if (raw.size() > limit) return false;
        out.assign(raw);
        return true;
    }
    if (filters.size() != 1 || (filters[0] != "FlateDecode" && filters[0] != "Fl")) return false;
    const Value &parms = get(o.value, "DecodeParms");
    const Value *predictor = parms.get("Predictor");
    if (predictor && predictor->is(Value::Number) && predictor->number > 1) return false;
    return inflate_data(raw, limit, out);
}

bool File::pages(std::vector<Page> &out) {
    out.clear();
    const Value &root = get(trailer_, "Root");
    const Value *top = root.get("Pages");
    if (!top || !top->is(Value::Ref)) return false;
    std::set<int> seen;
    static const char *const inherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    // Iterative walk: (reference, inherited entries, depth).
    struct Step {
        Value ref;
        std::vector<std::pair<std::string, Value>> inherit;
        int depth;
    };
    std::vector<Step> todo;
    todo.push_back({*top, {}, 0});
    while (!todo.empty()) {
        Step s = std::move(todo.back());
        todo.pop_back();
        if (!s.ref.is(Value::Ref) || !seen.insert(s.ref.num).second || s.depth > kDeepestTree) return false;
        const Object *o = object(s.ref.num);
        if (!o || !o->value.is(Value::Dict)) return false;
        const Value &node = o->value;
        std::vector<std::pair<std::string, Value>> inherit = s.inherit;
        for (const char *k : inherited)
            if (const Value *v = node.get(k)) {
                bool found = false;
                for (auto &e : inherit)
                    if (e.first == k) e.second = *v, found = true;
                if (!found) inherit.emplace_back(k, *v);
            }
        const Value &kids = get(node, "Kids");
        const Value *type = node.get("Type");
        bool is_tree = kids.is(Value::Array) && !(type && type->is_name("Page"));
        if (is_tree) {
            for (size_t i = kids.items.size(); i-- > 0;) todo.push_back({kids.items[i], inherit, s.depth + 1});
            continue;
        }
        Page p;
        p.num = s.ref.num;
        p.gen = s.ref.gen;
        p.dict = node;
        for (auto &e : inherit)
            if (!p.dict.get(e.first)) p.dict.set(e.first, e.second);
        out.push_back(std::move(p));
        if (out.size() > kMostPages) return false;
    }
    return true;
}

void Update::put(int num, const Value &v, int gen) {
    std::string body;
    write_value(v, body);
    bodies_[num] = {gen, std::move(body)};
}

void Update::put_stream(int num, Value dict, const std::string &data, int gen) {
    dict.set("Length", Value::make_number((double)data.size()));
    std::string body;
    write_value(dict, body);
    body += "\nstream\n";
    body += data;
    body += "\nendstream";
    bodies_[num] = {gen, std::move(body)};
}

bool Update::write(const std::string &path) const {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string &base = file_.data_;
    bool ok = tessary::write_all(fd, base.data(), base.size());
    size_t at = base.size();
    if (ok && (base.empty() || base.back() != '\n')) ok = tessary::write_all(fd, "\n", 1), ++at;
    std::map<int, std::pair<size_t, int>> offsets; // number: offset, generation
    for (auto &b : bodies_) {
        if (!ok) break;
        const std::string &body = b.second.second;
        std::string head = std::to_string(b.first) + " " + std::to_string(b.second.first) + " obj\n";
        offsets[b.first] = {at, b.second.first};
        ok = tessary::write_all(fd, head.data(), head.size()) && tessary::write_all(fd, body.data(), body.size()) &&
             tessary::write_all(fd, "\nendobj\n", 8);
        at += head.size() + body.size() + 8;
    }
    std::string xref = "xref\n";
    for (auto it = offsets.begin(); it != offsets.end();) {
        auto end = it;
        int count = 0;
        while (end != offsets.end() && end->first == it->first + count) ++end, ++count;
        xref += std::to_string(it->first) + " " + std::to_string(count) + "\n";
        for (auto e = it; e != end; ++e) {
            char line[32];
            snprintf(line, sizeof line, "%010zu %05d n \n", e->second.first, e->second.second);
            xref += line;
        }
        it = end;
    }
    Value trailer = Value::make_dict();
    int size = std::max(next_, file_.size_);
    for (auto &b : bodies_) size = std::max(size, b.first + 1);
    trailer.set("Size", Value::make_number(size));
    trailer.set("Root", root_ ? Value::make_ref(root_) : *file_.trailer_.get("Root"));
    if (const Value *info = file_.trailer_.get("Info")) trailer.set("Info", *info);
    if (const Value *id = file_.trailer_.get("ID")) trailer.set("ID", *id);
    trailer.set("Prev", Value::make_number((double)file_.startxref_));
    xref += "trailer\n" + write_value(trailer) + "\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    ok = ok && tessary::write_all(fd, xref.data(), xref.size());
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path.c_str());
    return ok;
}

} // namespace tessary::office::pdf
