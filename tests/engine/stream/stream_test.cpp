// Gf_Stream over files, memory and filters: reading, lines, positions,
// writing, failures and release.
#include "filterdriver.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace filtertest;
using testutil::TempDir;

namespace {

StreamPtr openread(const std::string &path) {
    Gf_Stream *s;
    Gf_Error *e = openreadfile(&s, path.c_str());
    EXPECT_EQ(e, nullptr) << (e ? e->msg : "");
    return StreamPtr(e ? nullptr : s);
}

StreamPtr openmemory(const std::string &data) {
    Gf_Buffer *b;
    newbufferfrom(&b, data.data(), static_cast<int>(data.size()));
    Gf_Stream *s;
    openreadbuffer(&s, b);
    dropbuffer(b);
    return StreamPtr(s);
}

// A filter stream of `f` over `chain`; the caller's reference to f is given
// up.
StreamPtr openfiltered(Gf_Filter *f, Gf_Stream *chain) {
    Gf_Stream *s;
    EXPECT_EQ(openreadfilter(&s, f, chain), nullptr);
    dropfilter(f);
    return StreamPtr(s);
}

std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('a' + (i * 31 + i / 7) % 26);
    return s;
}

std::string zcompress(const std::string &data) {
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::string out(n, 0);
    compress2(reinterpret_cast<Bytef *>(out.data()), &n,
              reinterpret_cast<const Bytef *>(data.data()), static_cast<uLong>(data.size()), 6);
    out.resize(n);
    return out;
}

TEST(FileStream, EmptyFile) {
    TempDir dir;
    testutil::writefile(dir.file("empty"), "");
    StreamPtr s = openread(dir.file("empty"));
    EXPECT_EQ(readbyte(s.get()), -1);
    EXPECT_EQ(peekbyte(s.get()), -1);
    Gf_Buffer *b;
    EXPECT_EQ(readall(&b, s.get()), 0);
    EXPECT_EQ(b->wp - b->bp, 0);
    EXPECT_TRUE(b->eof);
    dropbuffer(b);
}

TEST(FileStream, ReadAllSizes) {
    // 8192 bytes fill the first chunk exactly, so a second read is needed and
    // the block is trimmed back to 8192.
    struct Case {
        size_t size;
        long capacity;
    } cases[] = {{1, 1}, {8191, 8191}, {8192, 8192}, {8193, 8193}, {100000, 100000}};
    TempDir dir;
    for (const Case &c : cases) {
        std::string data = pattern(c.size);
        testutil::writefile(dir.file("f"), data);
        StreamPtr s = openread(dir.file("f"));
        Gf_Buffer *b;
        ASSERT_EQ(readall(&b, s.get()), static_cast<int>(c.size));
        EXPECT_EQ(bytes(b), data);
        EXPECT_EQ(b->ep - b->bp, c.capacity);
        EXPECT_EQ(b->refs, 1);
        dropbuffer(b);
    }
}

TEST(FileStream, TellSeekAndReadBytes) {
    TempDir dir;
    std::string data = pattern(20000);
    testutil::writefile(dir.file("f"), data);
    StreamPtr s = openread(dir.file("f"));
    Gf_Stream *stm = s.get();
    EXPECT_EQ(readbyte(stm), data[0]);
    EXPECT_EQ(tellstream(stm), 1);
    EXPECT_EQ(seekstream(stm, 10000, 0), 10000);
    EXPECT_EQ(peekbyte(stm), static_cast<unsigned char>(data[10000]));
    EXPECT_EQ(seekstream(stm, 5, 1), 10005);
    unsigned char got[16];
    EXPECT_EQ(readbytes(stm, got, 16), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 16), data.substr(10005, 16));
    EXPECT_EQ(seekstream(stm, -3, 2), 19997);
    EXPECT_EQ(readbytes(stm, got, 16), 3);
    EXPECT_EQ(readbytes(stm, got, 0), 0);
    EXPECT_EQ(readbyte(stm), -1);
    // Seeking clears the end of data.
    EXPECT_EQ(seekstream(stm, 0, 0), 0);
    EXPECT_EQ(readbyte(stm), data[0]);
}

TEST(FileStream, OpenFailures) {
    Gf_Stream *s = reinterpret_cast<Gf_Stream *>(1);
    Gf_Error *e = openreadfile(&s, "/nonexistent-folder/x.pdf");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->msg,
                 "ioerror: open '/nonexistent-folder/x.pdf' failed: No such file or directory");
    EXPECT_EQ(s, nullptr);
    droperror(e);
    e = openwritefile(&s, "/nonexistent-folder/x.pdf");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->msg,
                 "ioerror: open '/nonexistent-folder/x.pdf' failed: No such file or directory");
    droperror(e);
}

TEST(Stream, ReadLine) {
    struct Case {
        std::string data;
        int size;
        std::string line;
        std::string rest;
    } cases[] = {
        {"abc  \r\ndef", 64, "abc", "def"},
        {"abc\rdef", 64, "abc", "def"},
        {"abc\r\rdef", 64, "abc", "\rdef"},
        {"abc\n\ndef", 64, "abc", "\ndef"},
        {"   \t \nx", 64, "", "x"},
        {"abc\r", 64, "abc", ""},
        {"", 64, "", ""},
        {"abcdefgh\n", 4, "abc", "defgh\n"},
        {"ab  cd\n", 5, "ab", "cd\n"},
        {"abc\n", 1, "", "abc\n"},
    };
    for (const Case &c : cases) {
        StreamPtr s = openmemory(c.data);
        char line[64];
        memset(line, 'X', sizeof line);
        EXPECT_EQ(readline(s.get(), line, c.size), static_cast<int>(c.line.size())) << c.data;
        EXPECT_EQ(std::string(line), c.line) << c.data;
        EXPECT_EQ(readstream(s.get()), c.rest) << c.data;
    }
    StreamPtr s = openmemory("abc\n");
    char untouched = 'X';
    EXPECT_EQ(readline(s.get(), &untouched, 0), 0);
    EXPECT_EQ(untouched, 'X');
}

TEST(MemoryStream, SeekClampsToTheCapacity) {
    Gf_Buffer *b;
    newbuffer(&b, 32);
    memcpy(b->wp, "0123456789", 10);
    b->wp += 10;
    b->rp += 4; // the open resets this
    Gf_Stream *s;
    ASSERT_EQ(openreadbuffer(&s, b), nullptr);
    EXPECT_EQ(b->rp, b->bp);
    EXPECT_TRUE(b->eof);
    EXPECT_EQ(seekstream(s, -5, 0), 0);
    EXPECT_EQ(seekstream(s, 5, 2), 32);
    EXPECT_EQ(readbyte(s), -1); // past the written data
    EXPECT_EQ(seekstream(s, -30, 2), 2);
    EXPECT_EQ(readbyte(s), '2');
    EXPECT_EQ(seekstream(s, 3, 1), 6);
    EXPECT_EQ(tellstream(s), 6);
    // A second stream over the buffer shares its read position.
    Gf_Stream *t;
    openreadbuffer(&t, b);
    EXPECT_EQ(tellstream(s), 0);
    EXPECT_EQ(readbyte(t), '0');
    EXPECT_EQ(readbyte(s), '1');
    dropstream(t);
    dropstream(s);
    dropbuffer(b);
}

TEST(FilterStream, SeeksForwardOnly) {
    StreamPtr mem = openmemory(zcompress(pattern(30000)));
    Gf_Filter *f;
    newflatedecode(&f, nullptr);
    StreamPtr s = openfiltered(f, mem.get());
    std::string data = pattern(30000);
    EXPECT_EQ(seekstream(s.get(), 20000, 0), 20000);
    EXPECT_EQ(readbyte(s.get()), static_cast<unsigned char>(data[20000]));
    EXPECT_EQ(tellstream(s.get()), 20001);
    EXPECT_EQ(seekstream(s.get(), 100, 1), 20101);
    EXPECT_EQ(readbyte(s.get()), static_cast<unsigned char>(data[20101]));
    // Past the end stops at the end.
    EXPECT_EQ(seekstream(s.get(), 50000, 0), 30000);
    EXPECT_EQ(seekstream(s.get(), 10, 0), -1);
    EXPECT_EQ(s->dead, GF_STREAM_FAILED);
    EXPECT_EQ(readbyte(s.get()), -1);
    EXPECT_EQ(tellstream(s.get()), -1);
    Gf_Error *e = streamerror(s.get());
    EXPECT_STREQ(e->msg, "ioerror: cannot seek back in filter");
    droperror(e);
    e = streamerror(s.get());
    EXPECT_STREQ(e->msg, "ioerror: no error");
    droperror(e);
}

TEST(FilterStream, SeekFromTheEndFailsWithoutError) {
    StreamPtr mem = openmemory("abc");
    Gf_Filter *f;
    newnullfilter(&f, 3);
    StreamPtr s = openfiltered(f, mem.get());
    EXPECT_EQ(seekstream(s.get(), 0, 2), -1);
    EXPECT_EQ(s->dead, GF_STREAM_FAILED);
    Gf_Error *e = streamerror(s.get());
    EXPECT_STREQ(e->msg, "ioerror: no error");
    droperror(e);
}

TEST(FilterStream, DataShorterThanItsLength) {
    // A /Length past the end of the file: the stream ends with what is there.
    TempDir dir;
    testutil::writefile(dir.file("short"), "0123456789");
    StreamPtr file = openread(dir.file("short"));
    ASSERT_EQ(seekstream(file.get(), 2, 0), 2);
    Gf_Filter *f;
    newnullfilter(&f, 1000);
    StreamPtr s = openfiltered(f, file.get());
    std::string err;
    EXPECT_EQ(readstream(s.get(), &err), "23456789");
    EXPECT_EQ(err, "");
}

TEST(FilterStream, FilterThatNeverFinishesEndsWithItsChain) {
    // ASCII85 and ASCIIHex without their end markers keep asking for input.
    struct Case {
        Gf_Error *(*make)(Gf_Filter **, Gf_Object *);
        std::string input;
        std::string output;
    } cases[] = {
        {newa85decode, "87cURDZ", "Hell"},
        {newahxdecode, "414243", "ABC"},
        {newrldecode,
         "\x04"
         "ab",
         ""},
    };
    for (const Case &c : cases) {
        TempDir dir;
        testutil::writefile(dir.file("f"), c.input);
        for (bool fromfile : {false, true}) {
            StreamPtr chain = fromfile ? openread(dir.file("f")) : openmemory(c.input);
            Gf_Filter *f;
            c.make(&f, nullptr);
            StreamPtr s = openfiltered(f, chain.get());
            std::string err;
            EXPECT_EQ(readstream(s.get(), &err), c.output) << c.input;
            EXPECT_EQ(err, "");
        }
    }
}

// Hands on at most one byte a step, so the filter behind it is fed one byte
// at a time.
Gf_Error *processtrickle(Gf_Filter *, Gf_Buffer *in, Gf_Buffer *out) {
    if (in->rp == in->wp) return in->eof ? gf_iodone : gf_ioneedin;
    if (out->wp == out->ep) return gf_ioneedout;
    *out->wp++ = *in->rp++;
    return gf_ioneedout;
}

TEST(FilterStream, ChainOfFilterStreamsFedByteByByte) {
    // Flate data hex-encoded, read through a trickle stream and a pipeline of
    // the length limit, the hex decoder and Flate.
    std::string data = pattern(40000);
    std::string z = zcompress(data);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : z) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
        if (hex.size() % 64 == 0) hex += '\n';
    }
    hex += ">trailing";
    for (bool trickle : {false, true}) {
        StreamPtr mem = openmemory(hex);
        StreamPtr feed;
        Gf_Stream *chain = mem.get();
        if (trickle) {
            feed = openfiltered(allocfilter(sizeof(Gf_Filter), processtrickle, nullptr), chain);
            chain = feed.get();
        }
        Gf_Filter *limit, *ahx, *flate, *p1, *p2;
        newnullfilter(&limit, static_cast<int>(hex.size()));
        newahxdecode(&ahx, nullptr);
        newflatedecode(&flate, nullptr);
        newpipeline(&p1, limit, ahx);
        newpipeline(&p2, p1, flate);
        dropfilter(limit);
        dropfilter(ahx);
        dropfilter(flate);
        dropfilter(p1);
        StreamPtr s = openfiltered(p2, chain);
        std::string err;
        EXPECT_EQ(readstream(s.get(), &err), data);
        EXPECT_EQ(err, "");
        EXPECT_EQ(tellstream(s.get()), 40000);
    }
}

TEST(FilterStream, DecodeErrorBecomesPending) {
    std::string z = zcompress(pattern(1000));
    z[5] ^= 0x55;
    StreamPtr mem = openmemory(z);
    Gf_Filter *f;
    newflatedecode(&f, nullptr);
    StreamPtr s = openfiltered(f, mem.get());
    std::string err;
    readstream(s.get(), &err);
    EXPECT_EQ(err.rfind("ioerror: inflate: ", 0), 0u) << err;
    EXPECT_EQ(s->dead, GF_STREAM_FAILED);
    EXPECT_EQ(refillstream(s.get()), -1);
}

TEST(FilterStream, FailedChainFailsWithoutAnErrorOfItsOwn) {
    // A chain opened for writing cannot be read: the refill fails and the
    // filter stream fails with it.
    Gf_Buffer *b;
    newbuffer(&b, 16);
    Gf_Stream *w;
    openwritebuffer(&w, b);
    Gf_Filter *f;
    newnullfilter(&f, 10);
    StreamPtr s = openfiltered(f, w);
    dropstream(w);
    EXPECT_EQ(readbyte(s.get()), -1);
    EXPECT_EQ(s->dead, GF_STREAM_FAILED);
    Gf_Error *e = streamerror(s.get());
    EXPECT_STREQ(e->msg, "ioerror: no error");
    droperror(e);
    dropbuffer(b);
}

TEST(WriteStream, FileRoundTrip) {
    TempDir dir;
    std::string path = dir.file("out");
    Gf_Stream *w;
    ASSERT_EQ(openwritefile(&w, path.c_str()), nullptr);
    std::string big = pattern(30000);
    EXPECT_EQ(writestring(w, "%PDF-1.4\n"), 9);
    EXPECT_EQ(tellstream(w), 9);
    EXPECT_EQ(writebytes(w, reinterpret_cast<const unsigned char *>(big.data()), 30000), 30000);
    EXPECT_EQ(writeformat(w, "%d %d obj\n", 12, 0), 9);
    std::string longtext(5000, 'q');
    EXPECT_EQ(writeformat(w, "%s", longtext.c_str()), 5000);
    Gf_Object *d = new Gf_Dict(0);
    Gf_Object *n = new Gf_Name("Page");
    dictputkey(d, "Type", n);
    dropobj(n);
    EXPECT_EQ(writeobject(w, d, 1), 14);
    EXPECT_EQ(tellstream(w), 9 + 30000 + 9 + 5000 + 14);
    dropobj(d);
    EXPECT_EQ(writebytes(w, nullptr, 0), 0);
    EXPECT_EQ(flushstream(w), 0);
    dropstream(w);
    EXPECT_EQ(testutil::readfile(path),
              "%PDF-1.4\n" + big + "12 0 obj\n" + longtext + "<</Type/Page>>");
}

TEST(WriteStream, LongObjectTextIsWrittenWhole) {
    Gf_Object *a = new Gf_Array(0);
    std::string expect = "[";
    for (int i = 0; i < 600; i++) {
        Gf_Object *v = new Gf_Numeric(1000 + i);
        arraypush(a, v);
        dropobj(v);
        expect += (i ? " " : "") + std::to_string(1000 + i);
    }
    expect += "]";
    Gf_Buffer *b;
    newbuffer(&b, 8);
    Gf_Stream *w;
    openwritebuffer(&w, b);
    EXPECT_EQ(writeobject(w, a, 1), static_cast<int>(expect.size()));
    EXPECT_EQ(tellstream(w), static_cast<int>(expect.size()));
    dropstream(w);
    EXPECT_EQ(bytes(b), expect);
    EXPECT_TRUE(b->eof);
    dropobj(a);
    dropbuffer(b);
}

TEST(WriteStream, ModeAndStateRules) {
    Gf_Buffer *b;
    newbuffer(&b, 8);
    Gf_Stream *r;
    openreadbuffer(&r, b);
    EXPECT_EQ(writestring(r, "x"), -1);
    EXPECT_EQ(flushstream(r), -1);
    dropstream(r);
    Gf_Stream *w;
    b->eof = 0;
    openwritebuffer(&w, b);
    EXPECT_EQ(refillstream(w), -1);
    EXPECT_EQ(seekstream(w, 0, 0), -1); // only files seek in write mode
    EXPECT_EQ(writebytes(w, reinterpret_cast<const unsigned char *>("ab"), -3), -3);
    dropstream(w);
    dropbuffer(b);
}

TEST(WriteStream, FileSeekDropsUnflushedBytes) {
    TempDir dir;
    std::string path = dir.file("out");
    Gf_Stream *w;
    openwritefile(&w, path.c_str());
    writestring(w, "0123456789");
    flushstream(w);
    writestring(w, "lost");
    EXPECT_EQ(seekstream(w, 2, 0), 2);
    writestring(w, "ab");
    dropstream(w);
    EXPECT_EQ(testutil::readfile(path), "01ab456789");
}

#ifndef GF_PSBUILD // that build has no encoder
TEST(WriteFilterStream, FlateIntoFileAndBack) {
    TempDir dir;
    std::string path = dir.file("z");
    std::string data = pattern(100000);
    Gf_Stream *file;
    ASSERT_EQ(openwritefile(&file, path.c_str()), nullptr);
    Gf_Filter *enc;
    ASSERT_EQ(newflateencode(&enc, nullptr), nullptr);
    Gf_Stream *w;
    openwritefilter(&w, enc, file);
    dropfilter(enc);
    for (size_t i = 0; i < data.size(); i += 777) {
        int n = static_cast<int>(std::min<size_t>(777, data.size() - i));
        ASSERT_EQ(writebytes(w, reinterpret_cast<const unsigned char *>(data.data() + i), n), n);
    }
    dropstream(w); // finishes the compressed data into the file stream
    EXPECT_TRUE(file->buffer->eof);
    dropstream(file);

    std::string z = testutil::readfile(path);
    std::string back(data.size(), 0);
    uLongf n = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &n,
                         reinterpret_cast<const Bytef *>(z.data()), static_cast<uLong>(z.size())),
              Z_OK);
    EXPECT_EQ(back, data);
}

TEST(WriteFilterStream, NestedFilterStreams) {
    // Flate into a length-limited write filter stream into a memory buffer:
    // each level's buffer fills and drains many times.
    std::string data = pattern(300000);
    Gf_Buffer *b;
    newbuffer(&b, 16);
    Gf_Stream *mem, *inner, *outer;
    openwritebuffer(&mem, b);
    Gf_Filter *limit, *enc;
    newnullfilter(&limit, 1 << 30);
    openwritefilter(&inner, limit, mem);
    dropfilter(limit);
    newflateencode(&enc, nullptr);
    openwritefilter(&outer, enc, inner);
    dropfilter(enc);
    ASSERT_EQ(writebytes(outer, reinterpret_cast<const unsigned char *>(data.data()),
                         static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    dropstream(outer);
    dropstream(inner);
    dropstream(mem);
    std::string z = bytes(b);
    std::string back(data.size(), 0);
    uLongf n = static_cast<uLongf>(back.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &n,
                         reinterpret_cast<const Bytef *>(z.data()), static_cast<uLong>(z.size())),
              Z_OK);
    EXPECT_TRUE(back == data);
    dropbuffer(b);
}
#endif

TEST(FilterStream, MemoryChainWhoseEndMarkWasCleared) {
    Gf_Buffer *b;
    newbufferfrom(&b, "87cURDZ", 7);
    Gf_Stream *mem;
    openreadbuffer(&mem, b);
    b->eof = 0; // its owner cleared the mark: no more data comes anyway
    Gf_Filter *f;
    newa85decode(&f, nullptr);
    StreamPtr s = openfiltered(f, mem);
    dropstream(mem);
    EXPECT_EQ(readstream(s.get()), "Hell");
    dropbuffer(b);
}

TEST(WriteFilterStream, FinishedStreamAcceptsNothing) {
    Gf_Buffer *b;
    newbuffer(&b, 64);
    Gf_Stream *mem;
    openwritebuffer(&mem, b);
    Gf_Filter *f;
    newnullfilter(&f, 5);
    Gf_Stream *w;
    openwritefilter(&w, f, mem);
    dropfilter(f);
    EXPECT_EQ(writestring(w, "abc"), 3);
    EXPECT_EQ(flushstream(w), 0);
    EXPECT_EQ(writestring(w, "defgh"), 5); // the filter finishes during the flush
    EXPECT_EQ(flushstream(w), 0);
    EXPECT_EQ(w->dead, GF_STREAM_FINISHED);
    EXPECT_EQ(writestring(w, "more"), 0);
    EXPECT_EQ(flushstream(w), 0);
    dropstream(w);
    EXPECT_EQ(bytes(b), "abcde");
    EXPECT_TRUE(b->eof); // the end of the filter marks the chain's buffer ended
    dropstream(mem);
    dropbuffer(b);
}

TEST(WriteStream, MemoryBufferGrows) {
    Gf_Buffer *b;
    newbuffer(&b, 4);
    Gf_Stream *w;
    openwritebuffer(&w, b);
    std::string data = pattern(10000);
    EXPECT_EQ(writebytes(w, reinterpret_cast<const unsigned char *>(data.data()), 10000), 10000);
    EXPECT_EQ(tellstream(w), 10000);
    dropstream(w);
    EXPECT_EQ(bytes(b), data);
    // The owner marked it ended: writing no longer grows it, and fails.
    openwritebuffer(&w, b);
    data = pattern(b->ep - b->wp + 10);
    EXPECT_LT(writebytes(w, reinterpret_cast<const unsigned char *>(data.data()),
                         static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(w->dead, GF_STREAM_FAILED);
    Gf_Error *e = streamerror(w);
    EXPECT_STREQ(e->msg, "ioerror: write: buffer is ended");
    droperror(e);
    dropstream(w);
    dropbuffer(b);
}

TEST(Stream, DropWarnsAboutAPendingError) {
    StreamPtr mem = openmemory("abc");
    Gf_Filter *f;
    newnullfilter(&f, 3);
    Gf_Stream *s;
    openreadfilter(&s, f, mem.get());
    dropfilter(f);
    seekstream(s, 2, 0);
    seekstream(s, 0, 0); // backwards: fails with an error left pending
    testing::internal::CaptureStderr();
    dropstream(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: unhandled ioerror: cannot seek back in filter\n");
}

TEST(Stream, ReferencesKeepTheChainAlive) {
    Gf_Buffer *b;
    newbufferfrom(&b, "hello", 5);
    Gf_Stream *mem;
    openreadbuffer(&mem, b);
    dropbuffer(b); // the stream holds the buffer
    Gf_Filter *f;
    newnullfilter(&f, 5);
    Gf_Stream *s;
    openreadfilter(&s, f, mem);
    dropfilter(f);
    dropstream(mem); // the filter stream holds the chain
    EXPECT_EQ(keepstream(s), s);
    dropstream(s);
    EXPECT_EQ(readstream(s), "hello");
    dropstream(s);
}

} // namespace
