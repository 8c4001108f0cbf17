#include "afx_fixture.h"
#include "win/path.h"

#include <filesystem>
#include <sys/stat.h>

using afxtest::AfxTest;

namespace {

// The folder picker of the PostScript converter in brief: it subclasses the browse window,
// adds an edit box above the tree and takes the folder from there on OK.
struct Picker;

class CPickerSub : public CWnd {
  public:
    Picker *picker = nullptr;

  protected:
    afx_msg void OnBrowseOK();
    afx_msg void OnEditChange();
    DECLARE_MESSAGE_MAP()
};

struct Picker {
    std::string initial;
    std::string path;
    bool confirmed = false;
    std::vector<std::string> events;
    CPickerSub sub;
    HWND edit = nullptr;
};

BEGIN_MESSAGE_MAP(CPickerSub, CWnd)
    ON_COMMAND(IDOK, &CPickerSub::OnBrowseOK)
    ON_EN_CHANGE(14148, &CPickerSub::OnEditChange)
END_MESSAGE_MAP()

void CPickerSub::OnBrowseOK() {
    char buf[MAX_PATH];
    ::GetWindowTextA(picker->edit, buf, MAX_PATH);
    picker->path = buf;
    picker->events.push_back("ok " + picker->path);
    if (picker->path.empty()) return;
    picker->confirmed = true;
    ::EndDialog(m_hWnd, IDOK);
}

void CPickerSub::OnEditChange() {
    char buf[MAX_PATH];
    ::GetWindowTextA(picker->edit, buf, MAX_PATH);
    picker->events.push_back(std::string("edit ") + buf);
    SendMessage(BFFM_ENABLEOK, 0, buf[0] != '\0');
}

int WINAPI OnBrowseEvent(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    Picker *p = reinterpret_cast<Picker *>(data);
    if (msg == BFFM_INITIALIZED) {
        p->events.push_back("initialized");
        ::SetWindowTextA(hwnd, "Config");
        p->sub.picker = p;
        p->sub.SubclassWindow(hwnd);
        ::ShowWindow(::GetDlgItem(hwnd, 14147), SW_HIDE);
        RECT tree;
        ::GetWindowRect(::GetDlgItem(hwnd, 14145), &tree);
        POINT a{tree.left, tree.top - 27}, b{tree.right, tree.top - 4};
        ::ScreenToClient(hwnd, &a);
        ::ScreenToClient(hwnd, &b);
        p->edit = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, a.x, a.y,
                                    b.x - a.x, b.y - a.y, hwnd, reinterpret_cast<HMENU>(14148), nullptr, nullptr);
        ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(p->initial.c_str()));
    } else if (msg == BFFM_SELCHANGED) {
        char path[MAX_PATH];
        bool ok = SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path) && path[1] == ':';
        if (!ok) path[0] = '\0';
        ::SendMessageA(hwnd, BFFM_ENABLEOK, 0, ok);
        ::SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
        ::SetWindowTextA(p->edit, path);
        p->events.push_back(std::string("selected ") + path);
    }
    return 0;
}

std::string browse(Picker &p, const std::string &script, std::string *selected = nullptr, std::string *err = nullptr) {
    afx::testing::SetScript(script);
    char name[MAX_PATH] = "";
    BROWSEINFOA bi{};
    bi.pszDisplayName = name;
    bi.lpszTitle = "Setup Font Folder.";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    bi.lpfn = OnBrowseEvent;
    bi.lParam = reinterpret_cast<LPARAM>(&p);
    ::testing::internal::CaptureStderr();
    LPITEMIDLIST list = SHBrowseForFolderA(&bi);
    std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    std::string out;
    if (list) {
        char path[MAX_PATH];
        if (SHGetPathFromIDListA(list, path)) out = path;
        LPMALLOC malloc = nullptr;
        EXPECT_EQ(SHGetMalloc(&malloc), S_OK);
        malloc->Free(list);
        malloc->Release();
    }
    if (selected) *selected = name;
    return out;
}

class FolderBrowserTest : public AfxTest {
  protected:
    void SetUp() override {
        AfxTest::SetUp();
        mkdir(native("drive_c/gs").c_str(), 0755);
        mkdir(native("drive_c/gs/fonts").c_str(), 0755);
    }
};

TEST_F(FolderBrowserTest, EventsAndAScriptedFolder) {
    // The same choice as a folder answer, as a selection in the tree and OK, and as a Linux path.
    const std::string scripts[] = {"folder C:\\gs\\fonts\n", "select 14145 C:\\gs\\fonts\nclick 1\n",
                                   "folder " + native("drive_c/gs/fonts") + "\n"};
    for (const std::string &script : scripts) {
        SCOPED_TRACE(script);
        Picker p;
        p.initial = "C:\\gs";
        std::string name, err;
        std::string chosen = browse(p, script, &name, &err);
        EXPECT_EQ(chosen, "C:\\gs\\fonts") << err;
        EXPECT_EQ(name, "fonts");
        EXPECT_TRUE(p.confirmed);
        EXPECT_EQ(p.path, "C:\\gs\\fonts");
        EXPECT_EQ(p.events, (std::vector<std::string>{"initialized", "edit C:\\gs", "selected C:\\gs", "edit C:\\gs\\fonts",
                                                       "selected C:\\gs\\fonts", "ok C:\\gs\\fonts"}));
        EXPECT_EQ(err, "");
    }
}

TEST_F(FolderBrowserTest, TypedFolderAndEnablingOK) {
    Picker p;
    p.initial = "C:\\missing"; // not a folder: nothing is selected
    std::string err;
    browse(p, "wait 1 enabled 1\nset 14148\nwait 1 disabled 1\nset 14148 C:\\new\\sub\nwait 1 enabled 1\nclick 1\n", nullptr, &err);
    EXPECT_TRUE(p.confirmed) << err;
    EXPECT_EQ(p.path, "C:\\new\\sub");
    EXPECT_EQ(p.events, (std::vector<std::string>{"initialized", "edit ", "edit C:\\new\\sub", "ok C:\\new\\sub"}));
}

TEST_F(FolderBrowserTest, CancelledOrUnanswered) {
    struct Case {
        const char *script;
        const char *err;
    } cases[] = {
        {"folder cancel\n", ""},
        {"click 2\n", ""},
        {"", "headless: no more user actions: dialog 64256 \"Config\" is cancelled\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Picker p;
        p.initial = "C:\\gs";
        std::string err;
        EXPECT_EQ(browse(p, c.script, nullptr, &err), "");
        EXPECT_FALSE(p.confirmed);
        EXPECT_EQ(err, c.err);
    }
}

TEST_F(AfxTest, FileDialogs) {
    struct Case {
        const char *script;
        BOOL open;
        const char *def_ext;
        INT_PTR result;
        const char *path, *title, *err;
    } cases[] = {
        {"file /tmp/x/b\n", FALSE, "pdf", IDOK, "Z:\\tmp\\x\\b.pdf", "b", ""},
        {"file /tmp/x/in.ps\n", FALSE, "pdf", IDOK, "Z:\\tmp\\x\\in.ps", "in", ""},
        // A backslash in a Linux name is part of it: the extension rule looks at the whole name.
        {"file /home/me/back\\slash\n", FALSE, "pdf", IDOK, "/home/me/back\\slash.pdf", "back\\slash", ""},
        {"file /home/me/v2.a\\b\n", FALSE, "pdf", IDOK, "/home/me/v2.a\\b", "v2", ""},
        {"file C:\\out\\my file\n", TRUE, "All Supported Files", IDOK, "C:\\out\\my file", "my file", ""},
        // The name as written, every blank inside it kept.
        {"file /home/me/my  two\tblanks.doc\n", TRUE, nullptr, IDOK,
         "Z:\\home\\me\\my  two\tblanks.doc", "my  two\tblanks", ""},
        {"file cancel\n", TRUE, nullptr, IDCANCEL, "", "", ""},
        {"click 1\n", TRUE, nullptr, IDCANCEL, "", "", "headless: no scripted file: the open dialog is cancelled\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        afx::testing::SetScript(c.script);
        CFileDialog dlg(c.open, c.def_ext, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "PDF Files (*.PDF)|*.PDF||");
        ::testing::internal::CaptureStderr();
        INT_PTR r = dlg.DoModal();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(r, c.result);
        if (r == IDOK) {
            EXPECT_EQ(dlg.GetPathName(), c.path);
            EXPECT_EQ(dlg.GetFileTitle(), c.title);
        }
    }
    // A relative answer counts from the current folder, as the common dialog gives full paths
    // only: an office server started in its own folder then still finds the document.
    {
        afx::testing::SetScript("file docs/a.doc\n");
        CFileDialog dlg(TRUE, nullptr, nullptr, 0, "Word (*.DOC)|*.DOC||");
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName(), tessary::windows_path(std::filesystem::current_path().string() + "/docs/a.doc"));
        EXPECT_EQ(dlg.GetFileTitle(), "a");
    }
    // The parts of a chosen name, split as its form splits it.
    struct Parts {
        const char *path, *folder, *name, *title, *ext;
    } parts[] = {
        {"/home/me/back\\slash.pdf", "/home/me", "back\\slash.pdf", "back\\slash", "pdf"},
        {"back\\slash.pdf.ps", "", "back\\slash.pdf.ps", "back\\slash.pdf", "ps"},
        {"C:\\out\\a.pdf", "C:\\out", "a.pdf", "a", "pdf"},
        {"Z:\\home/me/b.pdf", "Z:\\home/me", "b.pdf", "b", "pdf"},
    };
    for (const Parts &p : parts) {
        CFileDialog dlg(FALSE, nullptr, p.path, 0, "PDF Files (*.PDF)|*.PDF||");
        EXPECT_EQ(dlg.GetFolderPath(), p.folder) << p.path;
        EXPECT_EQ(dlg.GetFileName(), p.name) << p.path;
        EXPECT_EQ(dlg.GetFileTitle(), p.title) << p.path;
        EXPECT_EQ(dlg.GetFileExt(), p.ext) << p.path;
    }
    CFileDialog filters(TRUE, nullptr, nullptr, 6, "All Supported Files |*.DOC;*.RTF;*.PPT;*.XLS;*.HWP||");
    ASSERT_EQ(filters.m_filters.size(), 1u);
    EXPECT_EQ(filters.m_filters[0].text, "All Supported Files ");
    EXPECT_EQ(filters.m_filters[0].patterns, (std::vector<std::string>{"*.DOC", "*.RTF", "*.PPT", "*.XLS", "*.HWP"}));
}

} // namespace
