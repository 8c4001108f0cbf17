// The store files of the machine root: quoted fields come back byte for byte, what is not a
// regular file is refused without being followed or waited on, and a lock wait can be limited.
#include "machine_fixture.h"
#include "win/store.h"
#include "win/winerror.h"

#include <chrono>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using machinetest::MachineTest;

TEST(QuotedField, EveryByteComesBack) {
    const std::string cases[] = {"",
                                 "plain",
                                 "\"",
                                 "\\",
                                 "\\\"",
                                 "say\"hi.pdf",
                                 "Office \"A3\" Laser,winspool,LPT1:",
                                 "ends with a backslash\\",
                                 "two\nlines\r\n",
                                 "\xed\x95\x9c\xea\xb8\x80 and \xff\xfe",
                                 std::string("a\0b", 3),
                                 "\\x41 is not an escape here"};
    for (const std::string &raw : cases) {
        // Between other fields on one line, as the records write them.
        std::string line = "kind " + tessary::quote_text(raw) + " " + tessary::quote_text(raw) + " tail";
        EXPECT_EQ(line.find('\n'), std::string::npos) << raw;
        size_t pos = 5;
        std::string first, second;
        ASSERT_TRUE(tessary::read_quoted(line, pos, first)) << line;
        EXPECT_EQ(first, raw);
        ASSERT_EQ(line[pos], ' ');
        ++pos;
        ASSERT_TRUE(tessary::read_quoted(line, pos, second)) << line;
        EXPECT_EQ(second, raw);
        EXPECT_EQ(line.substr(pos), " tail");
    }
}

TEST(QuotedField, MalformedFieldsAreRefused) {
    for (const char *text : {"\"unterminated", "\"ends in an escape\\\"", "\"a\\q\"", "\"a\\x4\"", "\"a\\xg0\"",
                             "no quote", ""}) {
        size_t pos = 0;
        std::string raw;
        EXPECT_FALSE(tessary::read_quoted(text, pos, raw)) << text;
    }
}

class StoreTest : public MachineTest {
  protected:
    // Runs op in a child process and returns its result, or -1 when it did not end within five
    // seconds (it waited for something it must never wait for).
    int InChild(const std::function<int()> &op) {
        pid_t pid = fork();
        if (pid == 0) _exit(op());
        for (int i = 0; i < 500; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -2;
            usleep(10 * 1000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
};

TEST_F(StoreTest, WhatIsNotARegularFileIsRefused) {
    const std::string data = native("recovery/data.txt"), lock = native("locks/data.lock");
    const std::string target = native("elsewhere");
    ASSERT_TRUE(tessary::make_dirs(native("recovery")));
    struct Odd {
        const char *what;
        std::function<void(const std::string &)> make;
    } odds[] = {
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string &p) { ASSERT_TRUE(tessary::make_dirs(p)); }},
        {"a dangling link", [&](const std::string &p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }},
        {"a link to a file",
         [&](const std::string &p) {
             testutil::writefile(target, "another file");
             ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
         }},
    };
    const unsigned refused = ERROR_CANT_ACCESS_FILE & 0xFF;
    for (const Odd &odd : odds) {
        SCOPED_TRACE(odd.what);
        for (const std::string &at : {data, lock}) {
            unlink(at.c_str()); // the regular file an earlier step made
            odd.make(at);
            EXPECT_EQ(InChild([&] {
                          return (int)(tessary::store_update(lock, data, [](std::string &d, bool, bool &) {
                                           d = "changed";
                                           return (DWORD)ERROR_SUCCESS;
                                       }) &
                                       0xFF);
                      }),
                      (int)refused);
            if (at == data) {
                EXPECT_EQ(InChild([&] {
                              std::string text;
                              bool found;
                              return (int)(tessary::store_read(data, text, found) & 0xFF);
                          }),
                          (int)refused);
            } else {
                EXPECT_EQ(InChild([&] {
                              int fd = -1;
                              return (int)(tessary::lock_file(lock, true, fd) & 0xFF);
                          }),
                          (int)refused);
            }
            // Nothing was made through a link, and a file it names is as it was.
            struct stat st;
            if (std::string(odd.what) == "a dangling link") {
                EXPECT_NE(lstat(target.c_str(), &st), 0);
            }
            if (std::string(odd.what) == "a link to a file") {
                EXPECT_EQ(testutil::readfile(target), "another file");
            }
            tessary::make_dirs(native("gone"));
            rename(at.c_str(), (native("gone/") + std::to_string(rand())).c_str());
        }
        unlink(target.c_str());
    }
    // With both in order again, the store works.
    EXPECT_EQ(tessary::store_update(lock, data, [](std::string &d, bool, bool &) {
                  d = "changed";
                  return (DWORD)ERROR_SUCCESS;
              }),
              (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(testutil::readfile(data), "changed");
}

TEST_F(StoreTest, ALimitedWaitForALockEnds) {
    const std::string lock = native("locks/held.lock");
    machinetest::LockHolder holder(lock);
    ASSERT_TRUE(holder.holding());
    int fd = -1;
    EXPECT_EQ(tessary::lock_file(lock, false, fd), (DWORD)ERROR_BUSY);
    auto start = std::chrono::steady_clock::now();
    {
        tessary::LockWaitLimit limit(300);
        EXPECT_EQ(tessary::lock_file(lock, true, fd), (DWORD)ERROR_TIMEOUT);
    }
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
    holder.release();
    // The holder's end frees the lock.
    EXPECT_EQ(tessary::lock_file(lock, false, fd), (DWORD)ERROR_SUCCESS);
    close(fd);
}

} // namespace
