// New files are told to the listener by name and inode before the name exists, and never take a
// name that is there already.
#include "testutil.h"
#include "win/newfile.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <fcntl.h>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Told {
    std::string name, replaces;
    ino_t ino;
    bool made;
    bool existed; // the name was there when the listener was told
};

class NewFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tessary::set_new_file_listener([this](const std::string &name, const tessary::FileIdentity &id,
                                              const std::string &replaces, bool made) {
            struct stat now;
            told_.push_back({name, replaces, (ino_t)id.ino, made, lstat(name.c_str(), &now) == 0});
        });
    }
    void TearDown() override { tessary::set_new_file_listener(nullptr); }
    testutil::TempDir dir_;
    std::vector<Told> told_;
};

TEST_F(NewFileTest, TheListenerHearsOfAFileBeforeItHasItsName) {
    const std::string path = dir_.path() + "/work.tmp";
    int fd = -1;
    ASSERT_EQ(tessary::create_new_file(path, 0644, fd), (DWORD)ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].name, path);
    EXPECT_EQ(told_[0].ino, st.st_ino);
    EXPECT_TRUE(told_[0].made);
    EXPECT_FALSE(told_[0].existed);
    EXPECT_EQ(told_[0].replaces, "");

    // A file beside it, to replace it: a new name each time, told with what it replaces.
    std::string a, b;
    ASSERT_EQ(tessary::create_beside(path, 0600, a, fd), (DWORD)ERROR_SUCCESS);
    close(fd);
    ASSERT_EQ(tessary::create_beside(path, 0600, b, fd), (DWORD)ERROR_SUCCESS);
    close(fd);
    EXPECT_NE(a, b);
    for (const std::string &n : {a, b}) {
        EXPECT_EQ(n.size(), path.size() + 7) << n;
        EXPECT_EQ(n.compare(0, path.size() + 1, path + "."), 0) << n;
    }
    ASSERT_EQ(told_.size(), 3u);
    EXPECT_EQ(told_[1].replaces, path);
    EXPECT_FALSE(told_[1].existed);
    EXPECT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NewFileTest, ATakenNameIsLeftAndWithdrawn) {
    const std::string path = dir_.path() + "/x.tmp";
    testutil::writefile(path, "the user's");
    int fd = -1;
    EXPECT_EQ(tessary::create_new_file(path, 0644, fd), (DWORD)ERROR_FILE_EXISTS);
    EXPECT_EQ(testutil::readfile(path), "the user's");
    // Told, then withdrawn (or, where no file can be made without a name, never told).
    if (!told_.empty()) {
        ASSERT_EQ(told_.size(), 2u);
        EXPECT_TRUE(told_[0].made);
        EXPECT_FALSE(told_[1].made);
        EXPECT_EQ(told_[0].ino, told_[1].ino);
    }
}

TEST_F(NewFileTest, AWholeFileCopyIsToldBeforeItsNameAppears) {
    // Into a new name, and over an existing file through a name beside it.
    const std::string from = dir_.path() + "/from", fresh = dir_.path() + "/fresh", old = dir_.path() + "/old";
    testutil::writefile(from, "data");
    testutil::writefile(old, "old");
    ASSERT_EQ(tessary::copy_whole_file(from, fresh, tessary::CopyTarget::NewOnly), (DWORD)ERROR_SUCCESS);
    ASSERT_EQ(tessary::copy_whole_file(from, old, tessary::CopyTarget::Replace), (DWORD)ERROR_SUCCESS);
    ASSERT_EQ(told_.size(), 2u);
    EXPECT_EQ(told_[0].name, fresh);
    EXPECT_EQ(told_[0].replaces, "");
    EXPECT_EQ(told_[1].name.compare(0, old.size() + 1, old + "."), 0) << told_[1].name;
    EXPECT_EQ(told_[1].replaces, old);
    struct stat st;
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    EXPECT_EQ(told_[1].ino, st.st_ino); // the file that took the name
    for (const Told &t : told_) {
        EXPECT_TRUE(t.made);
        EXPECT_FALSE(t.existed) << t.name;
    }
}

TEST_F(NewFileTest, TheNamingGuardIsHeldUntilTheToldFileHasItsName) {
    // The guard is taken before the listener hears of a file and dropped only once the file
    // has its name, for every maker of new files.
    const std::string from = dir_.path() + "/from", old = dir_.path() + "/old";
    testutil::writefile(from, "data");
    testutil::writefile(old, "old");
    std::vector<std::string> events;
    tessary::set_new_file_listener([&](const std::string &name, const tessary::FileIdentity &, const std::string &,
                                       bool) { events.push_back("told " + name); });
    tessary::set_naming_guard([&] {
        events.push_back("guard");
        return std::shared_ptr<void>(nullptr, [&](void *) {
            // The last file told of is there now.
            const std::string &last = events.back();
            struct stat st;
            bool named = last.compare(0, 5, "told ") == 0 && lstat(last.substr(5).c_str(), &st) == 0;
            events.push_back(named ? "named" : "not named");
        });
    });
    struct Case {
        const char *what;
        std::function<bool()> make;
    } cases[] = {
        {"a new file", [&] {
             int fd = -1;
             bool ok = tessary::create_new_file(dir_.path() + "/new.tmp", 0644, fd) == ERROR_SUCCESS;
             if (ok) close(fd);
             return ok;
         }},
        {"a file beside another", [&] {
             std::string name;
             int fd = -1;
             bool ok = tessary::create_beside(old, 0600, name, fd) == ERROR_SUCCESS;
             if (ok) close(fd);
             return ok;
         }},
        {"a copy to a new name", [&] {
             return tessary::copy_whole_file(from, dir_.path() + "/copy", tessary::CopyTarget::NewOnly) ==
                    ERROR_SUCCESS;
         }},
        {"a copy over a file", [&] {
             return tessary::copy_whole_file(from, old, tessary::CopyTarget::Replace) == ERROR_SUCCESS;
         }},
    };
    for (const Case &c : cases) {
        events.clear();
        ASSERT_TRUE(c.make()) << c.what;
        ASSERT_EQ(events.size(), 3u) << c.what;
        EXPECT_EQ(events[0], "guard") << c.what;
        EXPECT_EQ(events[1].compare(0, 5, "told "), 0) << c.what;
        EXPECT_EQ(events[2], "named") << c.what;
    }
    tessary::set_naming_guard(nullptr);
}

TEST(FileIdentityTest, ANewFileWithAnOldInodeIsAnotherFile) {
    // A file removed and another made at its name: the inode number may be given again, the
    // identity tells them apart where the file system keeps birth times.
    testutil::TempDir dir;
    const std::string path = dir.path() + "/f";
    testutil::writefile(path, "first");
    tessary::FileIdentity first, again, second;
    ASSERT_TRUE(tessary::file_identity(path, first));
    ASSERT_TRUE(tessary::file_identity(path, again));
    EXPECT_TRUE(tessary::same_file(first, again));
    tessary::FileIdentity back;
    std::string text = tessary::identity_text(first);
    size_t a = text.find(' '), b = text.find(' ', a + 1);
    ASSERT_TRUE(tessary::parse_identity(text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1), back));
    EXPECT_TRUE(tessary::same_file(first, back));
    unlink(path.c_str());
    usleep(30 * 1000); // births are stamped on a coarse clock

    testutil::writefile(path, "second");
    ASSERT_TRUE(tessary::file_identity(path, second));
    if (first.has_birth && second.has_birth) {
        EXPECT_FALSE(tessary::same_file(first, second));
    }
    for (const char *birth : {"x", "1.2", "-1.000000000", "1.0000000001"})
        EXPECT_FALSE(tessary::parse_identity("1", "2", birth, back)) << birth;
}

} // namespace
