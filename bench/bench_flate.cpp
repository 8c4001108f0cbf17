// Decodes a large Flate stream from a file through the engine's streams and
// through zlib's own inflate, and prints both throughputs and their ratio:
// the cost of the file stream, the filter step protocol and the 8192-byte
// buffering over the raw library.
//
//   bench_flate [decoded-megabytes] [file]
//
// Without a file, a deterministic sample of PDF-like content and noise is
// compressed (level 6) into a temporary file that is removed afterwards.
#include "stream/filter.h"
#include "stream/stream.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double seconds;
    size_t bytes;
    uLong crc;
};

std::string makesample(size_t size) {
    std::string s;
    s.reserve(size + 64);
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    char line[96];
    while (s.size() < size) {
        uint32_t r = next();
        if (r % 8 == 0) {
            // A burst of noise, as in embedded images.
            for (int i = 0; i < 64; i++)
                s += static_cast<char>(next());
            continue;
        }
        snprintf(line, sizeof line, "BT /F%u %u Tf %u.%02u %u.%02u Td (word%u) Tj ET\n", r % 5,
                 8 + r % 9, next() % 600, next() % 100, next() % 800, next() % 100, next() % 5000);
        s += line;
    }
    s.resize(size);
    return s;
}

bool writecompressed(const std::string &path, const std::string &data) {
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> z(n);
    if (compress2(z.data(), &n, reinterpret_cast<const Bytef *>(data.data()),
                  static_cast<uLong>(data.size()), 6) != Z_OK)
        return false;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(z.data(), 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

// zlib alone, fed and drained in blocks of `chunk` bytes read with read(2).
Result rawinflate(const char *path, size_t chunk) {
    Result r{0, 0, crc32(0, nullptr, 0)};
    std::vector<unsigned char> in(chunk), out(chunk);
    auto t0 = Clock::now();
    int fd = open(path, O_RDONLY);
    if (fd < 0) return r;
    z_stream z{};
    inflateInit(&z);
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        ssize_t n = read(fd, in.data(), chunk);
        if (n <= 0) break;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0 && code != Z_STREAM_END) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(chunk);
            code = inflate(&z, Z_NO_FLUSH);
            if (code != Z_OK && code != Z_STREAM_END) {
                fprintf(stderr, "inflate failed: %d\n", code);
                exit(1);
            }
            size_t got = chunk - z.avail_out;
            r.crc = crc32(r.crc, out.data(), static_cast<uInt>(got));
            r.bytes += got;
        }
    }
    inflateEnd(&z);
    close(fd);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

// The engine: a read file stream, the Flate filter (behind a length limit
// when `limit` is set, as stream objects are opened) and a filter stream, read
// in blocks of 65536 bytes.
Result enginedecode(const char *path, long filesize, bool limit) {
    Result r{0, 0, crc32(0, nullptr, 0)};
    std::vector<unsigned char> block(65536);
    auto t0 = Clock::now();
    Gf_Stream *file, *stm;
    Gf_Error *e = openreadfile(&file, path);
    if (e) {
        fprintf(stderr, "%s\n", e->msg);
        exit(1);
    }
    Gf_Filter *flate;
    newflatedecode(&flate, nullptr);
    if (limit) {
        Gf_Filter *len, *p;
        newnullfilter(&len, static_cast<int>(filesize));
        newpipeline(&p, len, flate);
        dropfilter(len);
        dropfilter(flate);
        flate = p;
    }
    openreadfilter(&stm, flate, file);
    dropfilter(flate);
    for (;;) {
        int n = readbytes(stm, block.data(), static_cast<int>(block.size()));
        if (n < 0) {
            Gf_Error *err = streamerror(stm);
            fprintf(stderr, "%s\n", err->msg);
            exit(1);
        }
        r.crc = crc32(r.crc, block.data(), static_cast<uInt>(n));
        r.bytes += static_cast<size_t>(n);
        if (n < static_cast<int>(block.size())) break;
    }
    dropstream(stm);
    dropstream(file);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

template <class F> Result best(F run) {
    Result b = run();
    for (int i = 0; i < 4; i++) {
        Result r = run();
        if (r.seconds < b.seconds) b = r;
    }
    return b;
}

} // namespace

int main(int argc, char **argv) {
    double mb = argc > 1 ? atof(argv[1]) : 128;
    std::string path;
    bool temporary = argc <= 2;
    if (temporary) {
        const char *tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/bench_flate_XXXXXX";
        int fd = mkstemp(path.data());
        if (fd < 0) {
            perror("mkstemp");
            return 1;
        }
        close(fd);
        if (!writecompressed(path, makesample(static_cast<size_t>(mb * 1048576)))) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            unlink(path.c_str());
            return 1;
        }
    } else {
        path = argv[2];
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        perror(path.c_str());
        return 1;
    }
    fseek(f, 0, SEEK_END);
    long filesize = ftell(f);
    fclose(f);

    // One untimed pass warms the page cache.
    rawinflate(path.c_str(), 1 << 16);
    Result raw8k = best([&] { return rawinflate(path.c_str(), 8192); });
    Result raw64k = best([&] { return rawinflate(path.c_str(), 65536); });
    Result eng = best([&] { return enginedecode(path.c_str(), filesize, false); });
    Result chain = best([&] { return enginedecode(path.c_str(), filesize, true); });
    if (temporary) unlink(path.c_str());

    if (eng.crc != raw8k.crc || chain.crc != raw8k.crc || eng.bytes != raw8k.bytes) {
        fprintf(stderr, "decoded data differ\n");
        return 1;
    }
    auto mbs = [](const Result &r) { return r.bytes / 1048576.0 / r.seconds; };
    printf("Flate stream: %.1f MB compressed, %.1f MB decoded (best of 5 runs)\n",
           filesize / 1048576.0, raw8k.bytes / 1048576.0);
    printf("  %-44s %8.1f MB/s  %.3f s\n", "zlib inflate, 8192-byte blocks", mbs(raw8k),
           raw8k.seconds);
    printf("  %-44s %8.1f MB/s  %.3f s\n", "zlib inflate, 65536-byte blocks", mbs(raw64k),
           raw64k.seconds);
    printf("  %-44s %8.1f MB/s  %.3f s\n", "engine: file stream + Flate filter", mbs(eng),
           eng.seconds);
    printf("  %-44s %8.1f MB/s  %.3f s\n", "engine: file stream + /Length limit + Flate",
           mbs(chain), chain.seconds);
    printf("ratio engine/zlib (time, 8192-byte zlib blocks): %.3f with the filter alone, %.3f "
           "with the length limit\n",
           eng.seconds / raw8k.seconds, chain.seconds / raw8k.seconds);
    return 0;
}
