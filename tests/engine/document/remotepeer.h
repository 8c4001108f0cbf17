// A peer of the remote fetch mode for tests: it serves the objects of a real PDF file on a
// loopback socket (127.0.0.1 only). GetObject is answered with the object's raw bytes at its
// offset (an object inside an object stream with the bytes of that stream, under the stream's
// number); GetPageTree with the catalog and page-tree nodes in one zlib batch and the pages in
// a second. A test may replace the answer by a script of its own.
#pragma once

#include "file/load.h"
#include "file/xref.h"
#include "object/object.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace remotetest {

inline void put32(std::string &s, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(u >> (8 * i)));
}

inline int32_t get32(const unsigned char *p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

inline bool sendall(int fd, const std::string &s) {
    size_t sent = 0;
    while (sent < s.size()) {
        ssize_t r = send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return false;
        sent += static_cast<size_t>(r);
    }
    return true;
}

inline bool recvall(int fd, unsigned char *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, buf + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// A GetPageTree batch of records {length, offset, number, 0, data}.
struct Record {
    int32_t num, ofs;
    std::string data;
};

inline std::string batch(const std::vector<Record> &records) {
    std::string raw;
    for (const Record &r : records) {
        put32(raw, static_cast<int32_t>(r.data.size()));
        put32(raw, r.ofs);
        put32(raw, r.num);
        put32(raw, 0);
        raw += r.data;
    }
    uLongf clen = compressBound(raw.size());
    std::string packed(clen, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &clen,
             reinterpret_cast<const Bytef *>(raw.data()), raw.size());
    packed.resize(clen);
    std::string out;
    put32(out, static_cast<int32_t>(records.size()));
    put32(out, static_cast<int32_t>(packed.size()));
    put32(out, static_cast<int32_t>(raw.size()));
    return out + packed;
}

class Peer {
  public:
    struct Request {
        int32_t code, num, gen;
    };
    // Answers one request on the connection; the default serves the file.
    using Script = std::function<void(int fd, const Request &)>;

    explicit Peer(const std::string &pdf) : pdf_(pdf) {
        index();
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer() {
        stop();
        if (listen_ >= 0) close(listen_);
    }

    // Connects to the peer and starts serving that connection; the socket is the caller's.
    int connect(Script script = nullptr) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        if (::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
        int s = accept(listen_, nullptr, nullptr);
        thread_ = std::thread([this, s, script] { serve(s, script); });
        return c;
    }
    void stop() {
        if (thread_.joinable()) {
            if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
            thread_.join();
        }
    }

    std::vector<Request> requests() const { return requests_; }
    // The file as the peer serves it, with nothing but its header and cross-reference data:
    // the local copy a remote open starts from.
    std::string skeleton() const {
        std::string s(pdf_.size(), '\0');
        int first = static_cast<int>(pdf_.size());
        for (const auto &r : ranges_) first = std::min(first, r.second.ofs);
        s.replace(0, first, pdf_.substr(0, first));
        s.replace(startxref_, std::string::npos, pdf_.substr(startxref_));
        return s;
    }
    // The object numbers of the two GetPageTree batches.
    std::vector<int> treeobjects() const {
        std::vector<int> all = nodes_;
        all.insert(all.end(), pages_.begin(), pages_.end());
        return all;
    }

    // The raw bytes of object num (or of the object stream that holds it) and its offset.
    Record object(int num) const {
        auto held = heldin_.find(num);
        if (held != heldin_.end()) num = held->second;
        auto r = ranges_.find(num);
        if (r == ranges_.end()) return {num, 0, ""};
        return {num, r->second.ofs, pdf_.substr(r->second.ofs, r->second.len)};
    }

  private:
    struct Range {
        int ofs, len;
    };

    // Finds every object's byte range and the page-tree objects with the engine itself.
    void index() {
        Gf_Xref *xref = nullptr;
        newxref(&xref);
        Gf_Error *e = loadxrefbuffer(xref, pdf_.data(), static_cast<int>(pdf_.size()));
        if (e) droperror(e);
        startxref_ = xref->startxref;
        std::vector<std::pair<int, int>> starts; // offset, number
        for (int i = 0; i < xref->len; i++) {
            const Gf_XrefEntry &x = xref->table[i];
            if (x.type == 'n' && x.ofs > 0) starts.push_back({x.ofs, i});
            if (x.type == 'o') heldin_[i] = x.ofs;
        }
        std::sort(starts.begin(), starts.end());
        for (size_t k = 0; k < starts.size(); k++) {
            int end = k + 1 < starts.size() ? starts[k + 1].first : startxref_;
            if (end < starts[k].first) end = static_cast<int>(pdf_.size());
            ranges_[starts[k].second] = {starts[k].first, end - starts[k].first};
        }
        for (int i = 1; i < xref->len; i++) {
            if (xref->table[i].type != 'n' && xref->table[i].type != 'o') continue;
            Gf_Object *o = nullptr;
            e = fetchobject(&o, xref, i, 0);
            if (e) {
                droperror(e);
                continue;
            }
            Gf_Object *type = dictget(o, "Type");
            std::string t = Gf_Object::isname(type) ? toname(type) : "";
            if (t == "Catalog" || t == "Pages") nodes_.push_back(object(i).num);
            if (t == "Page") pages_.push_back(object(i).num);
            dropobj(o);
        }
        closexref(xref);
    }

    void serve(int s, Script script) {
        conn_ = s;
        unsigned char req[144];
        while (recvall(s, req, sizeof req)) {
            Request r = {get32(req), get32(req + 8), get32(req + 12)};
            requests_.push_back(r);
            if (script) {
                script(s, r);
                continue;
            }
            if (r.code == 3) {
                Record o = object(r.num);
                std::string head;
                put32(head, static_cast<int32_t>(o.data.size()));
                put32(head, o.ofs);
                put32(head, o.num);
                put32(head, 0);
                if (!sendall(s, head + o.data)) break;
            } else if (r.code == 4) {
                std::vector<Record> first, second;
                for (int n : nodes_) first.push_back(object(n));
                for (int n : pages_) second.push_back(object(n));
                if (!sendall(s, batch(first) + batch(second))) break;
            }
        }
        close(s);
    }

    std::string pdf_;
    std::map<int, Range> ranges_;
    std::map<int, int> heldin_; // object number -> its object stream
    std::vector<int> nodes_, pages_;
    int startxref_ = 0;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<int> conn_{-1};
    std::thread thread_;
    std::vector<Request> requests_;
};

} // namespace remotetest
