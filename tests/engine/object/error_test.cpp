#include "syntax/syntaxerror.h"
#include "object/error.h"
#include "stream/buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Runs fn with standard output (or error) sent to a temporary file and
// returns what it printed.
template <class Fn> std::string capture(int fd, Fn fn) {
    fflush(fd == 1 ? stdout : stderr);
    FILE *tmp = tmpfile();
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    fn();
    fflush(fd == 1 ? stdout : stderr);
    dup2(saved, fd);
    close(saved);
    std::string out;
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

// Sets VODID (or unsets it for null) and resets the log so it is read again.
void setlog(const char *value) {
    if (value) setenv("VODID", value, 1);
    else unsetenv("VODID");
    resetdebuglog();
}

TEST(DebugLog, CategoriesFromVodid) {
    struct {
        const char *vodid;
        const char *want;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"p", "page: load pagetree\n"},
        {"x", "xref: newxref\n"},
        {"xa", "xref: newxref\npage: load pagetree\n"},
        {"zzpzz", "page: load pagetree\n"},
    };
    for (auto &c : cases) {
        setlog(c.vodid);
        std::string out = capture(1, [] {
            debuglogxref("newxref\n");
            debuglogpage("load pagetree\n");
        });
        EXPECT_EQ(out, c.want) << (c.vodid ? c.vodid : "(unset)");
    }
    // The variable is read once: changing it later has no effect.
    setlog("p");
    capture(1, [] { debuglogpage("x\n"); });
    setenv("VODID", "", 1);
    EXPECT_EQ(capture(1, [] { debuglogpage("still\n"); }), "page: still\n");
    setlog(nullptr);
}

TEST(DebugLog, NestingAndLineStarts) {
    setlog("a");
    std::string out = capture(1, [] {
        debuglogxref("garbage collect {\n");
        debuglogxref("mark %d", 7); // no newline: the next call continues the line
        debuglogxref(" done\n");
        debuglogpage("inner {\n");
        debuglogpage("deep\n");
        debuglogpage("}\n");
        debuglogxref("}\n");
        debuglogxref("}\n"); // unbalanced: level goes negative, no indentation
        debuglogxref("after\n");
    });
    EXPECT_EQ(out, "xref: garbage collect {\n"
                   "xref:   mark 7 done\n"
                   "page:   inner {\n"
                   "page:     deep\n"
                   "page:   }\n"
                   "xref: }\n"
                   "xref: }\n"
                   "xref: after\n");
    setlog(nullptr);
}

TEST(Errors, MessagesAndStaticRecords) {
    Gf_Error *e = newerror("ioerror: open '%s' failed: %s", "a.pdf", "No such file");
    EXPECT_STREQ(e->msg, "ioerror: open 'a.pdf' failed: No such file");
    EXPECT_EQ(e->refs, 1);
    EXPECT_STREQ(e->func, "unknown");
    droperror(e);

    std::string longtext(300, 'x');
    e = newerror("%s", longtext.c_str());
    EXPECT_EQ(std::string(e->msg), longtext.substr(0, 183));
    droperror(e);

    for (Gf_Error *s : {gf_outofmem, gf_ioneedin, gf_ioneedout, gf_iodone}) {
        for (int i = 0; i < 3; i++) droperror(s);
        EXPECT_EQ(s->refs, -1);
    }
    EXPECT_STREQ(gf_outofmem->msg, "out of memory");
    EXPECT_STREQ(gf_ioneedin->msg, "<ioneedin>");
    EXPECT_STREQ(gf_ioneedout->msg, "<ioneedout>");
    EXPECT_STREQ(gf_iodone->msg, "<iodone>");
}

TEST(Errors, WarnGoesToStandardError) {
    std::string out = capture(2, [] { warn(GF_SYNTAXERROR ": corrupt pdf stream (%d %d)\n", 3, 0); });
    EXPECT_EQ(out, "warning: " GF_SYNTAXERROR ": corrupt pdf stream (3 0)\n\n");
}

TEST(Errors, BoundedCopy) {
    char buf[4];
    EXPECT_EQ(gf_strlcpy(buf, "abcdef", sizeof buf), 6u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(gf_strlcpy(buf, "ab", sizeof buf), 2u);
    EXPECT_STREQ(buf, "ab");
    char one = 'z';
    EXPECT_EQ(gf_strlcpy(&one, "abc", 0), 3u);
    EXPECT_EQ(one, 'z');
}

TEST(Allocator, DefaultRecordUsesTheHeap) {
    Gf_Allocator *a = getallocator();
    void *p = a->allocate(nullptr, 16);
    ASSERT_NE(p, nullptr);
    p = a->reallocate(nullptr, p, 64);
    ASSERT_NE(p, nullptr);
    a->release(nullptr, p);
}

TEST(Buffer, GrowAndCompact) {
    Gf_Buffer *b;
    ASSERT_EQ(newbuffer(&b, 8), nullptr);
    memcpy(b->wp, "abcdef", 6);
    b->wp += 6;
    b->rp += 2;
    ASSERT_EQ(growbuffer(b), nullptr);
    EXPECT_EQ(b->ep - b->bp, 16);
    EXPECT_EQ(b->rp - b->bp, 2);
    EXPECT_EQ(b->wp - b->bp, 6);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "cdef");
    compactbuffer(b);
    EXPECT_EQ(b->rp, b->bp);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "cdef");
    b->rp = b->wp;
    compactbuffer(b);
    EXPECT_EQ(b->rp, b->bp);
    EXPECT_EQ(b->wp, b->bp);
    EXPECT_EQ(keepbuffer(b), b);
    EXPECT_EQ(b->refs, 2);
    dropbuffer(b);
    dropbuffer(b);
}

} // namespace
