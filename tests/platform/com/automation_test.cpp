#include "machine_fixture.h"
#include "office_documents.h"

#include "com/associations.h"
#include "com/client.h"
#include "com/dispatch.h"
#include "com/oleauto.h"
#include "office/containers.h"
#include "office/render.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using machinetest::MachineTest;

namespace {

using tessary::com::MissingArg;
using tessary::com::RefArg;
using tessary::com::ShortArg;
using tessary::com::TextArg;

using tessary::office::PrintFailure;

struct Call {
    HRESULT hr;
    std::string error; // the exception's description
    WORD code = 0;     // and its code: the kind of failure
};

Call invoke(IDispatch *obj, DISPID id, WORD flags, std::vector<VARIANT> args,
            VARIANT *result = nullptr) {
    Call c;
    c.hr = tessary::com::InvokeInOrder(obj, id, flags, std::move(args), result, &c.error, &c.code);
    return c;
}

class AutomationTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        CoUninitialize();
        MachineTest::TearDown();
    }
    // Registers the classes with the given program as their server (the installation
    // registers LibreOffice's).
    void register_server(const std::string &program) {
        ASSERT_EQ(tessary::office::write_default_associations(TESSARY_PRINT_BIN), 0u);
        for (const char *clsid : {"{000209FF-0000-0000-C000-000000000046}",
                                  "{00024500-0000-0000-C000-000000000046}"}) {
            HKEY h;
            std::string key = std::string("CLSID\\") + clsid + "\\LocalServer32";
            ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExA(h, nullptr, 0, REG_SZ, (const BYTE *)program.c_str(),
                           (DWORD)program.size() + 1);
            RegCloseKey(h);
        }
    }
    IDispatch *create(const wchar_t *progid, HRESULT *hr_out = nullptr) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(progid, &clsid);
        IDispatch *app = nullptr;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, (void **)&app);
        if (hr_out) *hr_out = hr;
        return SUCCEEDED(hr) ? app : nullptr;
    }
    // The private work folders left in the machine's temporary folder.
    int work_folders() {
        int n = 0;
        if (DIR *d = opendir(native("drive_c/Windows/Temp").c_str())) {
            while (dirent *e = readdir(d)) n += strncmp(e->d_name, "tessary-office-", 15) == 0;
            closedir(d);
        }
        return n;
    }

    // Word as the converter drives it: Visible, Documents, Open (12 by reference), PrintOut
    // (18 by reference, OutputFileName 4th), Quit (3 by reference). Returns the first failure.
    Call print_with_word(IDispatch *app, const std::string &source, const std::string &out) {
        VARIANT vTrue = ShortArg(1), vFalse = ShortArg(0), vMissing = MissingArg(),
                vSource = TextArg(source), vOut = TextArg(out);
        Call c = invoke(app, 23, DISPATCH_PROPERTYPUT, {vFalse});
        VARIANT docs, doc;
        VariantInit(&docs);
        VariantInit(&doc);
        if (SUCCEEDED(c.hr)) c = invoke(app, 6, DISPATCH_PROPERTYGET, {}, &docs);
        if (SUCCEEDED(c.hr)) {
            std::vector<VARIANT> args = {RefArg(&vSource), RefArg(&vMissing), RefArg(&vFalse)};
            for (int i = 0; i < 8; ++i) args.push_back(RefArg(&vMissing));
            args.push_back(RefArg(&vTrue));
            c = invoke(docs.pdispVal, 15, DISPATCH_METHOD, args, &doc);
        }
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(doc.vt, VT_DISPATCH);
            std::vector<VARIANT> args = {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing),
                                         RefArg(&vOut)};
            for (int i = 0; i < 14; ++i) args.push_back(RefArg(&vMissing));
            c = invoke(doc.pdispVal, 444, DISPATCH_METHOD, args);
        }
        Call quit = invoke(app, 1105, DISPATCH_METHOD,
                           {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing)});
        EXPECT_EQ(quit.hr, S_OK);
        VariantClear(&doc);
        VariantClear(&docs);
        VariantClear(&vSource);
        VariantClear(&vOut);
        return c;
    }

    // Excel: Visible, Workbooks, Open (a string and 12 by value), PrintOut (8 by value,
    // PrToFileName 8th), Quit.
    Call print_with_excel(IDispatch *app, const std::string &source, const std::string &out) {
        VARIANT vTrue = ShortArg(1), vFalse = ShortArg(0), vMissing = MissingArg(),
                vOut = TextArg(out);
        Call c = invoke(app, 558, DISPATCH_PROPERTYPUT, {vFalse});
        VARIANT books, book;
        VariantInit(&books);
        VariantInit(&book);
        if (SUCCEEDED(c.hr)) c = invoke(app, 572, DISPATCH_PROPERTYGET, {}, &books);
        VARIANT name = TextArg(source);
        if (SUCCEEDED(c.hr))
            c = invoke(books.pdispVal, 682, DISPATCH_METHOD,
                       {name, vMissing, vTrue, vMissing, vMissing, vMissing, vTrue, vMissing,
                        vMissing, vFalse, vFalse, vMissing, vFalse},
                       &book);
        if (SUCCEEDED(c.hr))
            c = invoke(book.pdispVal, 1772, DISPATCH_METHOD,
                       {vMissing, vMissing, vMissing, vMissing, vMissing, vTrue, vMissing, vOut});
        EXPECT_EQ(invoke(app, 302, DISPATCH_METHOD, {}).hr, S_OK);
        VariantClear(&book);
        VariantClear(&books);
        VariantClear(&name);
        VariantClear(&vOut);
        return c;
    }
};

TEST(Variants, StringsGuidsAndCopies) {
    const std::string texts[] = {"", "plain", "\xED\x95\x9C\xEA\xB8\x80 \xEB\xAC\xB8\xEC\x84\x9C",
                                 "emoji \xF0\x9F\x98\x80", "C:\\path with\\blanks.doc"};
    for (const auto &t : texts) {
        BSTR b = tessary::bstr_from_utf8(t);
        EXPECT_EQ(tessary::utf8_from_bstr(b), t);
        VARIANT v, w;
        VariantInit(&v);
        VariantInit(&w);
        v.vt = VT_BSTR;
        v.bstrVal = b;
        ASSERT_EQ(VariantCopy(&w, &v), S_OK);
        EXPECT_NE(w.bstrVal, v.bstrVal);
        EXPECT_EQ(SysStringLen(w.bstrVal), SysStringLen(b));
        VariantClear(&v);
        VariantClear(&w);
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
    // Invalid UTF-8 becomes replacement characters, one a byte.
    BSTR bad = tessary::bstr_from_utf8("a\xFF\xC3");
    EXPECT_EQ(SysStringLen(bad), 3u);
    EXPECT_EQ(bad[1], (OLECHAR)0xFFFD);
    EXPECT_EQ(bad[2], (OLECHAR)0xFFFD);
    SysFreeString(bad);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);

    GUID g;
    ASSERT_TRUE(tessary::parse_guid("{000209FF-0000-0000-C000-000000000046}", g));
    EXPECT_EQ(tessary::guid_text(g), "{000209FF-0000-0000-C000-000000000046}");
    for (const char *bad_guid : {"", "000209FF-0000-0000-C000-000000000046",
                                 "{000209FF-0000-0000-C000-00000000004}",
                                 "{000209FF-0000-0000-C000+000000000046}",
                                 "{000209FG-0000-0000-C000-000000000046}"})
        EXPECT_FALSE(tessary::parse_guid(bad_guid, g)) << bad_guid;
}

TEST_F(AutomationTest, CreationFailsWithoutTheClasses) {
    HRESULT hr;
    // A fresh machine: nothing registered, as on a machine without Word or Excel.
    EXPECT_EQ(create(L"Word.Application", &hr), nullptr);
    EXPECT_EQ(hr, CO_E_CLASSSTRING);
    EXPECT_EQ(create(L"Excel.Application", &hr), nullptr);
    EXPECT_EQ(hr, CO_E_CLASSSTRING);
    // Registered, but the server program is gone.
    register_server("/nonexistent/soffice");
    EXPECT_EQ(create(L"Word.Application", &hr), nullptr);
    EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
    // A class that is not served here.
    CLSID other;
    ASSERT_TRUE(tessary::parse_guid("{12345678-0000-0000-C000-000000000046}", other));
    IDispatch *app = nullptr;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_ALL, IID_IDispatch, (void **)&app),
              REGDB_E_CLASSNOTREG);
    // Initialisation is counted; creation works once the class is registered.
    register_server("/bin/true");
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();
    app = create(L"Word.Application", &hr);
    ASSERT_NE(app, nullptr) << hr;
    void *unknown = nullptr;
    EXPECT_EQ(app->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(app->Release(), 1u);
    EXPECT_EQ(static_cast<IUnknown *>(unknown)->Release(), 0u);
}

TEST_F(AutomationTest, InstallationRegistersOnlyWhereLibreOfficeIs) {
    auto r = testutil::run({TESSARY_SHELLSETUP, TESSARY_PRINT_BIN}, "", {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    HRESULT hr;
    IDispatch *app = create(L"Word.Application", &hr);
    ASSERT_NE(app, nullptr) << std::hex << hr;
    app->Release();
    // Without LibreOffice on PATH the installation removes the classes again.
    r = testutil::run({TESSARY_SHELLSETUP, TESSARY_PRINT_BIN}, "", {"PATH=/nonexistent"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(create(L"Word.Application", &hr), nullptr);
    EXPECT_EQ(hr, CO_E_CLASSSTRING);
    EXPECT_EQ(testutil::run({TESSARY_SHELLSETUP}).status, 2);
}

TEST_F(AutomationTest, DispatchProtocol) {
    register_server("/bin/true"); // no document is opened here
    IDispatch *app = create(L"Word.Application");
    ASSERT_NE(app, nullptr);
    // Names to ids, case-insensitively; argument names are not known.
    struct {
        const wchar_t *name;
        HRESULT hr;
        DISPID id;
    } names[] = {{L"Visible", S_OK, 23}, {L"documents", S_OK, 6}, {L"QUIT", S_OK, 1105},
                 {L"Open", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
    for (const auto &n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 99;
        EXPECT_EQ(app->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), n.hr);
        EXPECT_EQ(id, n.id);
    }
    VARIANT vFalse = ShortArg(0), result;
    VariantInit(&result);
    struct {
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT hr;
    } calls[] = {
        {999, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {23, DISPATCH_PROPERTYPUT, {TextArg("x")}, DISP_E_TYPEMISMATCH},
        {23, DISPATCH_PROPERTYPUT, {vFalse, vFalse}, DISP_E_BADPARAMCOUNT},
        {6, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {1105, DISPATCH_METHOD, {vFalse, vFalse, vFalse, vFalse}, DISP_E_BADPARAMCOUNT},
        {23, DISPATCH_PROPERTYPUT, {vFalse}, S_OK},
    };
    for (auto &c : calls) {
        EXPECT_EQ(invoke(app, c.id, c.flags, c.args).hr, c.hr) << c.id;
        for (auto &v : c.args) VariantClear(&v);
    }
    ASSERT_EQ(invoke(app, 23, DISPATCH_PROPERTYGET, {}, &result).hr, S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    // A named argument other than a put's value, and a null reference.
    DISPID named = 3;
    VARIANT arg = ShortArg(1);
    DISPPARAMS params = {&arg, &named, 1, 1};
    EXPECT_EQ(app->Invoke(1105, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    VARIANT nullref;
    VariantInit(&nullref);
    nullref.vt = VT_BYREF | VT_VARIANT;
    params = {&nullref, nullptr, 1, 0};
    UINT bad = 9;
    EXPECT_EQ(app->Invoke(1105, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &bad),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bad, 0u);
    // Interfaces.
    void *p = nullptr;
    EXPECT_EQ(app->QueryInterface(IID_NULL, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(app->QueryInterface(IID_IUnknown, &p), S_OK);
    static_cast<IUnknown *>(p)->Release();
    // After Quit the work folder is gone and the collections refuse.
    EXPECT_EQ(work_folders(), 1);
    EXPECT_EQ(invoke(app, 1105, DISPATCH_METHOD, {}).hr, S_OK);
    EXPECT_EQ(work_folders(), 0);
    Call c = invoke(app, 6, DISPATCH_PROPERTYGET, {}, &result);
    EXPECT_EQ(c.hr, DISP_E_EXCEPTION);
    EXPECT_NE(c.error.find("quit"), std::string::npos);
    EXPECT_EQ(app->Release(), 0u);
}

// One document of each format, printed the way the converter prints it.
struct FormatCase {
    const char *file;
    bool excel;
    const char *reference;
};

class FormatTest : public AutomationTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, PrintsPostScriptShowingTheDocument) {
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    register_server(tessary::office::find_soffice());
    const FormatCase &c = GetParam();
    IDispatch *app = create(c.excel ? L"Excel.Application" : L"Word.Application");
    ASSERT_NE(app, nullptr);
    std::string source = docs + "/" + c.file, out = "C:\\out.tmp";
    Call r = c.excel ? print_with_excel(app, source, out) : print_with_word(app, source, out);
    EXPECT_EQ(r.hr, S_OK) << r.error;
    EXPECT_EQ(app->Release(), 0u);
    EXPECT_EQ(work_folders(), 0);

    std::string ps = native("drive_c/out.tmp"), text = testutil::readfile(ps);
    EXPECT_EQ(text.compare(0, 10, "%!PS-Adobe"), 0);
    EXPECT_TRUE(tessary::office::ends_with_eof_marker(ps));
    std::string pdf = native("back.pdf");
    ASSERT_TRUE(officetest::postscript_to_pdf(ps, pdf));
    EXPECT_LT(officetest::ink_difference(pdf, docs + "/" + c.reference), 0.2);
    // ... and does not look like the other kind of document.
    EXPECT_GT(officetest::ink_difference(pdf, docs + (c.excel ? "/text.pdf" : "/sheet.pdf")), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values(FormatCase{"text.doc", false, "text.pdf"},
                                           FormatCase{"text.docx", false, "text.pdf"},
                                           FormatCase{"text.rtf", false, "text.pdf"},
                                           FormatCase{"text.odt", false, "text.pdf"},
                                           FormatCase{"sheet.xls", true, "sheet.pdf"},
                                           FormatCase{"sheet.xlsx", true, "sheet.pdf"}),
                         [](const auto &info) {
                             std::string n = info.param.file;
                             for (char &ch : n) if (ch == '.') ch = '_';
                             return n;
                         });

TEST_F(AutomationTest, AwkwardNamesPrint) {
    // Blanks, Korean letters and a leading "-" in the folder and file names, given as
    // Windows paths.
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    register_server(tessary::office::find_soffice());
    const std::string dir = "drive_c/my docs \xED\x95\x9C\xEA\xB8\x80";
    ASSERT_TRUE(tessary::make_dirs(native(dir)));
    testutil::writefile(native(dir + "/-x \xEB\xAC\xB8\xEC\x84\x9C.docx"),
                        testutil::readfile(docs + "/text.docx"));
    IDispatch *app = create(L"Word.Application");
    ASSERT_NE(app, nullptr);
    Call r = print_with_word(app, "C:\\my docs \xED\x95\x9C\xEA\xB8\x80\\-x \xEB\xAC\xB8\xEC\x84\x9C.docx",
                             "C:\\my docs \xED\x95\x9C\xEA\xB8\x80\\-out 100%d.tmp");
    EXPECT_EQ(r.hr, S_OK) << r.error;
    app->Release();
    EXPECT_TRUE(tessary::office::ends_with_eof_marker(native(dir + "/-out 100%d.tmp")));
}

TEST_F(AutomationTest, TwoInstancesPrintAtOnce) {
    // Each server instance has its own LibreOffice profile, so two at once do not wait for or
    // disturb each other.
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    register_server(tessary::office::find_soffice());
    Call results[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            CoInitialize(nullptr);
            IDispatch *app = create(i ? L"Excel.Application" : L"Word.Application");
            if (app) {
                std::string out = "C:\\out" + std::to_string(i) + ".tmp";
                results[i] = i ? print_with_excel(app, docs + "/sheet.xlsx", out)
                               : print_with_word(app, docs + "/text.docx", out);
                app->Release();
            } else {
                results[i].hr = E_FAIL;
            }
            CoUninitialize();
        });
    for (auto &t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].hr, S_OK) << results[i].error;
        EXPECT_TRUE(tessary::office::ends_with_eof_marker(native("drive_c/out" + std::to_string(i) + ".tmp")));
    }
    EXPECT_EQ(work_folders(), 0);
}

TEST_F(AutomationTest, BadDocumentsFailCleanly) {
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    register_server(tessary::office::find_soffice());
    ASSERT_TRUE(tessary::make_dirs(native("drive_c/folder.doc")));
    testutil::writefile(native("past-its-end.doc"), containers::compound_past_its_end());
    struct {
        std::string source;
        bool excel;
        const char *why;
        PrintFailure kind;
    } cases[] = {
        {docs + "/damaged.docx", false, "could not read", PrintFailure::Unreadable},
        {native("past-its-end.doc"), false, "could not read", PrintFailure::Unreadable},
        {docs + "/locked.odt", false, "password-protected", PrintFailure::PasswordProtected},
        {docs + "/locked.doc", false, "password-protected", PrintFailure::PasswordProtected},
        {docs + "/locked.docx", false, "password-protected", PrintFailure::PasswordProtected},
        {docs + "/locked.xls", true, "password-protected", PrintFailure::PasswordProtected},
        {docs + "/plain.doc", false, "not a document", PrintFailure::NotDocument},
        {docs + "/text.rtf", true, "not a document", PrintFailure::NotDocument}, // no spreadsheet
        {"C:\\missing.doc", false, "does not exist", PrintFailure::Other},
        {"C:\\folder.doc", false, "not a file", PrintFailure::Other},
        {"Q:\\elsewhere.doc", false, "not a usable path", PrintFailure::Other},
    };
    for (const auto &c : cases) {
        IDispatch *app = create(c.excel ? L"Excel.Application" : L"Word.Application");
        ASSERT_NE(app, nullptr);
        Call r = c.excel ? print_with_excel(app, c.source, "C:\\out.tmp")
                         : print_with_word(app, c.source, "C:\\out.tmp");
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << c.source;
        EXPECT_NE(r.error.find(c.why), std::string::npos) << c.source << ": " << r.error;
        EXPECT_EQ(r.code, (WORD)c.kind) << c.source << ": " << r.error;
        app->Release();
        EXPECT_FALSE(testutil::fileexists(native("drive_c/out.tmp"))) << c.source;
        EXPECT_EQ(work_folders(), 0) << c.source;
    }
    // A good document printed into a folder that does not exist: no PostScript, no leftovers.
    IDispatch *app = create(L"Word.Application");
    ASSERT_NE(app, nullptr);
    Call r = print_with_word(app, docs + "/text.docx", "C:\\no folder\\out.tmp");
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_NE(r.error.find("Ghostscript"), std::string::npos) << r.error;
    EXPECT_EQ(r.code, (WORD)PrintFailure::Other);
    app->Release();
    EXPECT_EQ(work_folders(), 0);
}

// A member that fails by throwing, as a fault inside a server would.
class Throwing : public tessary::com::DispatchObject {
  public:
    Throwing() : DispatchObject("Test.Thrower", {{"Throw", 1}, {"Abort", 2}}) {}

  protected:
    HRESULT call(DISPID id, WORD, const tessary::com::Args &, VARIANT &result, std::string &) override {
        result.vt = VT_I4; // a result begun, to be cleared
        if (id == 1) throw std::out_of_range("basic_string::substr");
        throw 7;
    }
};

TEST_F(AutomationTest, AServerFaultIsAFailedCallOfItsCaller) {
    Throwing *obj = new Throwing;
    struct {
        DISPID id;
        const char *error;
    } cases[] = {{1, "internal error: basic_string::substr"}, {2, "internal error"}};
    for (const auto &c : cases) {
        VARIANT result;
        VariantInit(&result);
        Call r = invoke(obj, c.id, DISPATCH_METHOD, {}, &result);
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(result.vt, VT_EMPTY);
    }
    obj->Release();
}

TEST_F(AutomationTest, OldFormatsPrint) {
    // Workbooks of Excel 2 to 4 (BIFF streams without a compound file) and documents of Word
    // for Windows 1 and 2, Write and WordPerfect under .xls and .doc: LibreOffice reads each
    // as what it is, and the servers print it.
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    register_server(tessary::office::find_soffice());
    struct {
        const char *file;
        bool excel;
        const char *text;
    } cases[] = {
        {"excel2.xls", true, "Tessary Excel 2 cell"}, {"excel3.xls", true, "Tessary Excel 3 cell"},
        {"excel4.xls", true, "Tessary Excel 4 cell"}, {"word1.doc", false, "Tessary Word 1 text"},
        {"word2.doc", false, "Tessary Word 2 text"},  {"write.doc", false, "Tessary Write text"},
        {"wordperfect.doc", false, "Tessary WordPerfect text"},
    };
    for (const auto &c : cases) {
        std::string source = docs + "/" + c.file;
        // LibreOffice's own PDF shows the text alone, not the bytes of the file as plain text.
        testutil::TempDir out;
        auto lo = testutil::run({tessary::office::find_soffice(), "-env:UserInstallation=file://" + out.path() + "/p",
                                 "--headless", "--convert-to", "pdf", "--outdir", out.path(), source});
        std::string base = std::string(c.file).substr(0, std::string(c.file).find('.'));
        auto text = testutil::run({"pdftotext", out.path() + "/" + base + ".pdf", "-"});
        EXPECT_EQ(text.out.substr(0, text.out.find('\n')), c.text) << c.file;

        IDispatch *app = create(c.excel ? L"Excel.Application" : L"Word.Application");
        ASSERT_NE(app, nullptr);
        Call r = c.excel ? print_with_excel(app, source, "C:\\out.tmp") : print_with_word(app, source, "C:\\out.tmp");
        EXPECT_EQ(r.hr, S_OK) << c.file << ": " << r.error;
        app->Release();
        EXPECT_TRUE(tessary::office::ends_with_eof_marker(native("drive_c/out.tmp"))) << c.file;
        std::string pdf = native("back.pdf");
        ASSERT_TRUE(officetest::postscript_to_pdf(native("drive_c/out.tmp"), pdf));
        EXPECT_LT(officetest::ink_difference(pdf, out.path() + "/" + base + ".pdf"), 0.2) << c.file;
        unlink(native("drive_c/out.tmp").c_str());
    }
}

TEST_F(AutomationTest, HangingLibreOfficeIsEndedWithItsGroup) {
    // A server program that starts a helper and then hangs, both recording their ids.
    std::string fake = native("fake-soffice"), pids = native("pids");
    testutil::writefile(fake, "#!/bin/sh\nsleep 60 &\necho $! >> '" + pids + "'\necho $$ >> '" +
                                  pids + "'\nsleep 60\n");
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    register_server(fake);
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    setenv("TESSARY_OFFICE_TIMEOUT_MS", "700", 1);
    IDispatch *app = create(L"Word.Application");
    ASSERT_NE(app, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    Call r = print_with_word(app, docs + "/text.docx", "C:\\out.tmp");
    unsetenv("TESSARY_OFFICE_TIMEOUT_MS");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_NE(r.error.find("did not finish in time"), std::string::npos) << r.error;
    EXPECT_EQ(r.code, (WORD)PrintFailure::TimedOut);
    app->Release();
    EXPECT_EQ(work_folders(), 0);
    EXPECT_FALSE(testutil::fileexists(native("drive_c/out.tmp")));
    std::string list = testutil::readfile(pids);
    int found = 0;
    for (size_t at = 0; at < list.size();) {
        size_t nl = list.find('\n', at);
        pid_t pid = atoi(list.substr(at, nl - at).c_str());
        at = nl == std::string::npos ? list.size() : nl + 1;
        if (pid <= 0) continue;
        ++found;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            std::string stat = testutil::readfile("/proc/" + std::to_string(pid) + "/stat");
            gone = stat.empty() || stat.find(") Z ") != std::string::npos;
            if (!gone) usleep(20000);
        }
        EXPECT_TRUE(gone) << "process " << pid << " survived the time-out";
    }
    EXPECT_EQ(found, 2);
}

} // namespace
