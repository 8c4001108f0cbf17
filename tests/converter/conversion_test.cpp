// Whole conversions on an installed machine: office documents of every kind printed through
// the virtual printer or the office servers, turned into PDF, stamped and encrypted; the
// failures; the default printer put back on every path.
#include "conversion_fixture.h"
#include "core/conversion.h"
#include "core/ghostconv.h"
#include "core/machinecheck.h"
#include "core/messages.h"
#include "documents.h"
#include "win/file.h"
#include "core/reasons.h"
#include "installer.h"
#include "office/containers.h"
#include "office/failure.h"
#include "win/registry.h"

#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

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
    auto result = halvex::RunConversion(r);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // The message is the dialog's to show, before the failure box.
    EXPECT_EQ(result.notices, std::vector<std::string>{halvex::kMsgNoWord});
    EXPECT_EQ(result.reason, halvex::kMsgNoWord);
    EXPECT_FALSE(testutil::fileexists(root() + "/a.pdf"));
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(ConversionTest, TheNewPdfKeepsTheModeAndOwnerOfTheOneItReplaces) {
    std::string doc = MakeDocument(root(), "mode", "odt");
    ASSERT_FALSE(doc.empty());
    testutil::writefile(root() + "/secret.pdf", "earlier result");
    chmod((root() + "/secret.pdf").c_str(), 0600);
    bool root_user = getuid() == 0;
    if (root_user) {
        ASSERT_EQ(chown((root() + "/secret.pdf").c_str(), 65534, 65534), 0);
    }
    mode_t mask = umask(027);
    for (const char *name : {"secret.pdf", "fresh.pdf"}) {
        ConversionRequest r;
        r.source = doc;
        r.target = root() + "/" + name;
        ASSERT_EQ(halvex::RunConversion(r).outcome, Outcome::Done) << name;
    }
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((root() + "/secret.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root_user) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    ExpectConverted(root() + "/secret.pdf", "Tessary converter sample");
    ASSERT_EQ(stat((root() + "/fresh.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // as any new file under that umask
}

TEST_F(ConversionTest, ACraftedCompoundFileFailsWithAReasonAndLeavesNothing) {
    // Its allocation table puts the mini stream past the end of the file; through Word and
    // through Excel.
    for (const char *name : {"crafted.doc", "crafted.xls"}) {
        testutil::writefile(root() + "/" + name, containers::compound_past_its_end());
        ConversionRequest r;
        r.source = root() + "/" + name;
        r.target = root() + "/crafted.pdf";
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Failed) << name;
        EXPECT_EQ(result.reason,
                  tessary::office::print_failure_text(tessary::office::PrintFailure::Unreadable, false))
            << name;
        EXPECT_FALSE(testutil::fileexists(root() + "/crafted.pdf")) << name;
        EXPECT_FALSE(testutil::fileexists(root() + "/crafted.tmp")) << name;
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:") << name;
        // The server quit: its work folder is gone.
        int folders = 0;
        if (DIR *d = opendir(Native("C:\\Windows\\Temp").c_str())) {
            while (dirent *e = readdir(d)) folders += strncmp(e->d_name, "tessary-office-", 15) == 0;
            closedir(d);
        }
        EXPECT_EQ(folders, 0) << name;
    }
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
    // A pipe or a device is refused at once (an open of a pipe would wait for its writer).
    ASSERT_EQ(mkfifo((root() + "/pipe.doc").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((root() + "/pipe.pdf").c_str(), 0600), 0);
    for (auto c : cases) {
        WriteProfileStringA("windows", "device", "Office Laser,winspool,LPT1:");
        ConversionRequest r;
        r.source = c.source;
        r.target = c.target;
        EXPECT_EQ(halvex::RunConversion(r).outcome, c.outcome) << c.source << " " << c.target;
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    }
    struct Refused {
        std::string source, target, message;
    } refused[] = {
        {root() + "/pipe.doc", root() + "/a.pdf", "'" + root() + "/pipe.doc" + halvex::kMsgSourceOpenTail},
        {"/dev/zero", root() + "/a.pdf", std::string("'/dev/zero") + halvex::kMsgSourceOpenTail},
        {root() + "/a.odt", root() + "/pipe.pdf", "'" + root() + "/pipe.pdf" + halvex::kMsgTargetOpenTail},
    };
    for (const auto &c : refused) {
        ConversionRequest r;
        r.source = c.source;
        r.target = c.target;
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Invalid) << c.source;
        EXPECT_EQ(result.message, c.message);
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

namespace {

using namespace convertertest;
using halvex::ConversionRequest;
using halvex::Outcome;
using halvex::Why;

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class NamesTest : public InstalledMachine {
  protected:
    // A copy of a made document under a name LibreOffice's own command line would not take.
    std::string Named(const std::string &ext, const std::string &name, int pages = 1) {
        std::string doc = MakeDocument(root(), "made-" + std::to_string(made_++), ext, kTextLine,
                                       1, pages);
        std::string to = root() + "/" + name;
        if (doc.empty() || rename(doc.c_str(), to.c_str()) != 0) return "";
        return to;
    }
    int made_ = 0;
};

TEST_F(NamesTest, ANameReachesThePrintProgramAsItself) {
    // Quotes and variable references in the names of presentations (printto, officeprint).
    setenv("TESSARY_TEST_OTHER", "other", 1);
    ASSERT_FALSE(Named("ppt", "other.ppt", 1).empty());
    for (const char *name : {"%TESSARY_TEST_OTHER%.ppt", "q\"uote.ppt"}) {
        std::string doc = Named("ppt", name, 2);
        ASSERT_FALSE(doc.empty()) << name;
        ConversionRequest r;
        r.source = doc;
        r.target = root() + "/out.pdf";
        auto result = halvex::RunConversion(r);
        ASSERT_EQ(result.outcome, Outcome::Done) << name << ": " << result.reason;
        EXPECT_EQ(Pages(r.target), 2) << name; // its own two slides, not another document
    }
    unsetenv("TESSARY_TEST_OTHER");
}

TEST_F(NamesTest, AQuoteReachesTheHwpViewer) {
    // A viewer that notes the document it was given and prints a page.
    testutil::writefile(root() + "/page.ps", "%!PS-Adobe-3.0\n/Helvetica findfont 30 scalefont "
                                             "setfont\n72 700 moveto (A page) show showpage\n%%EOF\n");
    WriteScript(root() + "/viewer", "printf '%s' \"$2\" > '" + root() + "/given'\nexec '" +
                                       STANDIN_BINDIR "/spoolps' '" + root() + "/page.ps'\n");
    for (std::string name : {"a\"b.hwp", "a \"b\" c.hwp", "with blank.hwp"}) {
        halvex::HwpvwPath = root() + "/viewer";
        testutil::writefile(root() + "/" + name, "HWP Document File");
        ConversionRequest r;
        r.source = root() + "/" + name;
        r.target = root() + "/h.pdf";
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Done) << name << ": " << result.reason;
        EXPECT_EQ(testutil::readfile(root() + "/given"), r.source);
    }
    // A viewer path that no command line can carry is refused with a message.
    halvex::HwpvwPath = root() + "/vie\"wer";
    ConversionRequest r;
    r.source = root() + "/with blank.hwp";
    r.target = root() + "/h2.pdf";
    auto result = halvex::RunConversion(r);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.reason, halvex::ReasonText(Why::ViewerPathQuote));
    halvex::HwpvwPath.clear();
}

TEST_F(NamesTest, NamesThatAreNotUtf8) {
    std::string doc = MakeDocument(root(), "source", "odt");
    std::string word = Named("doc", "word.doc");
    ASSERT_FALSE(doc.empty());
    ASSERT_FALSE(word.empty());
    const std::string out = root() + "/out";
    ASSERT_TRUE(tessary::make_dirs(out));
    // The user's files whose names a byte dropped from "a\xFF" would give.
    for (const char *f : {"a.tmp", "a-1.tmp", "a.pdf"})
        testutil::writefile(out + "/" + f, std::string("the user's ") + f);
    for (const std::string &source : {doc, word}) {
        ConversionRequest r;
        r.source = source;
        r.target = out + "/a\xFF.pdf";
        auto result = halvex::RunConversion(r);
        ASSERT_EQ(result.outcome, Outcome::Done) << source << ": " << result.reason;
        ExpectConverted(out + "/a\xFF.pdf", "Tessary converter sample");
        EXPECT_EQ(Listing(out), (std::vector<std::string>{"a-1.tmp", "a.pdf", "a.tmp", "a\xFF.pdf"}));
        for (const char *f : {"a.tmp", "a-1.tmp", "a.pdf"})
            EXPECT_EQ(testutil::readfile(out + "/" + f), std::string("the user's ") + f);
        unlink((out + "/a\xFF.pdf").c_str());
    }
    // A folder whose name Ghostscript would change, and a name Word would: refused with the
    // reason, nothing written.
    const std::string folder = root() + "/f\xFE";
    ASSERT_TRUE(tessary::make_dirs(folder));
    std::string odd = Named("doc", "s\xFF.doc");
    struct Case {
        std::string source, target, reason;
    } cases[] = {
        {doc, folder + "/b.pdf", halvex::ReasonText(Why::FolderForGhostscript, folder + "/")},
        {odd, out + "/c.pdf", halvex::ReasonText(Why::NameForOffice, odd)},
    };
    for (const auto &c : cases) {
        ConversionRequest r;
        r.source = c.source;
        r.target = c.target;
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.reason, c.reason);
    }
    EXPECT_TRUE(Listing(folder).empty());
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"a-1.tmp", "a.pdf", "a.tmp"}));
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(NamesTest, LongNamesAreWrittenAsChosen) {
    std::string doc = MakeDocument(root(), "long", "odt");
    ASSERT_FALSE(doc.empty());
    const std::string out = root() + "/long";
    ASSERT_TRUE(tessary::make_dirs(out));
    // Names up to the longest a folder takes are written exactly; the work files of the run
    // then have short names of their own.
    for (size_t length : {215, 250, 255}) {
        std::string name = std::string(length - 4, 'n') + ".pdf";
        ConversionRequest r;
        r.source = doc;
        r.target = out + "/" + name;
        auto result = halvex::RunConversion(r);
        ASSERT_EQ(result.outcome, Outcome::Done) << length << ": " << result.reason;
        ExpectConverted(out + "/" + name, "Tessary converter sample");
        EXPECT_EQ(Listing(out), std::vector<std::string>{name}) << length;
        unlink((out + "/" + name).c_str());
    }
    // A longer one is refused before anything is done, with its reason.
    ConversionRequest r;
    r.source = doc;
    r.target = out + "/" + std::string(252, 'n') + ".pdf";
    auto result = halvex::RunConversion(r);
    EXPECT_EQ(result.outcome, Outcome::Invalid);
    EXPECT_EQ(result.message, halvex::ReasonText(Why::NameTooLong, r.target));
    EXPECT_TRUE(Listing(out).empty());
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

class ReasonsTest : public InstalledMachine {
  protected:
    void SetUp() override {
        InstalledMachine::SetUp();
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override {
        unsetenv("LC_ALL");
        InstalledMachine::TearDown();
    }
    halvex::ConversionResult Convert(const std::string &source) {
        ConversionRequest r;
        r.source = source;
        r.target = root() + "/r.pdf";
        return halvex::RunConversion(r);
    }
    // The record of running conversions of the machine TESSARY_MACHINE names.
    static std::string Record() {
        std::string path;
        tessary::machine_path("recovery/vexa-runs.txt", path);
        return testutil::fileexists(path) ? testutil::readfile(path) : "";
    }
};

TEST_F(ReasonsTest, EveryFailureSaysWhy) {
    using tessary::office::PrintFailure;
    using tessary::office::print_failure_text;
    // The wait for a job ends as soon as the print program has ended without one: the round
    // of an hour here would otherwise hold the test until its time limit.
    halvex::Timing().pollMs = 3600 * 1000;
    testutil::writefile(root() + "/a.ppt", "slides");
    testutil::writefile(root() + "/cut.ps", "%!PS-Adobe-3.0\n/x (%%EOF) def\nshowpage\n");
    struct Case {
        std::string command, reason;
    } cases[] = {
        {"/bin/sh -c \"exit 0\" \"%1\"", print_failure_text(PrintFailure::NoJob, false)},
        {"/bin/sh -c \"exit 4\" \"%1\"", print_failure_text(PrintFailure::PasswordProtected, false)},
        {"/bin/sh -c \"exit 5\" \"%1\"", print_failure_text(PrintFailure::Unreadable, false)},
        {"/bin/sh -c \"exit 1\" \"%1\"",
         std::string(print_failure_text(PrintFailure::NoJob, false)) + " (exit status 1)"},
        {"/no/such/program \"%1\"", halvex::ReasonText(Why::PrintNotStarted, root() + "/a.ppt")},
        // A job cut short: ps2write's prologue holds the marker inside a string.
        {"/bin/sh -c \"exec '" STANDIN_BINDIR "/spoolps' '" + root() + "/cut.ps'\" \"%1\"",
         halvex::ReasonText(Why::IncompletePostScript)},
    };
    for (const auto &c : cases) {
        Associate(".ppt", "printto", c.command);
        auto result = Convert(root() + "/a.ppt");
        EXPECT_EQ(result.outcome, Outcome::Failed) << c.command;
        EXPECT_EQ(result.reason, c.reason) << c.command;
        EXPECT_EQ(halvex::ResultText(result), std::string(halvex::kMsgFailed) + "\n" + c.reason);
        EXPECT_FALSE(testutil::fileexists(root() + "/r.pdf"));
    }
    // In a Korean session the reason is Korean.
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    Associate(".ppt", "printto", "/bin/sh -c \"exit 4\" \"%1\"");
    EXPECT_EQ(Convert(root() + "/a.ppt").reason, "암호로 보호된 문서입니다.");
}

TEST_F(ReasonsTest, AnOddFileInTheMachineRootFailsTheConversionWithItsName) {
    // A folder where the print lock belongs: nothing is printed unlocked (no job is left in the
    // spooler); a FIFO where the record belongs: the run does not begin. Each is named, the
    // user's printer stays, no work file is left.
    testutil::writefile(root() + "/a.ppt", "slides");
    Associate(".ppt", "printto", "/bin/sh -c \"exec '" STANDIN_BINDIR "/spoolps' '" + root() + "/a.ppt'\" \"%1\"");
    const std::string lock = native("locks/vexa-print.lock"), record = native("recovery/vexa-runs.txt");
    for (const std::string &odd : {lock, record}) {
        SCOPED_TRACE(odd);
        unlink(odd.c_str());
        if (odd == lock) {
            ASSERT_TRUE(tessary::make_dirs(odd));
        } else {
            ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
        }
        auto result = Convert(root() + "/a.ppt");
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(result.reason, halvex::ReasonText(Why::MachineFile, odd));
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
        EXPECT_FALSE(testutil::fileexists(root() + "/r.tmp"));
        std::vector<std::string> jobs;
        if (DIR *d = opendir(native("spooler/jobs").c_str())) {
            while (dirent *e = readdir(d))
                if (strstr(e->d_name, ".spl") || strstr(e->d_name, ".part")) jobs.push_back(e->d_name);
            closedir(d);
        }
        EXPECT_TRUE(jobs.empty()) << jobs[0];
        if (odd == lock) rmdir(odd.c_str());
        else unlink(odd.c_str());
    }
}

TEST_F(ReasonsTest, AFullDiskBesideThePdfIsNamed) {
    // The job is printed, but there is no room for it beside the PDF: a disk with less room
    // than the least that counts as full, and one with more, which the job still outgrows.
    std::string job = "%!PS-Adobe-3.0\n";
    while (job.size() < 200 * 1024)
        job += "% a long comment line that makes the job larger than the disk beside the PDF\n";
    testutil::writefile(root() + "/big.ps", job + "showpage\n%%EOF\n");
    testutil::writefile(root() + "/a.ppt", "slides");
    Associate(".ppt", "printto",
              "/bin/sh -c \"exec '" STANDIN_BINDIR "/spoolps' '" + root() + "/big.ps'\" \"%1\"");
    for (const char *size : {"64k", "192k"}) {
        std::string small = root() + "/small";
        machinetest::SmallDisk disk(small, size);
        if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
        testutil::writefile(small + "/r.pdf", "the earlier file");
        ConversionRequest r;
        r.source = root() + "/a.ppt";
        r.target = small + "/r.pdf";
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Failed) << size;
        EXPECT_EQ(result.reason, halvex::ReasonText(Why::NoRoomForJob, small + "/")) << size;
        EXPECT_EQ(testutil::readfile(small + "/r.pdf"), "the earlier file") << size;
        EXPECT_EQ(Listing(small), std::vector<std::string>{"r.pdf"}) << size;
        // The job does not stay in the machine's folder either.
        EXPECT_FALSE(testutil::fileexists(Native(halvex::MakeJobFilePath()))) << size;
    }
}

// A machine root of its own on a small disk, installed; TESSARY_MACHINE names it until the
// end of the test. Empty when no such disk can be mounted here.
class SmallMachine {
  public:
    SmallMachine(const std::string &dir, const char *size) : dir_(dir), disk_(dir, size) {
        if (!disk_.mounted()) return;
        auto r = testutil::run({SETUP_PROGRAM, "--resources", std::string(TESSARY_SOURCE_DIR) + "/converter/res",
                                "--bindir", STANDIN_BINDIR, "--pressgate", PRESSGATE_PROGRAM},
                               "", {"TESSARY_MACHINE=" + dir});
        if (r.status != 0) return;
        setenv("TESSARY_MACHINE", dir.c_str(), 1);
        ready_ = halvex::ReadConverterSettings() == 0;
    }
    bool ready() const { return ready_; }
    // Fills the disk up to the given room left.
    void LeaveRoom(long long bytes) {
        struct statvfs v;
        if (statvfs(dir_.c_str(), &v) != 0) return;
        long long fill = (long long)v.f_bavail * (long long)v.f_frsize - bytes;
        if (fill > 0) testutil::writefile(dir_ + "/filler", std::string((size_t)fill, 'x'));
    }

  private:
    std::string dir_;
    machinetest::SmallDisk disk_;
    bool ready_ = false;
};

TEST_F(ReasonsTest, AFullOrReadOnlyMachineRootIsNamedBeforeAnythingChanges) {
    std::string doc = MakeDocument(root(), "d", "odt");
    ASSERT_FALSE(doc.empty());
    std::string machine = root() + "/small-machine";
    SmallMachine small(machine, "16m");
    if (!small.ready()) GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    WriteProfileStringA("windows", "device", "Office Laser,winspool,LPT1:");
    std::string before = Record();
    for (long long room : {8 * 1024LL, 200 * 1024LL}) {
        small.LeaveRoom(room);
        ConversionRequest r;
        r.source = doc;
        r.target = root() + "/r.pdf";
        auto result = halvex::RunConversion(r);
        EXPECT_EQ(result.outcome, Outcome::Invalid) << room;
        EXPECT_EQ(result.message, halvex::ReasonText(Why::MachineRootFull, machine)) << room;
        EXPECT_FALSE(testutil::fileexists(root() + "/r.pdf"));
        // Nothing was changed: the user's printer, the hand-off record, the record of runs.
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:") << room;
        EXPECT_NE(AskName(), 0u) << room;
        EXPECT_EQ(Record(), before) << room;
        unlink((machine + "/filler").c_str());
    }
    // A disk that fills while the print program runs (as LibreOffice fills it): the failure is
    // the full disk's, and everything is put back all the same.
    small.LeaveRoom(halvex::kMachineRootRoom + 1024 * 1024);
    std::string filled = machine + "/drive_c/Windows/Temp/filled";
    Associate(".ppt", "printto",
              "/bin/sh -c \"head -c 2000000 /dev/zero > '" + filled + "'; exit 5\" \"%1\"");
    testutil::writefile(root() + "/a.ppt", "slides");
    auto filling = Convert(root() + "/a.ppt");
    EXPECT_EQ(filling.outcome, Outcome::Failed);
    EXPECT_EQ(filling.reason, halvex::ReasonText(Why::MachineRootFull, machine));
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    EXPECT_EQ(AskName(), 1u);
    EXPECT_EQ(Record(), before);
    unlink(filled.c_str());
    unlink((machine + "/filler").c_str());
    ASSERT_EQ(testutil::run({"mount", "-o", "remount,ro", machine}).status, 0);
    ConversionRequest r;
    r.source = doc;
    r.target = root() + "/r.pdf";
    auto result = halvex::RunConversion(r);
    EXPECT_EQ(result.outcome, Outcome::Invalid);
    EXPECT_EQ(result.message, halvex::ReasonText(Why::MachineRootReadOnly, machine));
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(ReasonsTest, LaterStepsSayWhyToo) {
    std::string doc = MakeDocument(root(), "d", "odt");
    ASSERT_FALSE(doc.empty());
    testutil::writefile(root() + "/broken.docx", "PK\x03\x04 not really a package");
    testutil::writefile(root() + "/broken.doc", "{\\rtf1 not closed");
    // LibreOffice cannot read these: through a print program and through automation.
    for (const char *f : {"broken.docx", "broken.doc"}) {
        auto result = Convert(root() + "/" + f);
        EXPECT_EQ(result.outcome, Outcome::Failed) << f;
        EXPECT_FALSE(result.reason.empty()) << f;
    }
    // The stamp picture is gone.
    std::string mark = Native(halvex::GSLibPath + "\\mark.gif");
    ASSERT_EQ(unlink(mark.c_str()), 0);
    auto result = Convert(doc);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.reason, halvex::ReasonText(Why::StampImage, halvex::GSLibPath + "\\mark.gif"));
    // A success has none.
    testutil::writefile(mark, testutil::readfile(std::string(TESSARY_SOURCE_DIR) + "/converter/res/mark.gif"));
    result = Convert(doc);
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(halvex::ResultText(result), halvex::kMsgDone);
}

} // namespace
