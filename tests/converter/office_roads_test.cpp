// The program Tessary_Vexa, headless on an installed machine, on documents whose pages use
// transparency and on old formats that LibreOffice reads: the PDF keeps the text as text on
// every page, its words can be found and copied as in LibreOffice's own PDF of the document,
// and it looks like that PDF; the old formats convert, and so do documents encrypted with the
// password that Excel and LibreOffice try first.
#include "conversion_fixture.h"
#include "documents.h"
#include "office/failure.h"
#include "office_documents.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace convertertest;

class OfficeRoadsTest : public InstalledMachine {
  protected:
    // With passwords, the PDF is encrypted with the user password "user" and the owner
    // password "owner", printing and copying allowed.
    testutil::RunResult Convert(const std::string &source, const std::string &target, bool passwords = false) {
        std::string path = root() + "/script.txt";
        testutil::writefile(path, "click 1003\nfile " + source + "\nclick 1004\nfile " + target + "\n" +
                                      (passwords ? "set 1027 user\nset 1028 owner\nclick 1029\nclick 1031\n" : "") +
                                      "click 1014\nanswer OK\nclose\n");
        // Bounded, so that a conversion that hangs fails the test instead of stopping it.
        return testutil::run({"timeout", "-k", "10", "400", VEXA_PROGRAM}, "",
                             {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless", "TESSARY_UI_SCRIPT=" + path,
                              "LC_ALL=C.UTF-8"});
    }
    // LibreOffice's own PDF of a document.
    std::string Reference(const std::string &source) {
        std::string out = root() + "/reference";
        testutil::run({"soffice", "-env:UserInstallation=file://" + root() + "/lo", "--headless", "--convert-to", "pdf",
                       "--outdir", out, source});
        std::string name = source.substr(source.find_last_of('/') + 1);
        return out + "/" + name.substr(0, name.find_last_of('.')) + ".pdf";
    }
};

int Pages(const std::string &pdf) {
    return std::atoi(testutil::run({"qpdf", "--show-npages", pdf}).out.c_str());
}

const char kDone[] = "변환이 성공적으로 완료되었습니다.";

// The words pdftotext finds in a PDF (opened with the owner password, when given), counted.
std::map<std::string, int> Words(const std::string &pdf, const std::string &owner = "") {
    std::vector<std::string> argv = {"pdftotext"};
    if (!owner.empty()) argv.insert(argv.end(), {"-opw", owner});
    argv.insert(argv.end(), {pdf, "-"});
    std::istringstream in(testutil::run(argv).out);
    std::map<std::string, int> words;
    for (std::string w; in >> w;) ++words[w];
    return words;
}

// The words of theirs that ours lacks ("" when it has them all).
std::string Missing(const std::map<std::string, int> &theirs, const std::map<std::string, int> &ours) {
    std::string missing;
    for (const auto &[word, n] : theirs) {
        auto it = ours.find(word);
        if (it == ours.end() || it->second < n) missing += " " + word;
    }
    return missing;
}

class TransparentDocument : public OfficeRoadsTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(TransparentDocument, KeepsItsTextAndLook) {
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    std::string source = root() + "/" + GetParam(), target = root() + "/out.pdf";
    testutil::writefile(source, testutil::readfile(docs + "/" + GetParam()));
    auto r = Convert(source, target);
    ASSERT_NE(r.err.find("변환이 성공적으로 완료되었습니다."), std::string::npos) << r.err;
    std::string reference = Reference(source);
    int pages = Pages(reference);
    ASSERT_GT(pages, 0);
    ASSERT_EQ(Pages(target), pages);
    EXPECT_EQ(Missing(Words(reference), Words(target)), "");
    for (int p = 1; p <= pages; ++p) {
        std::set<std::string> theirs = officetest::page_fonts(reference, p), ours = officetest::page_fonts(target, p);
        EXPECT_FALSE(ours.empty()) << "page " << p << " has no text left";
        for (auto &f : ours) EXPECT_TRUE(theirs.count(f)) << "page " << p << ": " << f;
        // The pages look alike but for the stamp in the lower right corner.
        testutil::Image a = testutil::renderpage(reference, p, 50), b = testutil::renderpage(target, p, 50);
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        long off = 0, all = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                if (x > a.width - 60 && y > a.height - 40) continue;
                ++all;
                off += !testutil::near(a.at(x, y), b.at(x, y), 48);
            }
        EXPECT_LT((double)off / (double)all, 0.02) << "page " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, TransparentDocument, ::testing::Values("shadow.docx", "theme.pptx", "theme.ppt"),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &ch : n) if (ch == '.') ch = '_';
                             return n;
                         });

TEST_F(OfficeRoadsTest, OldFormatsConvert) {
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    // Excel 3 through the Excel server, Word 2 through the Word server.
    for (const char *file : {"excel3.xls", "word2.doc"}) {
        std::string source = root() + "/" + file, target = root() + "/" + file + ".pdf";
        testutil::writefile(source, testutil::readfile(docs + "/" + file));
        auto r = Convert(source, target);
        EXPECT_NE(r.err.find("변환이 성공적으로 완료되었습니다."), std::string::npos) << file << ": " << r.err;
        EXPECT_EQ(Pages(target), 1) << file;
    }
}

// The processes of this user whose environment names the machine root: what a conversion on it
// started and left running.
std::vector<std::string> ProcessesOf(const std::string &root) {
    std::vector<std::string> found;
    const std::string mark = "TESSARY_MACHINE=" + root;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            if (atoi(e->d_name) <= 0 || atoi(e->d_name) == getpid()) continue;
            std::string env = testutil::readfile(std::string("/proc/") + e->d_name + "/environ");
            for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
                if (env.compare(at, mark.size() + 1, mark + '\0') == 0 ||
                    (env.compare(at, mark.size(), mark) == 0 && at + mark.size() == env.size()))
                    found.push_back(std::string(e->d_name) + " " +
                                    testutil::readfile(std::string("/proc/") + e->d_name + "/comm"));
                if (env.find('\0', at) == std::string::npos) break;
            }
        }
        closedir(d);
    }
    return found;
}

TEST_F(OfficeRoadsTest, ManyTransparentPagesThroughWordAndExcel) {
    // Eight transparent pages: their pictures are rendered in two runs at once, whose children
    // are recorded while they start. The conversion ends, keeps the text of every page and
    // leaves no process, work file, folder, lock or record entry behind.
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    ASSERT_TRUE(tessary::make_dirs(root() + "/out"));
    for (const char *file : {"pages.doc", "pages.xls"}) {
        SCOPED_TRACE(file);
        std::string source = root() + "/out/" + file, target = root() + "/out/result.pdf";
        testutil::writefile(source, testutil::readfile(docs + "/" + file));
        auto r = Convert(source, target);
        ASSERT_NE(r.err.find("변환이 성공적으로 완료되었습니다."), std::string::npos) << r.err;
        ASSERT_EQ(Pages(target), 8);
        for (int p = 1; p <= 8; ++p) EXPECT_FALSE(officetest::page_fonts(target, p).empty()) << "page " << p;
        auto left = testutil::run({"ls", "-A", root() + "/out"});
        EXPECT_EQ(left.out, std::string(file) + "\nresult.pdf\n");
        EXPECT_EQ(testutil::readfile(native("recovery/vexa-runs.txt")), "");
        auto temp = testutil::run({"ls", "-A", native("drive_c/Windows/Temp")});
        EXPECT_EQ(temp.out, "") << "left in C:\\Windows\\Temp";
        for (const char *lock : {"locks/vexa-print.lock", "locks/vexa-runs.lock"}) {
            int fd = open(native(lock).c_str(), O_RDWR);
            EXPECT_TRUE(fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) << lock << " is held";
            if (fd >= 0) close(fd);
        }
        EXPECT_EQ(ProcessesOf(root()), std::vector<std::string>());
        unlink(source.c_str());
        unlink(target.c_str());
    }
}

TEST_F(OfficeRoadsTest, TextCanBeFoundOnEveryRoad) {
    // Latin, Korean and both on one line, through the Word server (.doc, .rtf), the Excel server
    // (.xls), the shell's "print" (.docx, .xlsx, .pptx) and its "printto" (.ppt): the words of
    // LibreOffice's PDF are in the encrypted PDF, read with the owner password.
    const std::string line = "Tessary searchable 검색 “quoted” text — 한국어 문서 café affine";
    for (const char *ext : {"doc", "rtf", "xls", "docx", "xlsx", "pptx", "ppt"}) {
        std::string source = MakeDocument(root(), std::string("words-") + ext, ext, line);
        ASSERT_FALSE(source.empty()) << ext;
        std::string target = root() + "/words-" + ext + ".pdf";
        auto r = Convert(source, target, true);
        ASSERT_NE(r.err.find(kDone), std::string::npos) << ext << ": " << r.err;
        auto theirs = Words(Reference(source)), ours = Words(target, "owner");
        EXPECT_GE(theirs.size(), 8u) << ext;
        EXPECT_EQ(Missing(theirs, ours), "") << ext;
    }
}

TEST_F(OfficeRoadsTest, DocumentsThatOpenWithoutAPasswordConvert) {
    // Office Open XML documents encrypted with the password that Excel and LibreOffice try
    // first convert as LibreOffice opens them; one with a password of its own fails, and says
    // that it is password-protected.
    const std::string here = TESSARY_SOURCE_DIR "/tests/platform/office/encrypted/";
    for (const char *file : {"default-password.docx", "default-password.xlsx"}) {
        std::string source = root() + "/" + file, target = root() + "/" + file + ".pdf";
        testutil::writefile(source, testutil::readfile(here + file));
        auto r = Convert(source, target);
        ASSERT_NE(r.err.find(kDone), std::string::npos) << file << ": " << r.err;
        EXPECT_EQ(Missing({{"Tessary", 1}, {"default", 1}, {"password", 1}, {"기본", 1}, {"암호", 1}}, Words(target)), "")
            << file;
    }
    std::string source = root() + "/secret.docx", target = root() + "/secret.pdf";
    testutil::writefile(source, testutil::readfile(here + "password-secret.docx"));
    auto r = Convert(source, target);
    using tessary::office::PrintFailure;
    EXPECT_NE(r.err.find(tessary::office::print_failure_text(PrintFailure::PasswordProtected, false)), std::string::npos)
        << r.err;
    EXPECT_FALSE(testutil::fileexists(target));
}

} // namespace
