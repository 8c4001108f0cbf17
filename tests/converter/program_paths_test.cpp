// Names with a backslash in Linux paths: a character of the name, never a folder separator.
// The program converts the document it was given into the file it was given, and leaves
// x/back/slash.pdf, a different file, as it was.
#include "documents.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace convertertest;

TEST_F(ProgramTest, ABackslashIsPartOfALinuxName) {
    std::string dir = root() + "/x";
    ASSERT_TRUE(tessary::make_dirs(dir + "/back"));
    std::string doc = MakeDocument(dir, "doc", "odt");
    ASSERT_FALSE(doc.empty());
    // The source's own name holds a backslash as well.
    std::string source = dir + "/back\\slash.pdf.odt";
    ASSERT_EQ(rename(doc.c_str(), source.c_str()), 0);
    testutil::writefile(dir + "/back/slash.pdf", "the other file\n");
    testutil::writefile(dir + "/back/new.pdf", "another file\n");
    testutil::writefile(dir + "/back\\slash.pdf", "the earlier file of that name\n");
    // A target that exists, and one that is new.
    for (const char *name : {"back\\slash.pdf", "back\\new.pdf"}) {
        SCOPED_TRACE(name);
        auto r = Run(Convert(source, dir + "/" + name));
        EXPECT_EQ(r.status, 0) << r.err;
        ExpectConverted(dir + "/" + name, "Tessary converter sample", "", false);
    }
    EXPECT_EQ(testutil::readfile(dir + "/back/slash.pdf"), "the other file\n");
    EXPECT_EQ(testutil::readfile(dir + "/back/new.pdf"), "another file\n");
    EXPECT_FALSE(testutil::fileexists(dir + "/back/slash.tmp"));
}

} // namespace
