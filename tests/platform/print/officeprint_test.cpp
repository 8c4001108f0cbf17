#include "office_documents.h"
#include "print_fixture.h"

#include "com/associations.h"
#include "com/oleauto.h"
#include "office/containers.h"
#include "office/render.h"
#include "process/process.h"
#include "shell/shellapi.h"
#include "win/file.h"
#include "win/profile.h"
#include "win/winerror.h"

#include <dirent.h>

using printtest::PrinterTest;

namespace {

// The virtual printer installed, the default associations written, the virtual printer made
// the default and the hand-off record asking for C:\Windows\temp.ps, as the converter does
// before it prints.
class OfficePrintTest : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        docs_ = officetest::documents();
        ASSERT_FALSE(docs_.empty());
        ASSERT_EQ(tessary::office::write_default_associations(TESSARY_PRINT_BIN), 0u);
        ASSERT_TRUE(WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:"));
        write_record(0, "C:\\Windows\\temp.ps");
    }
    std::string job() const { return native("drive_c/Windows/temp.ps"); }
    // The job file holds a whole PostScript job that shows the reference document.
    void expect_job_showing(const std::string &reference) {
        ASSERT_TRUE(testutil::fileexists(job()));
        EXPECT_TRUE(tessary::office::ends_with_eof_marker(job()));
        std::string pdf = native("back.pdf");
        ASSERT_TRUE(officetest::postscript_to_pdf(job(), pdf));
        EXPECT_LT(officetest::ink_difference(pdf, docs_ + "/" + reference), 0.2);
    }
    void expect_nothing_left() {
        EXPECT_FALSE(testutil::fileexists(job()));
        EXPECT_TRUE(spooled(".part").empty());
        EXPECT_TRUE(spooled(".spl").empty());
        int work = 0;
        if (DIR *d = opendir(native("drive_c/Windows/Temp").c_str())) {
            while (dirent *e = readdir(d)) work += strncmp(e->d_name, "tessary-office-", 15) == 0;
            closedir(d);
        }
        EXPECT_EQ(work, 0);
    }
    std::string docs_;
};

TEST_F(OfficePrintTest, PrinttoVerbOnAPresentation) {
    // The converter's printto call: parameters naming the printer, driver and port; show mode
    // 5; flags 0x240 (process handle, environment strings).
    std::string ppt = native("drive_c/my slides.ppt");
    testutil::writefile(ppt, testutil::readfile(docs_ + "/slides.ppt"));
    // The default printer is not the one named: printto must use the parameters.
    ASSERT_TRUE(WriteProfileStringA("windows", "device", "Nobody,winspool,LPT1:"));
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = 0x240;
    info.lpVerb = "printto";
    info.lpFile = "C:\\my slides.ppt";
    info.lpParameters = "\"Tessary Vexa\" \"Tessary Vexa\" \"QVL:\"";
    info.nShow = 5;
    ASSERT_TRUE(ShellExecuteExA(&info)) << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 120000), (DWORD)WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hProcess);
    expect_job_showing("slides.pdf");
}

TEST_F(OfficePrintTest, PrintVerbAndHwpViewerUseTheDefaultPrinter) {
    // The shell's print verb as the converter's HWP shell path calls it: the document also as
    // the parameter text, show mode 5, flags 0x240.
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = 0x240;
    info.lpVerb = "print";
    std::string docx = docs_ + "/text.docx";
    info.lpFile = docx.c_str();
    info.lpParameters = docx.c_str();
    info.nShow = 5;
    ASSERT_TRUE(ShellExecuteExA(&info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    expect_job_showing("text.pdf");
    ASSERT_EQ(unlink(job().c_str()), 0);

    // A name that is not UTF-8, which LibreOffice cannot load by its own name, prints too.
    std::string odd = native("drive_c/odd\xFF name.docx");
    testutil::writefile(odd, testutil::readfile(docx));
    info.lpFile = odd.c_str();
    info.lpParameters = odd.c_str();
    ASSERT_TRUE(ShellExecuteExA(&info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    expect_job_showing("text.pdf");
    ASSERT_EQ(unlink(job().c_str()), 0);

    // The HWP viewer stand-in, from its registered location, run as the converter runs it:
    // "\"%s\" /pt \"%s\"". LibreOffice reads a document by its content, whatever its name.
    char viewer[512];
    DWORD size = sizeof viewer, type = 0;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExA(key, "HwpvwPath", nullptr, &type, (LPBYTE)viewer, &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::string hwp = native("drive_c/\xED\x95\x9C\xEA\xB8\x80 \xEB\xAC\xB8\xEC\x84\x9C.hwp");
    testutil::writefile(hwp, testutil::readfile(docx));
    std::string line = std::string("\"") + viewer + "\" /pt \"C:\\\xED\x95\x9C\xEA\xB8\x80 " +
                       "\xEB\xAC\xB8\xEC\x84\x9C.hwp\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwXCountChars = 80;
    si.dwYCountChars = 25;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USECOUNTCHARS | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi))
        << viewer << " " << GetLastError();
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    expect_job_showing("text.pdf");
}

TEST_F(OfficePrintTest, WordPrintOutWithoutAFileUsesTheDefaultPrinter) {
    CoInitialize(nullptr);
    CLSID clsid;
    IDispatch *app = nullptr, *docs = nullptr, *doc = nullptr;
    ASSERT_EQ(CLSIDFromProgID(L"Word.Application", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, (void **)&app), S_OK);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    ASSERT_EQ(app->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    docs = result.pdispVal;
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = tessary::bstr_from_utf8(docs_ + "/text.odt");
    DISPPARAMS one = {&name, nullptr, 1, 0};
    VariantInit(&result);
    ASSERT_EQ(docs->Invoke(15, IID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr), S_OK);
    doc = result.pdispVal;
    EXPECT_EQ(doc->Invoke(444, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    VariantClear(&name);
    doc->Release();
    docs->Release();
    app->Release();
    CoUninitialize();
    expect_job_showing("text.pdf");
}

TEST_F(OfficePrintTest, WhatCannotBePrintedFailsCleanly) {
    const std::string officeprint = std::string(TESSARY_PRINT_BIN) + "/officeprint";
    const std::string hwpview = std::string(TESSARY_PRINT_BIN) + "/HwpView";
    // A crafted compound file whose tables point past its end: a failure, not an abort.
    testutil::writefile(native("past-its-end.doc"), containers::compound_past_its_end());
    struct {
        std::vector<std::string> argv;
        int status;
        const char *err;
    } cases[] = {
        {{officeprint, docs_ + "/damaged.docx"}, 5, "could not read"},
        {{officeprint, docs_ + "/locked.odt"}, 4, "password-protected"},
        {{officeprint, docs_ + "/plain.doc"}, 3, "not a document"},
        {{officeprint, native("past-its-end.doc")}, 5, "could not read"},
        {{hwpview, "/pt", native("past-its-end.doc")}, 5, "could not read"},
        {{officeprint, native("missing.doc")}, 1, "does not exist"},
        {{officeprint, docs_ + "/text.docx", "No Such Printer"}, 1, "no printer named"},
        {{officeprint}, 2, "usage"},
        {{hwpview, "/pt", docs_ + "/plain.doc"}, 3, "HwpView:"},
        {{hwpview, "/p", docs_ + "/text.docx"}, 2, "usage"},
        {{hwpview, docs_ + "/text.docx"}, 2, "usage"},
    };
    for (const auto &c : cases) {
        auto r = testutil::run(c.argv);
        EXPECT_EQ(r.status, c.status) << c.argv.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        expect_nothing_left();
    }
}

} // namespace
