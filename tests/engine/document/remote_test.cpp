// The remote fetch mode: a document opened over a local copy that holds only its header and
// cross-reference data receives its objects from a peer and saves as the original does; the
// peer's replies are checked before anything is written.
#include "remotepeer.h"

#include "document/document.h"
#include "enginetest.h"
#include "file/remote.h"
#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

using remotetest::Peer;
using remotetest::put32;

std::string saved(Gf_Document &doc, const std::string &path) {
    EXPECT_EQ(doc.save(path.c_str()), 0);
    return testutil::readfile(path);
}

class RemoteDocument : public ::testing::Test {
  protected:
    testutil::TempDir dir;

    // Saves `pdf` opened from the file and opened remotely from its skeleton; both results.
    std::pair<std::string, std::string> both(const std::string &pdf, Peer &peer) {
        testutil::writefile(dir.file("original.pdf"), pdf);
        Gf_Document local;
        EXPECT_EQ(local.open(dir.file("original.pdf").c_str(), -1, ""), 0);
        EXPECT_EQ(local.loadpages(), 0);
        std::string expected = saved(local, dir.file("expected.pdf"));

        testutil::writefile(dir.file("copy.pdf"), peer.skeleton());
        int s = peer.connect();
        Gf_Document remote;
        EXPECT_EQ(remote.openremote(dir.file("copy.pdf").c_str(), s, (long long)pdf.size(), ""),
                  0);
        EXPECT_EQ(remote.loadpages(), 0);
        EXPECT_EQ(remote.countpages(), local.countpages());
        std::string got = saved(remote, dir.file("got.pdf"));
        remote.close();
        close(s);
        peer.stop();
        return {expected, got};
    }
};

TEST_F(RemoteDocument, SavesAsTheOriginalFile) {
    std::string pdf = testutil::makepages(5);
    Peer peer(pdf);
    auto [expected, got] = both(pdf, peer);
    EXPECT_EQ(got, expected);
    // The page tree came in bulk: none of its objects was asked for on its own afterwards.
    auto requests = peer.requests();
    auto bulk = std::find_if(requests.begin(), requests.end(), [](auto &r) { return r.code == 4; });
    ASSERT_NE(bulk, requests.end());
    for (auto r = bulk + 1; r != requests.end(); ++r)
        for (int n : peer.treeobjects()) EXPECT_NE(r->num, n) << "asked again for " << n;
}

TEST_F(RemoteDocument, ObjectStreamsArriveWhole) {
    REQUIRE_TOOL("qpdf");
    testutil::writefile(dir.file("plain.pdf"), testutil::makepages(4));
    auto r = testutil::run({"qpdf", "--object-streams=generate", dir.file("plain.pdf"),
                            dir.file("objstm.pdf")});
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err;
    std::string pdf = testutil::readfile(dir.file("objstm.pdf"));
    Peer peer(pdf);
    auto [expected, got] = both(pdf, peer);
    EXPECT_EQ(got, expected);
    auto check = testutil::run({"qpdf", "--check", dir.file("got.pdf")});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The block of a table on its own, over one end of a socket pair whose other end the test plays.
class RemoteBlock : public ::testing::Test {
  protected:
    testutil::TempDir dir;
    Gf_RemoteBlock *block = nullptr;
    int peer = -1;
    const std::string original = std::string(64, '.');

    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        testutil::writefile(dir.file("copy"), original);
        block = static_cast<Gf_RemoteBlock *>(calloc(1, sizeof(Gf_RemoteBlock)));
        block->fetched = static_cast<uint8_t *>(calloc(GF_REMOTE_MAPSIZE, 1));
        block->flag = 1;
        block->socket = sv[0];
        block->localcopy = fopen(dir.file("copy").c_str(), "r+b");
        block->limit = (long long)original.size();
        block->timeout = 300;
    }
    void TearDown() override {
        fclose(block->localcopy);
        close(block->socket);
        if (peer >= 0) close(peer);
        free(block->fetched);
        free(block);
    }
    std::string copy() { return testutil::readfile(dir.file("copy")); }
    std::string requests() {
        std::string got;
        char buf[4096];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }
    static std::string reply(int32_t len, int32_t ofs, int32_t num, const std::string &data) {
        std::string s;
        put32(s, len);
        put32(s, ofs);
        put32(s, num);
        put32(s, 0);
        return s + data;
    }
    void answer(const std::string &bytes) { ASSERT_TRUE(remotetest::sendall(peer, bytes)); }
    int marked() {
        int n = 0;
        for (int i = 0; i < GF_REMOTE_MAPSIZE; i++) n += block->fetched[i];
        return n;
    }
};

TEST_F(RemoteBlock, ReceivedObjectsAreMarkedAndNotAskedForAgain) {
    answer(reply(3, 10, 7, "abc"));
    EXPECT_EQ(GetObject(block, 7, 0), 0);
    std::string req = requests();
    ASSERT_EQ(req.size(), 144u);
    EXPECT_EQ(remotetest::get32((const unsigned char *)req.data()), 3);
    EXPECT_EQ(remotetest::get32((const unsigned char *)req.data() + 8), 7);
    EXPECT_EQ(copy().substr(10, 3), "abc");

    EXPECT_EQ(GetObject(block, 7, 0), 1); // marked: nothing is sent
    EXPECT_EQ(requests(), "");

    // A reply that names another object marks that one, not the one asked for.
    answer(reply(2, 20, 9, "xy"));
    EXPECT_EQ(GetObject(block, 8, 0), 0);
    EXPECT_EQ(block->fetched[8], 0);
    EXPECT_EQ(block->fetched[9], 1);
    EXPECT_EQ(copy().substr(20, 2), "xy");
}

TEST_F(RemoteBlock, PageTreeBatchesMarkEveryObject) {
    answer(remotetest::batch({{1, 0, "one"}, {2, 5, "two"}}) + remotetest::batch({{40, 30, "4"}}));
    EXPECT_EQ(GetPageTree(block), 0);
    EXPECT_EQ(marked(), 3);
    EXPECT_TRUE(block->fetched[1] && block->fetched[2] && block->fetched[40]);
    EXPECT_EQ(copy().substr(0, 3), "one");
    EXPECT_EQ(copy().substr(30, 1), "4");
    requests();
    EXPECT_EQ(GetObject(block, 40, 0), 1);
    EXPECT_EQ(requests(), "");
}

// Every malformed reply is rejected with nothing written and nothing marked.
TEST_F(RemoteBlock, MalformedRepliesAreRejected) {
    auto header = [](int32_t count, int32_t clen, int32_t ulen) {
        std::string s;
        put32(s, count);
        put32(s, clen);
        put32(s, ulen);
        return s;
    };
    std::string good = remotetest::batch({{1, 0, "x"}});
    std::string twelve = good.substr(12); // the compressed data of one 17-byte record
    std::string emptybatch = remotetest::batch({});
    struct Case {
        const char *what;
        bool pagetree;
        std::string bytes;
    } cases[] = {
        {"object number above 65535", false, reply(1, 0, 70000, "x")},
        {"negative object number", false, reply(1, 0, -1, "x")},
        {"negative length", false, reply(-5, 0, 3, "")},
        {"negative offset", false, reply(1, -8, 3, "x")},
        {"data past the local copy", false, reply(8, 60, 3, "12345678")},
        {"offset past the local copy", false, reply(1, 1 << 30, 3, "x")},
        {"length that overflows", false, reply(0x7fffffff, 0x7fffffff, 3, "")},
        {"count that does not fit", true, header(5, (int)twelve.size(), 17) + twelve + emptybatch},
        {"negative count", true, header(-1, 0, 0) + emptybatch},
        {"inflated length that does not match", true,
         header(1, (int)twelve.size(), 40) + twelve + emptybatch},
        {"data that does not inflate", true, header(1, 4, 17) + "junk" + emptybatch},
        {"batch larger than allowed", true, header(1, 1 << 30, 1 << 30)},
        {"record past the batch", true,
         remotetest::batch({{1, 0, "x"}}).substr(0, 0) + [] {
             // one record whose length claims more than the batch holds
             std::string raw;
             put32(raw, 50);
             put32(raw, 0);
             put32(raw, 1);
             put32(raw, 0);
             raw += "x";
             uLongf clen = compressBound(raw.size());
             std::string packed(clen, '\0');
             compress((Bytef *)packed.data(), &clen, (const Bytef *)raw.data(), raw.size());
             packed.resize(clen);
             std::string s;
             put32(s, 1);
             put32(s, (int32_t)packed.size());
             put32(s, (int32_t)raw.size());
             return s + packed;
         }()},
        {"record out of the map", true, remotetest::batch({{70000, 0, "x"}}) + emptybatch},
        {"record past the local copy", true, remotetest::batch({{1, 63, "xy"}}) + emptybatch},
    };
    for (const auto &c : cases) {
        answer(c.bytes);
        testing::internal::CaptureStderr();
        int r = c.pagetree ? GetPageTree(block) : GetObject(block, 3, 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, -1) << c.what;
        EXPECT_NE(err.find("rejected"), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(copy(), original) << c.what;
        EXPECT_EQ(marked(), 0) << c.what;
        requests();
        // What the rejected reply left unread must not be taken for the next reply.
        char drain[65536];
        while (recv(block->socket, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    // Numbers outside the map are refused before anything is sent.
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetObject(block, 65536, 0), -1);
    EXPECT_EQ(GetObject(block, -2, 0), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(requests(), "");
}

TEST_F(RemoteBlock, APeerThatClosesOrStallsEndsTheRequest) {
    // Stalls: half a reply, then nothing.
    answer(std::string("\x03\x00\x00\x00", 4));
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetObject(block, 3, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Data Receive Error! 10060 \n");
    requests();

    // Closes: the reply ends early.
    answer(reply(10, 0, 3, "abc"));
    shutdown(peer, SHUT_WR);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetObject(block, 3, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connection Closed!");
    EXPECT_EQ(copy(), original);
    EXPECT_EQ(marked(), 0);
    // And a request to a peer that is gone fails at once.
    close(peer);
    peer = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetPageTree(block), -1);
    testing::internal::GetCapturedStdout();
}

TEST_F(RemoteBlock, ProgressLogLinesStartWithTheTickCount) {
    FILE *log = tmpfile();
    setremotelog(log);
    answer(reply(1, 0, 5, "z"));
    EXPECT_EQ(GetObject(block, 5, 2), 0);
    setremotelog(nullptr);
    rewind(log);
    char line[2][128] = {};
    ASSERT_TRUE(fgets(line[0], sizeof line[0], log));
    ASSERT_TRUE(fgets(line[1], sizeof line[1], log));
    fclose(log);
    long t0 = 0, t1 = 0;
    char rest[2][64];
    ASSERT_EQ(sscanf(line[0], "%ld %63[^\n]", &t0, rest[0]), 2);
    ASSERT_EQ(sscanf(line[1], "%ld %63[^\n]", &t1, rest[1]), 2);
    EXPECT_STREQ(rest[0], "GetObject(5, 2)");
    EXPECT_STREQ(rest[1], "GetObject(5, 2) finished.");
    EXPECT_LE(t0, t1);
}

// With the flag clear a table never touches the block: a document opens, loads and saves as
// ever (every other engine test), and the block of a fresh table is off.
TEST(RemoteMode, OffUnlessTurnedOn) {
    Gf_Xref *xref = nullptr;
    ASSERT_EQ(newxref(&xref), nullptr);
    EXPECT_EQ(xref->remote.flag, 0);
    EXPECT_EQ(xref->remote.localcopy, nullptr);
    closexref(xref);
    Gf_Document doc;
    EXPECT_EQ(doc.openremote("/nonexistent/copy.pdf", 0, 100, ""), -2);
    EXPECT_EQ(doc.openremote("x", INVALID_SOCKET, 100, ""), -1);
}

} // namespace
