#include "file/remote.h"

#if !GF_PSBUILD

#include "file/xref.h"
#include "object/error.h"
#include "win/sysinfo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

FILE *remotelog = nullptr;

void progress(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void progress(const char *fmt, ...) {
    if (!remotelog) return;
    fprintf(remotelog, "%lu ", static_cast<unsigned long>(GetTickCount()));
    va_list ap;
    va_start(ap, fmt);
    vfprintf(remotelog, fmt, ap);
    va_end(ap);
    fflush(remotelog);
}

int32_t le32(const unsigned char *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

void put32(unsigned char *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

int sendall(Gf_RemoteBlock *block, const unsigned char *buf, int n) {
    int sent = 0;
    while (sent < n) {
        if (tessary::wait_socket(block->socket, POLLOUT, block->timeout) <= 0) return -1;
        ssize_t r = send(block->socket, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (r < 0) {
            int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK || code == WSAEINTR) continue;
            return -1;
        }
        sent += static_cast<int>(r);
    }
    return 0;
}

int sendrequest(Gf_RemoteBlock *block, int code, int num, int gen) {
    unsigned char req[GF_REMOTE_REQUEST] = {};
    put32(req, code);
    put32(req + 8, num);
    put32(req + 12, gen);
    return sendall(block, req, sizeof req);
}

// Receives one 32-bit word; false on any failure.
bool recvword(Gf_RemoteBlock *block, int32_t *v) {
    unsigned char b[4];
    if (recvall(block, b, 4) != 4) return false;
    *v = le32(b);
    return true;
}

void readerror() {
    fprintf(stderr, "read: %s\n", strerror(errno ? errno : EIO));
}

// The checks every record of the peer passes before its bytes are written.
bool acceptable(const Gf_RemoteBlock *block, int32_t len, int32_t ofs, int32_t num,
                const char *what) {
    const char *why = nullptr;
    if (num < 0 || num >= GF_REMOTE_MAPSIZE)
        why = "object number outside 0..65535";
    else if (len < 0)
        why = "negative length";
    else if (ofs < 0)
        why = "negative offset";
    else if (static_cast<long long>(ofs) + len > block->limit)
        why = "data past the end of the local copy";
    if (!why) return true;
    warn("%s: reply rejected: %s (object %d, offset %d, length %d)", what, why, num, ofs, len);
    return false;
}

bool writeat(Gf_RemoteBlock *block, int32_t ofs, const void *data, int32_t len) {
    if (fseeko(block->localcopy, static_cast<off_t>(ofs), SEEK_SET) != 0) return false;
    return len == 0 || fwrite(data, 1, static_cast<size_t>(len), block->localcopy) ==
                           static_cast<size_t>(len);
}

struct Record {
    int32_t len, ofs, num;
    const unsigned char *data;
};

// One batch of GetPageTree: received, inflated and checked whole before anything is written.
int pagetreebatch(Gf_RemoteBlock *block, bool first) {
    int32_t count, clen, ulen;
    if (!recvword(block, &count)) {
        if (first) readerror();
        return -1;
    }
    if (!recvword(block, &clen) || !recvword(block, &ulen)) return -1;
    if (count < 0 || clen < 0 || ulen < 0 || clen > GF_REMOTE_MAXBATCH ||
        ulen > GF_REMOTE_MAXBATCH || static_cast<long long>(count) * 16 > ulen) {
        warn("GetPageTree: reply rejected: batch of %d records, %d bytes inflating to %d", count,
             clen, ulen);
        return -1;
    }
    std::vector<unsigned char> packed(static_cast<size_t>(clen) + 10);
    if (recvall(block, packed.data(), clen) != clen) return -1;
    std::vector<unsigned char> data(static_cast<size_t>(ulen) + 10);
    uLongf got = static_cast<uLongf>(data.size());
    if (uncompress(data.data(), &got, packed.data(), static_cast<uLong>(clen)) != Z_OK ||
        got != static_cast<uLongf>(ulen)) {
        warn("GetPageTree: reply rejected: the batch does not inflate to %d bytes", ulen);
        return -1;
    }
    std::vector<Record> records;
    records.reserve(static_cast<size_t>(count));
    long long pos = 0;
    for (int32_t i = 0; i < count; i++) {
        if (pos + 16 > ulen) {
            warn("GetPageTree: reply rejected: record %d past the batch", i);
            return -1;
        }
        const unsigned char *p = data.data() + pos;
        Record r = {le32(p), le32(p + 4), le32(p + 8), p + 16};
        if (!acceptable(block, r.len, r.ofs, r.num, "GetPageTree")) return -1;
        if (pos + 16 + r.len > ulen) {
            warn("GetPageTree: reply rejected: record %d past the batch", i);
            return -1;
        }
        pos += 16 + r.len;
        records.push_back(r);
    }
    if (pos != ulen) {
        warn("GetPageTree: reply rejected: %lld bytes after the last record", ulen - pos);
        return -1;
    }
    for (const Record &r : records) {
        if (!writeat(block, r.ofs, r.data, r.len)) return -1;
        block->fetched[r.num] = 1;
    }
    return 0;
}

} // namespace

int recvall(Gf_RemoteBlock *block, void *buf, int n) {
    auto *p = static_cast<unsigned char *>(buf);
    int got = 0;
    while (got < n) {
        // A peer that stops answering ends the request instead of hanging the caller; a socket
        // that would block is waited on, not spun on.
        if (tessary::wait_socket(block->socket, POLLIN, block->timeout) <= 0) {
            printf("Data Receive Error! %d \n", WSAGetLastError());
            fflush(stdout);
            return -1;
        }
        ssize_t r = recv(block->socket, p + got, static_cast<size_t>(n - got), 0);
        if (r < 0) {
            int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK || code == WSAEINTR) continue;
            printf("Data Receive Error! %d \n", code);
            fflush(stdout);
            return -1;
        }
        if (r == 0) {
            printf("Connection Closed!");
            fflush(stdout);
            return 0;
        }
        got += static_cast<int>(r);
    }
    return n;
}

int GetObject(Gf_RemoteBlock *block, int num, int gen) {
    if (num < 0 || num >= GF_REMOTE_MAPSIZE) {
        warn("GetObject: object number %d outside 0..65535", num);
        return -1;
    }
    if (block->fetched[num]) return 1;
    progress("GetObject(%d, %d)\n", num, gen);
    if (sendrequest(block, GF_REMOTE_GETOBJECT, num, gen) < 0) return -1;
    int32_t len, ofs, rnum, unused;
    if (!recvword(block, &len) || !recvword(block, &ofs)) return -1;
    if (!recvword(block, &rnum) || !recvword(block, &unused)) {
        readerror();
        return -1;
    }
    if (!acceptable(block, len, ofs, rnum, "GetObject")) return -1;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[len ? len : 1]);
    if (!data) return -1;
    if (recvall(block, data.get(), len) != len) return -1;
    if (!writeat(block, ofs, data.get(), len)) return -1;
    block->fetched[rnum] = 1;
    if (fflush(block->localcopy) != 0) return -1;
    progress("GetObject(%d, %d) finished.\n", num, gen);
    return 0;
}

int GetPageTree(Gf_RemoteBlock *block) {
    progress("GetPageTree() started\n");
    if (sendrequest(block, GF_REMOTE_GETPAGETREE, 0, 0) < 0) return -1;
    for (int batch = 0; batch < 2; batch++)
        if (pagetreebatch(block, batch == 0) < 0) return -1;
    // The table reads the local copy through a descriptor of its own: what was written must be
    // in the file before the page tree is walked.
    if (fflush(block->localcopy) != 0) return -1;
    progress("GetPageTree() finished.\n");
    return 0;
}

Gf_Error *startremote(Gf_Xref *xref, SOCKET s, const char *localcopy, long long limit,
                      int timeout_ms) {
    if (s == INVALID_SOCKET || !localcopy)
        return newerror("rangecheck: startremote needs a socket and a local copy");
    if (limit < 0 || limit > INT_MAX) return newerror("rangecheck: startremote: bad limit %lld", limit);
    FILE *f = fopen(localcopy, "r+b");
    if (!f) return newerror("ioerror: cannot open %s: %s", localcopy, strerror(errno));
    Gf_RemoteBlock *block = &xref->remote;
    if (!block->fetched) block->fetched = static_cast<uint8_t *>(malloc(GF_REMOTE_MAPSIZE));
    if (!block->fetched) {
        fclose(f);
        return gf_outofmem;
    }
    if (block->localcopy) fclose(block->localcopy);
    memset(block->fetched, 0, GF_REMOTE_MAPSIZE);
    block->socket = s;
    block->localcopy = f;
    block->limit = limit;
    block->timeout = timeout_ms > 0 ? timeout_ms : GF_REMOTE_TIMEOUT;
    block->flag = 1;
    return nullptr;
}

void stopremote(Gf_Xref *xref) {
    if (!xref) return;
    Gf_RemoteBlock *block = &xref->remote;
    if (block->localcopy) fclose(block->localcopy);
    block->localcopy = nullptr;
    block->flag = 0;
    free(block->fetched);
    block->fetched = nullptr;
}

void setremotelog(FILE *log) {
    remotelog = log;
}

#endif
