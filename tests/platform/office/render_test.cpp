#include "machine_fixture.h"

#include "containers.h"
#include "office/render.h"
#include "office_documents.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

using machinetest::MachineTest;
using tessary::office::Kind;
using tessary::office::PrintFailure;

namespace {

class RenderTest : public MachineTest {};

// BIFF records and the first bytes of the old binary formats.
std::string record(uint16_t type, const std::string &data) {
    std::string r(4, '\0');
    containers::put16(r, 0, type);
    containers::put16(r, 2, (uint32_t)data.size());
    return r + data;
}
std::string words(std::initializer_list<uint32_t> values) {
    std::string s(values.size() * 2, '\0');
    size_t at = 0;
    for (uint32_t v : values) containers::put16(s, at, v), at += 2;
    return s;
}
std::string padded(std::string s, size_t n = 64) {
    s.resize(std::max(s.size(), n), '\0');
    return s;
}

TEST_F(RenderTest, OnlyDocumentsReachLibreOffice) {
    using containers::compound;
    using containers::zip;
    const PrintFailure none = PrintFailure::None, refused = PrintFailure::NotDocument,
                       locked = PrintFailure::PasswordProtected;
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 14);
    // Word's FIB: the identifier, the version and the flags whose bit 8 is fEncrypted.
    auto fib = [](uint32_t ident, uint32_t flags) {
        return padded(words({ident, ident == 0xA59B ? 0x21u : ident == 0xA5DB ? 0x2Du : 0xC1u, 0, 0x409, 0, flags}));
    };
    const std::string workbook = record(0x0809, words({0x600, 0x10, 0, 0, 0, 0, 0, 0})) + record(0x0042, words({1252}));
    const std::string filepass = record(0x002F, padded(words({1, 1}), 54));
    const std::string manifest =
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>";
    const std::string encrypted_entry =
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">"
        "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/></manifest:file-entry>";
    const std::string biff2 = record(0x0009, words({2, 0x10})), biff3 = record(0x0209, words({0, 0x10, 0})),
                      biff4 = record(0x0409, words({0, 0x10, 0}));
    struct {
        const char *what;
        std::string data;
        Kind kind;
        PrintFailure expected;
    } cases[] = {
        {"compound file", ole, Kind::Text, none},
        {"compound file", ole, Kind::Spreadsheet, none},
        {"Word 97", compound({{"WordDocument", fib(0xA5EC, 0)}}), Kind::Text, none},
        {"Word 97, encrypted", compound({{"1Table", "x"}, {"WordDocument", fib(0xA5EC, 0x0100)}}), Kind::Text, locked},
        {"Word 97, encrypted, in the mini stream", compound({{"WordDocument", fib(0xA5EC, 0x0300)}}, true), Kind::Any,
         locked},
        {"Office Open XML with a password",
         compound({{"EncryptionInfo", words({4, 4, 0x40})}, {"EncryptedPackage", "data"}}), Kind::Spreadsheet, locked},
        {"Excel 97", compound({{"Workbook", workbook}}), Kind::Spreadsheet, none},
        {"Excel 97, encrypted", compound({{"Workbook", record(0x0809, words({0x600, 0x10})) + filepass}}, true),
         Kind::Spreadsheet, locked},
        {"Excel 5, encrypted", compound({{"Book", record(0x0809, words({0x500, 0x10})) + filepass}}), Kind::Any, locked},
        {"PowerPoint 97", compound({{"PowerPoint Document", "slides"}, {"Current User", padded(words({0, 0xFF6, 20, 0, 20, 0, 0xC05F, 0xE391}), 20)}}),
         Kind::Any, none},
        {"PowerPoint 97, encrypted",
         compound({{"PowerPoint Document", "slides"}, {"Current User", padded(words({0, 0xFF6, 20, 0, 20, 0, 0xC4DF, 0xF3D1}), 20)}}),
         Kind::Any, locked},
        {"PowerPoint 97, encrypted summary", compound({{"PowerPoint Document", "x"}, {"EncryptedSummary", "x"}}),
         Kind::Any, locked},
        {"HWP 5", compound({{"FileHeader", padded("HWP Document File", 36) + words({0, 0})}}), Kind::Any, none},
        {"HWP 5, encrypted", compound({{"FileHeader", padded("HWP Document File", 36) + words({2, 0})}}), Kind::Any, locked},
        {"compound file, damaged after its signature", padded(ole, 600), Kind::Text, none},
        {"OpenDocument", zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"META-INF/manifest.xml", manifest + "</manifest:manifest>"}}),
         Kind::Text, none},
        {"OpenDocument, encrypted",
         zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
              {"META-INF/manifest.xml", manifest + encrypted_entry + "</manifest:manifest>"}}),
         Kind::Spreadsheet, locked},
        {"OpenDocument, encrypted, stored", zip({{"META-INF/manifest.xml", encrypted_entry}}, true), Kind::Any, locked},
        {"package cut short", zip({{"META-INF/manifest.xml", encrypted_entry}}).substr(0, 40), Kind::Any, none},
        {"Excel 2", biff2 + record(0x000A, ""), Kind::Spreadsheet, none},
        {"Excel 3", biff3, Kind::Spreadsheet, none},
        {"Excel 4", biff4, Kind::Any, none},
        {"Excel 4, encrypted", biff4 + filepass, Kind::Spreadsheet, locked},
        {"Excel 4 is no text document", biff4, Kind::Text, refused},
        {"Word for Windows 1", fib(0xA59B, 0), Kind::Text, none},
        {"Word for Windows 2", fib(0xA5DB, 0), Kind::Any, none},
        {"Word for Windows 2, encrypted", fib(0xA5DB, 0x0100), Kind::Text, locked},
        {"Word for Windows 2 is no workbook", fib(0xA5DB, 0), Kind::Spreadsheet, refused},
        {"Write", padded(std::string("\x31\xBE\x00\x00\x00\xAB", 6), 128), Kind::Text, none},
        {"Word for DOS", padded(std::string("\x32\xBE\x00\x00\x00\xAB", 6), 128), Kind::Text, none},
        {"Word for Macintosh 5", padded(std::string("\xFE\x37\x00\x23", 4)), Kind::Text, none},
        {"WordPerfect", padded(std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x00\x01", 12)), Kind::Text, none},
        {"WordPerfect, encrypted", padded(std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x00\x01\x34\x12", 14)),
         Kind::Text, locked},
        {"RTF", "{\\rtf1\\ansi text}", Kind::Text, none},
        {"RTF is no workbook", "{\\rtf1\\ansi text}", Kind::Spreadsheet, refused},
        {"flat XML", "\xEF\xBB\xBF  <?xml version=\"1.0\"?><w:document/>", Kind::Text, none},
        {"web page", "<HTML><body>table</body></HTML>", Kind::Spreadsheet, none},
        {"web page", "<!DOCTYPE html><html></html>", Kind::Text, none},
        {"HWP 3", "HWP Document File V3.00", Kind::Any, none},
        {"HWP 3 through Word", "HWP Document File V3.00", Kind::Text, refused},
        {"plain text", "just some words, not a document", Kind::Any, refused},
        {"plain text in a workbook", "1,2,3\n4,5,6\n", Kind::Spreadsheet, refused},
        {"PDF", "%PDF-1.4", Kind::Any, refused},
        {"short", "PK", Kind::Any, refused},
        {"BOF of a bad length", record(0x0409, words({0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0})), Kind::Spreadsheet, refused},
        {"junk", std::string("\x09\x00\x04\x00\x02\x00\x99\x00", 8), Kind::Spreadsheet, refused},
    };
    // An encrypted document goes to LibreOffice like any other (it opens some of them itself);
    // that its parts say it is encrypted is asked only when LibreOffice has failed.
    for (const auto &c : cases) {
        testutil::writefile(native("f"), c.data);
        std::string why;
        EXPECT_EQ(tessary::office::examine_document(native("f"), c.kind, why), c.expected == locked ? none : c.expected)
            << c.what;
        EXPECT_EQ(why.empty(), c.expected == none || c.expected == locked) << c.what;
        EXPECT_EQ(tessary::office::password_protected(native("f")), c.expected == locked) << c.what;
    }
    std::string why;
    EXPECT_EQ(tessary::office::examine_document(native("missing"), Kind::Any, why), PrintFailure::Other);
    EXPECT_EQ(why, "the file does not exist");
    testutil::writefile(native("empty"), "");
    EXPECT_EQ(tessary::office::examine_document(native("empty"), Kind::Any, why), PrintFailure::Other);
    // A pipe is refused without reading from it, so no reader waits for a writer.
    ASSERT_EQ(mkfifo(native("pipe").c_str(), 0600), 0);
    EXPECT_EQ(tessary::office::examine_document(native("pipe"), Kind::Any, why), PrintFailure::Other);
    EXPECT_EQ(why, "it is not a file");
}

TEST_F(RenderTest, DamagedContainersEndCleanly) {
    // Compound files whose tables point anywhere, loop or claim huge sizes, and packages whose
    // directory does the same, end with an answer (and without reading the whole disk).
    std::string base = containers::compound({{"WordDocument", std::string(5000, 'w')}, {"Workbook", "x"}}, true);
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string data = base;
        for (int k = 0; k < 12; ++k) {
            size_t at = 8 + random() % std::min<size_t>(data.size() - 8, round % 2 ? 1536 : data.size());
            data[at] = (char)random();
        }
        testutil::writefile(native("f"), data);
        std::string why;
        EXPECT_EQ(tessary::office::examine_document(native("f"), Kind::Any, why), PrintFailure::None) << round;
        tessary::office::password_protected(native("f"));
    }
    std::string package = containers::zip({{"META-INF/manifest.xml", std::string(100000, 'm')}});
    for (int round = 0; round < 200; ++round) {
        std::string data = package;
        for (int k = 0; k < 6; ++k) data[data.size() - 1 - random() % 80] = (char)random();
        testutil::writefile(native("f"), data);
        std::string why;
        EXPECT_EQ(tessary::office::examine_document(native("f"), Kind::Any, why), PrintFailure::None) << round;
        tessary::office::password_protected(native("f"));
    }
}

TEST_F(RenderTest, EndOfJobMarker) {
    struct {
        std::string text;
        bool ends;
    } cases[] = {
        {"%!PS\n%%EOF\n", true},
        {"%!PS\n%%EOF", true},
        {"%!PS\n%%EOF\r\n \n", true},
        {"%!PS\n%%EOF\nshowpage\n", false},
        {"%%EO", false},
        {"", false},
        {std::string(100000, 'x') + "%%EOF\n", true},
    };
    for (const auto &c : cases) {
        testutil::writefile(native("job.ps"), c.text);
        EXPECT_EQ(tessary::office::ends_with_eof_marker(native("job.ps")), c.ends)
            << c.text.substr(0, 40);
    }
    EXPECT_FALSE(tessary::office::ends_with_eof_marker(native("missing.ps")));
}

TEST_F(RenderTest, WorkFoldersGoWithTheirOwner) {
    std::string path;
    {
        tessary::office::WorkFolder work;
        ASSERT_TRUE(work.ok());
        path = work.path();
        ASSERT_TRUE(tessary::make_dirs(path + "/profile/user/deep"));
        testutil::writefile(path + "/profile/user/deep/file", "x");
        EXPECT_EQ(path.rfind(native("drive_c/Windows/Temp/tessary-office-"), 0), 0u) << path;
    }
    EXPECT_FALSE(testutil::fileexists(path));
}

TEST_F(RenderTest, FailingGhostscriptLeavesNoPartialFile) {
    // Stand-ins for gs first on PATH: one writes half a job and hangs, one ends "successfully"
    // with a job that lacks its end, one fails. None may leave the target or a partial file.
    std::string bin = native("bin");
    ASSERT_TRUE(tessary::make_dirs(bin));
    const std::string write_half =
        "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
        "printf '%%!PS-Adobe-3.0\\n%% half' > \"$out\"\n";
    struct {
        const char *name, *tail, *why;
        PrintFailure kind;
    } cases[] = {
        {"hangs", "sleep 60\n", "did not finish in time", PrintFailure::TimedOut},
        {"no end", "exit 0\n", "could not make PostScript", PrintFailure::Other},
        {"fails", "echo broken >&2; exit 1\n", "broken", PrintFailure::Other},
    };
    std::string old = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old).c_str(), 1);
    setenv("TESSARY_OFFICE_TIMEOUT_MS", "500", 1);
    testutil::writefile(native("in.pdf"), "%PDF-1.4\n");
    ASSERT_TRUE(tessary::make_dirs(native("out")));
    for (const auto &c : cases) {
        testutil::writefile(bin + "/gs", "#!/bin/sh\n" + write_half + c.tail);
        ASSERT_EQ(chmod((bin + "/gs").c_str(), 0755), 0);
        tessary::office::Failure failure;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(tessary::office::pdf_to_postscript(native("in.pdf"), native("out/job.ps"), failure))
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_NE(failure.detail.find(c.why), std::string::npos) << c.name << ": " << failure.detail;
        EXPECT_EQ(failure.kind, c.kind) << c.name;
        int left = 0;
        if (DIR *d = opendir(native("out").c_str())) {
            while (dirent *e = readdir(d)) left += e->d_name[0] != '.';
            closedir(d);
        }
        EXPECT_EQ(left, 0) << c.name;
    }
    unsetenv("TESSARY_OFFICE_TIMEOUT_MS");
    setenv("PATH", old.c_str(), 1);
}

TEST_F(RenderTest, APasswordIsTheReasonOnlyOnceLibreOfficeHasFailed) {
    // Office Open XML documents encrypted with the password that Excel and LibreOffice try
    // first open without one, so they convert; one with a password of its own, and the other
    // documents whose parts say they are encrypted, fail as password-protected once
    // LibreOffice has failed on them. (encrypted/make_encrypted.py made the first three.)
    std::string soffice = tessary::office::find_soffice();
    if (soffice.empty()) GTEST_SKIP() << "needs LibreOffice";
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    const std::string here = TESSARY_SOURCE_DIR "/tests/platform/office/encrypted/";
    const PrintFailure none = PrintFailure::None, locked = PrintFailure::PasswordProtected;
    struct {
        std::string source;
        PrintFailure expected;
    } cases[] = {
        {here + "default-password.docx", none},
        {here + "default-password.xlsx", none},
        {here + "password-secret.docx", locked},
        {docs + "/locked.odt", locked},
        {docs + "/locked.xls", locked},
        {docs + "/damaged.docx", PrintFailure::Unreadable},
    };
    for (const auto &c : cases) {
        tessary::office::WorkFolder work;
        tessary::office::Failure failure;
        std::string pdf;
        bool ok = tessary::office::document_to_pdf(soffice, c.source, work, pdf, failure);
        EXPECT_EQ(ok, c.expected == none) << c.source << ": " << failure.detail;
        EXPECT_EQ(failure.kind, c.expected) << c.source << ": " << failure.detail;
        if (ok) {
            auto text = testutil::run({"pdftotext", pdf, "-"});
            EXPECT_NE(text.out.find("Tessary default password 기본 암호"), std::string::npos) << c.source << ": " << text.out;
        } else if (c.expected == locked) {
            EXPECT_EQ(failure.detail, "the document is password-protected") << c.source;
        }
    }
}

} // namespace
