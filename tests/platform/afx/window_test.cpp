// The dialogs in a real window, on a private X server, judged from a screenshot of the screen.
#include "machine_fixture.h"
#include "ppm.h"
#include "xserver.h"

#include "afx/afxwin.h"
#include "afx/testing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

namespace {

enum { IDD_NANUM = 700, IDD_LATIN = 701, IDD_CLICK = 702, IDC_LABEL = 1, IDC_EDIT = 1002, IDC_BAR = 1021, IDC_GO = 1014, IDC_TICK = 1029, IDC_TYPED = 1028 };

const char *const kLabel = "변환할 문서 :";

afx::DialogTemplate shot_template(UINT id, const char *font) {
    return {id,
            "Tessary Lumora",
            font,
            9,
            200,
            90,
            WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            0,
            {
                {IDC_LABEL + 100, afx::Ctl::Static, kLabel, 10, 10, 120, 10},
                {IDC_EDIT, afx::Ctl::Edit, "", 10, 26, 150, 14, ES_READONLY},
                {IDC_GO, afx::Ctl::PushButton, "작업시작", 10, 48, 60, 16},
                {IDC_BAR, afx::Ctl::Progress, "", 10, 70, 180, 12},
            }};
}

const afx::Resources resources(LANG_ENGLISH, {shot_template(IDD_NANUM, "굴림"), shot_template(IDD_LATIN, "DejaVu Sans"),
                                              {IDD_CLICK,
                                               "Click me",
                                               "굴림",
                                               9,
                                               160,
                                               60,
                                               WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                               0,
                                               {{IDC_TICK, afx::Ctl::AutoCheckBox, "프린트허가", 10, 10, 90, 11},
                                                {IDC_TYPED, afx::Ctl::Edit, "", 10, 30, 90, 13, ES_PASSWORD}}}});

const COLORREF kBar = RGB(200, 0, 0), kRest = RGB(255, 255, 255);

class CHalfCtrl : public CWnd {
  protected:
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(rc);
        dc.FillSolidRect(0, 0, rc.Width() / 2, rc.Height(), kBar);
        dc.FillSolidRect(rc.Width() / 2, 0, rc.Width() - rc.Width() / 2, rc.Height(), kRest);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHalfCtrl, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// Shows itself, takes a screenshot once its window has been drawn, and ends.
class CShotDlg : public CDialog {
  public:
    explicit CShotDlg(UINT id, std::string file) : CDialog(id), file_(std::move(file)) {}
    CHalfCtrl bar;
    RECT label{}, edit{}, surface{}, client{};
    int status = -1;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 500);
        return TRUE;
    }

  protected:
    void DoDataExchange(CDataExchange *pDX) override { DDX_Control(pDX, IDC_BAR, bar); }
    afx_msg void OnTimer(UINT_PTR) {
        KillTimer(1);
        afx::backend().wait(0);
        GetDlgItem(IDC_LABEL + 100)->GetWindowRect(&label);
        GetDlgItem(IDC_EDIT)->GetWindowRect(&edit);
        bar.GetWindowRect(&surface);
        GetClientRect(&client);
        ClientToScreen(&client);
        status = afxtest::screenshot(file_);
        EndDialog(IDOK);
    }
    DECLARE_MESSAGE_MAP()

  private:
    std::string file_;
};

BEGIN_MESSAGE_MAP(CShotDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// The top-level X window with this title, or 0.
::Window find_window(Display *dpy, ::Window under, const char *title) {
    ::Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(dpy, under, &root_return, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
        if (!found) found = find_window(dpy, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// A mouse click as the X server would deliver it, at a point of the screen, then the keys of
// the text.
bool click_at(int x, int y, const char *title, const char *keys = "") {
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    ::Window w = find_window(dpy, DefaultRootWindow(dpy), title);
    int wx = 0, wy = 0;
    ::Window child;
    if (w) XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &wx, &wy, &child);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = dpy;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(dpy);
        e.xbutton.x = x - wx;
        e.xbutton.y = y - wy;
        e.xbutton.x_root = x;
        e.xbutton.y_root = y;
        e.xbutton.button = Button1;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        e.xbutton.time = CurrentTime;
        XSendEvent(dpy, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    for (const char *k = keys; *k; ++k) {
        char name[2] = {*k, 0};
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = dpy;
            e.xkey.window = w;
            e.xkey.root = DefaultRootWindow(dpy);
            e.xkey.x = x - wx;
            e.xkey.y = y - wy;
            e.xkey.keycode = XKeysymToKeycode(dpy, XStringToKeysym(name));
            e.xkey.same_screen = True;
            e.xkey.time = CurrentTime;
            XSendEvent(dpy, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return w != 0;
}

// Clicks its check box through the X server once shown; ends when the click has arrived.
class CClickDlg : public CDialog {
  public:
    CClickDlg() : CDialog(IDD_CLICK) {}
    bool found = false;
    int check_in_handler = -1;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 400);
        SetTimer(2, 8000); // the click never came
        return TRUE;
    }

  protected:
    afx_msg void OnTimer(UINT_PTR id) {
        KillTimer(id);
        if (id == 2) {
            EndDialog(IDCANCEL);
            return;
        }
        RECT r, e;
        GetDlgItem(IDC_TICK)->GetWindowRect(&r);
        GetDlgItem(IDC_TYPED)->GetWindowRect(&e);
        found = click_at(r.left + 6, (r.top + r.bottom) / 2, "Click me");
        click_at((e.left + e.right) / 2, (e.top + e.bottom) / 2, "Click me", "ab");
    }
    afx_msg void OnTick() { check_in_handler = static_cast<CButton *>(GetDlgItem(IDC_TICK))->GetCheck(); }
    afx_msg void OnTyped() {
        GetDlgItemText(IDC_TYPED, typed);
        if (typed == "ab") EndDialog(IDOK);
    }

  public:
    CString typed;

  protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CClickDlg, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_TICK, &CClickDlg::OnTick)
    ON_EN_CHANGE(IDC_TYPED, &CClickDlg::OnTyped)
END_MESSAGE_MAP()

// One X server for the process: the window back end keeps its connection once made.
class XEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!afxtest::XServer::installed()) return;
        server_ = std::make_unique<afxtest::XServer>();
        if (!server_->display().empty()) setenv("DISPLAY", server_->display().c_str(), 1);
    }
    void TearDown() override { server_.reset(); }
    static bool installed() { return afxtest::XServer::installed(); }
    bool started() const { return server_ && !server_->display().empty(); }

  private:
    std::unique_ptr<afxtest::XServer> server_;
};

XEnvironment *const environment = static_cast<XEnvironment *>(::testing::AddGlobalTestEnvironment(new XEnvironment));

class WindowTest : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        if (!XEnvironment::installed()) GTEST_SKIP() << "Xvfb is not installed: no X server can start";
        ASSERT_TRUE(environment->started()) << "Xvfb is installed but did not start";
        setenv("TESSARY_UI", "window", 1);
        ASSERT_TRUE(afx::backend().windowed());
    }
};

// Pixels of the rectangle that differ clearly from the background colour.
std::vector<bool> ink(const testutil::Image &img, const RECT &r, long background) {
    std::vector<bool> on;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) on.push_back(!testutil::near(img.at(x, y), background, 60));
    return on;
}

TEST_F(WindowTest, KoreanLabelInkAndControlPlaces) {
    testutil::TempDir dir;
    std::string nanum_file = dir.path() + "/nanum.ppm", latin_file = dir.path() + "/latin.ppm";
    CShotDlg nanum(IDD_NANUM, nanum_file);
    ASSERT_EQ(nanum.DoModal(), IDOK);
    ASSERT_EQ(nanum.status, 0) << "xwd or xwdtopnm failed";
    CShotDlg latin(IDD_LATIN, latin_file);
    ASSERT_EQ(latin.DoModal(), IDOK);
    testutil::Image a = testutil::readppm(nanum_file), b = testutil::readppm(latin_file);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());

    // A dialog in a face without Hangul draws the Korean label in the Korean face all the
    // same, not as empty boxes: its ink matches the Korean dialog's.
    long background = a.at(nanum.client.left + 2, nanum.client.top + 2);
    std::vector<bool> korean = ink(a, nanum.label, background);
    std::vector<bool> latin_face = ink(b, latin.label, b.at(latin.client.left + 2, latin.client.top + 2));
    int korean_ink = static_cast<int>(std::count(korean.begin(), korean.end(), true));
    EXPECT_GT(korean_ink, 40) << "the Korean label shows no ink";
    ASSERT_EQ(korean.size(), latin_face.size());
    int differ = 0;
    for (size_t i = 0; i < korean.size(); ++i) differ += korean[i] != latin_face[i];
    EXPECT_LT(differ, korean_ink / 8) << "the label in the Latin dialog face is not drawn in a face with Hangul";

    // The read-only edit's field is white at its place, the dialog's face just left of it.
    int mid = (nanum.edit.top + nanum.edit.bottom) / 2;
    EXPECT_TRUE(testutil::near(a.at((nanum.edit.left + nanum.edit.right) / 2, mid), background, 10) ||
                testutil::near(a.at((nanum.edit.left + nanum.edit.right) / 2, mid), 0xFFFFFF, 10));
    EXPECT_TRUE(testutil::near(a.at(nanum.edit.left - 3, mid), background, 10));
    // The owner-drawn bar's pixels reach the screen at its place.
    int bar_mid = (nanum.surface.top + nanum.surface.bottom) / 2;
    EXPECT_TRUE(testutil::near(a.at(nanum.surface.left + 3, bar_mid), 0xC80000, 8)) << std::hex << a.at(nanum.surface.left + 3, bar_mid);
    EXPECT_TRUE(testutil::near(a.at(nanum.surface.right - 4, bar_mid), 0xFFFFFF, 8));
    EXPECT_TRUE(testutil::near(a.at(nanum.surface.left - 3, bar_mid), background, 10));
}

TEST_F(WindowTest, ClicksAndKeysReachTheModelAndTheHandlers) {
    CClickDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.found) << "the dialog's window is not on the screen";
    EXPECT_EQ(dlg.check_in_handler, BST_CHECKED);
    EXPECT_EQ(dlg.typed, "ab");
}

} // namespace
