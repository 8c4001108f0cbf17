#include "machine_fixture.h"

#include "win/wholefile.h"
#include "win/winerror.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

using machinetest::MachineTest;
using tessary::CopyTarget;

namespace {

class WholeFileTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        dir_ = native("files");
        ASSERT_TRUE(tessary::make_dirs(dir_));
    }
    std::string at(const std::string &name) const { return dir_ + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static mode_t mode(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string dir_;
};

TEST_F(WholeFileTest, CopiesAppearWholeAndKeepWhatTheyReplace) {
    const DWORD ok = ERROR_SUCCESS;
    struct Case {
        const char *what;
        CopyTarget target;
        bool existing;         // a file "to" (mode 0600, "old") is there before
        DWORD result;
        std::string content;   // of "to" afterwards
        mode_t mode;           // of "to" afterwards
    } cases[] = {
        {"a new name", CopyTarget::NewOnly, false, ok, "new data", 0640},
        {"a name that is taken", CopyTarget::NewOnly, true, ERROR_ALREADY_EXISTS, "old", 0600},
        {"over a file", CopyTarget::Replace, true, ok, "new data", 0600},
        {"replacing nothing", CopyTarget::Replace, false, ok, "new data", 0640},
    };
    for (const auto &c : cases) {
        testutil::writefile(at("from"), "new data");
        chmod(at("from").c_str(), 0640);
        unlink(at("to").c_str());
        if (c.existing) {
            testutil::writefile(at("to"), "old");
            chmod(at("to").c_str(), 0600);
        }
        EXPECT_EQ(tessary::copy_whole_file(at("from"), at("to"), c.target), c.result) << c.what;
        EXPECT_EQ(testutil::readfile(at("to")), c.content) << c.what;
        EXPECT_EQ(mode(at("to")), c.mode) << c.what;
        EXPECT_EQ(names(), (std::vector<std::string>{"from", "to"})) << c.what; // nothing else left
    }
    // Sources that cannot be copied leave the target as it was.
    testutil::writefile(at("to"), "old");
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(tessary::make_dirs(at("folder")));
    struct Bad {
        const char *from;
        DWORD result;
    } bad[] = {{"missing", ERROR_FILE_NOT_FOUND}, {"pipe", ERROR_ACCESS_DENIED}, {"folder", ERROR_ACCESS_DENIED}};
    for (const auto &b : bad) {
        EXPECT_EQ(tessary::copy_whole_file(at(b.from), at("to"), CopyTarget::Replace), b.result) << b.from;
        EXPECT_EQ(testutil::readfile(at("to")), "old") << b.from;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "from", "pipe", "to"}));
}

TEST_F(WholeFileTest, AReplacementTakesTheModeAndOwnerOfTheFileItReplaces) {
    testutil::writefile(at("secret.pdf"), "earlier");
    chmod(at("secret.pdf").c_str(), 0600);
    bool root = getuid() == 0;
    if (root) {
        ASSERT_EQ(chown(at("secret.pdf").c_str(), 65534, 65534), 0);
    }
    testutil::writefile(at("finished"), "finished");
    chmod(at("finished").c_str(), 0644);
    ASSERT_EQ(tessary::replace_file(at("finished"), at("secret.pdf")), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(testutil::readfile(at("secret.pdf")), "finished");
    EXPECT_EQ(mode(at("secret.pdf")), 0600u);
    struct stat st;
    ASSERT_EQ(stat(at("secret.pdf").c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"secret.pdf"});
    // A new name: the mode of a newly created file.
    mode_t old = umask(027);
    testutil::writefile(at("finished"), "finished");
    chmod(at("finished").c_str(), 0600);
    EXPECT_EQ(tessary::replace_file(at("finished"), at("new.pdf")), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(mode(at("new.pdf")), 0640u);
    umask(old);
    // Failures leave both as they were.
    EXPECT_EQ(tessary::replace_file(at("missing"), at("new.pdf")), (DWORD)ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(tessary::make_dirs(at("folder")));
    testutil::writefile(at("finished"), "finished");
    EXPECT_NE(tessary::replace_file(at("finished"), at("folder")), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(testutil::readfile(at("new.pdf")), "finished");
    EXPECT_EQ(testutil::readfile(at("finished")), "finished");
}

TEST_F(WholeFileTest, AFullDiskLeavesTheTargetAsItWas) {
    std::string small = native("small");
    machinetest::SmallDisk disk(small, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    testutil::writefile(at("big"), std::string(200 * 1024, 'b'));
    testutil::writefile(small + "/list", "the earlier list");
    for (CopyTarget t : {CopyTarget::Replace, CopyTarget::NewOnly}) {
        std::string to = small + (t == CopyTarget::Replace ? "/list" : "/new");
        EXPECT_EQ(tessary::copy_whole_file(at("big"), to, t), (DWORD)ERROR_DISK_FULL);
    }
    EXPECT_EQ(testutil::readfile(small + "/list"), "the earlier list");
    auto listing = testutil::run({"ls", "-A", small});
    EXPECT_EQ(listing.out, "list\n");
}

} // namespace
