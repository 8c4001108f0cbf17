// Whole conversions on an installed machine: office documents of every kind printed through
// the virtual printer or the office servers, turned into PDF, stamped and encrypted; the
// failures; the default printer put back on every path.
#include "conversion_fixture.h"
#include "core/conversion.h"
#include "core/ghostconv.h"
#include "core/messages.h"
#include "documents.h"
#include "win/file.h"
#include "installer.h"
#include "win/registry.h"

#include <gtest/gtest.h>

namespace {

using namespace convertertest;
using halvex::ConversionRequest;
using halvex::Outcome;

class ConversionTest : public InstalledMachine {};

// One document of each format the program prints, each by its own road.
class FormatTest : public ConversionTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(FormatTest, BecomesAStampedPdf) {
    const std::string ext = GetParam();
    std::string doc = MakeDocument(root(), "source", ext);
    ASSERT_FALSE(doc.empty()) << "LibreOffice could not make a ." << ext;
    std::string before = testutil::readfile(doc);
    ConversionRequest r;
    r.source = doc;
    r.target = root() + "/결과 " + ext; // no extension: ".pdf" is added
    auto result = halvex::RunConversion(r);
    EXPECT_EQ(result.outcome, Outcome::Done) << result.message;
    EXPECT_EQ(r.target, root() + "/결과 " + ext + ".pdf");
    ExpectConverted(r.target, "Tessary converter sample");
    EXPECT_EQ(testutil::readfile(doc), before); // the source is never changed
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    // Nothing of the run is left beside the target.
    EXPECT_FALSE(testutil::fileexists(root() + "/결과 " + ext + ".tmp"));
    EXPECT_FALSE(testutil::fileexists(Native("C:\\Windows\\temp.ps")));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values("docx", "doc", "rtf", "odt", "xls", "xlsx", "ppt"));

TEST_F(ConversionTest, PasswordsAndPermissions) {
    std::string doc = MakeDocument(root(), "secret", "odt");
    ASSERT_FALSE(doc.empty());
    ConversionRequest r;
    r.source = doc;
    r.target = Native("C:\\") + "/out dir/암호.pdf";
    ASSERT_TRUE(tessary::make_dirs(root() + "/drive_c/out dir"));
    r.openPassword = "열기pw";
    r.modifyPassword = "owner";
    r.allowPrint = true;
    r.allowCopy = true;
    auto result = halvex::RunConversion(r);
    ASSERT_EQ(result.outcome, Outcome::Done) << result.message;
    ExpectConverted(r.target, "Tessary converter sample", "열기pw", true);
    auto enc = testutil::run({"qpdf", "--show-encryption", "--password=열기pw", r.target});
    EXPECT_NE(enc.out.find("P = -44"), std::string::npos) << enc.out;
    EXPECT_NE(enc.out.find("modify other: not allowed"), std::string::npos) << enc.out;
    // Only a modify password: opens without one and carries the permissions.
    r.target = root() + "/owner-only.pdf";
    r.openPassword.clear();
    r.allowPrint = r.allowCopy = false;
    ASSERT_EQ(halvex::RunConversion(r).outcome, Outcome::Done);
    enc = testutil::run({"qpdf", "--show-encryption", r.target});
    EXPECT_NE(enc.out.find("P = -64"), std::string::npos) << enc.out;
    ExpectConverted(r.target, "Tessary converter sample", "", true);
}

TEST_F(ConversionTest, FailuresKeepTheUsersFiles) {
    // The user's earlier result and own .tmp file beside it.
    testutil::writefile(root() + "/report.pdf", "earlier result");
    testutil::writefile(root() + "/report.tmp", "my notes");
    // A file whose extension no program prints, and a document LibreOffice cannot read.
    testutil::writefile(root() + "/data.xyz", "plain bytes");
    testutil::writefile(root() + "/broken.docx", "PK\x03\x04 not really a package");
    for (const char *src : {"data.xyz", "broken.docx"}) {
        ConversionRequest r;
        r.source = root() + "/" + src;
        r.target = root() + "/report.pdf";
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Failed) << src;
        EXPECT_EQ(result.message, halvex::kMsgFailed);
        EXPECT_EQ(testutil::readfile(root() + "/report.pdf"), "earlier result") << src;
        EXPECT_EQ(testutil::readfile(root() + "/report.tmp"), "my notes") << src;
        EXPECT_FALSE(testutil::fileexists(root() + "/report-1.tmp")) << src;
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:") << src;
    }
    // A stale job file and an old PostScript under the Part's temporary name are not taken.
    testutil::writefile(Native("C:\\Windows\\temp.ps"), "%!PS\nshowpage\n%%EOF\n");
    testutil::writefile(root() + "/report.tmp", "%!PS\nshowpage\n%%EOF\n");
    ConversionRequest r;
    r.source = root() + "/data.xyz";
    r.target = root() + "/report.pdf";
    EXPECT_EQ(halvex::RunConversion(r).outcome, Outcome::Failed);
    EXPECT_EQ(testutil::readfile(root() + "/report.pdf"), "earlier result");
}

TEST_F(ConversionTest, WordMissingShowsItsMessageAndFails) {
    // No automation class registered: creation fails as on a machine without Word.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Word.Application\\CLSID");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Word.Application");
    testutil::writefile(root() + "/a.doc", "{\\rtf1 text}");
    ConversionRequest r;
    r.source = root() + "/a.doc";
    r.target = root() + "/a.pdf";
    EXPECT_EQ(halvex::RunConversion(r).outcome, Outcome::Failed);
    EXPECT_FALSE(testutil::fileexists(root() + "/a.pdf"));
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(ConversionTest, ChecksComeBeforeThePrinter) {
    testutil::writefile(root() + "/a.odt", "x");
    struct Case {
        std::string source, target;
        Outcome outcome;
    } cases[] = {
        {"", root() + "/a.pdf", Outcome::Invalid},
        {root() + "/a.odt", "", Outcome::Invalid},
        {root() + "/none.odt", root() + "/a.pdf", Outcome::Invalid},
        {root() + "/a.odt", root() + "/no/a.pdf", Outcome::Invalid},
    };
    for (auto c : cases) {
        WriteProfileStringA("windows", "device", "Office Laser,winspool,LPT1:");
        ConversionRequest r;
        r.source = c.source;
        r.target = c.target;
        EXPECT_EQ(halvex::RunConversion(r).outcome, c.outcome) << c.source << " " << c.target;
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    }
    // Without the virtual printer nothing is switched.
    ASSERT_EQ(CheckPrinter("Tessary Vexa", 1), 0);
    ConversionRequest r;
    r.source = root() + "/a.odt";
    r.target = root() + "/a.pdf";
    auto result = halvex::RunConversion(r);
    EXPECT_EQ(result.outcome, Outcome::NoDriver);
    EXPECT_EQ(result.message, halvex::kMsgNoDriver);
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

// What a start chosen from the menu meets while the first conversion feeds Ghostscript.
halvex::Outcome g_inner = halvex::Outcome::Done;
int g_pumped = 0;
void StartAgainFromThePump() {
    if (g_pumped++) return;
    ConversionRequest again;
    again.source = "/nonexistent.odt";
    again.target = "/nonexistent.pdf";
    g_inner = halvex::RunConversion(again).outcome;
}

TEST_F(ConversionTest, SecondStartDuringARunIsIgnored) {
    std::string doc = MakeDocument(root(), "first", "odt");
    ConversionRequest r;
    r.source = doc;
    r.target = root() + "/first.pdf";
    g_pumped = 0;
    halvex::SetMessagePump(StartAgainFromThePump);
    auto result = halvex::RunConversion(r);
    halvex::SetMessagePump(nullptr);
    EXPECT_GT(g_pumped, 0);
    EXPECT_EQ(g_inner, Outcome::Busy);
    EXPECT_EQ(result.outcome, Outcome::Done) << result.message;
    ExpectConverted(r.target, "Tessary converter sample");
}

TEST_F(ConversionTest, AbsentDefaultPrinterStaysAbsent) {
    WriteProfileStringA("windows", "device", nullptr);
    std::string doc = MakeDocument(root(), "n", "odt");
    ConversionRequest r;
    r.source = doc;
    r.target = root() + "/n.pdf";
    EXPECT_EQ(halvex::RunConversion(r).outcome, Outcome::Done);
    EXPECT_EQ(Device(), "<none>");
}

} // namespace
