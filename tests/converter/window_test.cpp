// The main dialog in a real window on a private X server (Xvfb -displayfd), judged from a
// screenshot: every control of the template is shown where the dialog says it is, and the
// Korean texts are drawn.
#include "conversion_fixture.h"
#include "halvexdlg.h"
#include "xserver.h"

#include "afx/backend.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the main dialog, takes a screenshot once it is drawn, notes where its controls are,
// and ends.
class CShotDlg : public CHalvexDlg {
  public:
    explicit CShotDlg(std::string file) : file_(std::move(file)) {}
    struct Place {
        int id;
        RECT rect;
        bool visible;
    };
    std::vector<Place> places;
    RECT client{};
    int status = -1;

    BOOL OnInitDialog() override {
        CHalvexDlg::OnInitDialog();
        SetTimer(7, 500);
        return TRUE;
    }

  protected:
    afx_msg void OnTimer(UINT_PTR id) {
        KillTimer(id);
        afx::backend().wait(0);
        for (int c :
             {1025, 1002, 1003, 1005, 1004, 1008, 1027, 1028, 1029, 1030, 1031, 1032, 1014}) {
            Place p{c, {}, false};
            if (CWnd *w = GetDlgItem(c)) {
                w->GetWindowRect(&p.rect);
                p.visible = w->IsWindowVisible();
            }
            places.push_back(p);
        }
        GetClientRect(&client);
        ClientToScreen(&client);
        status = afxtest::screenshot(file_);
        EndDialog(IDOK);
    }
    DECLARE_MESSAGE_MAP()

  private:
    std::string file_;
};

BEGIN_MESSAGE_MAP(CShotDlg, CHalvexDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()

class VexaWindowTest : public convertertest::InstalledMachine {
  protected:
    void SetUp() override {
        if (!afxtest::XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<afxtest::XServer>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb is installed but did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("TESSARY_UI", "window", 1);
        InstalledMachine::SetUp();
    }
    void TearDown() override {
        InstalledMachine::TearDown();
        server_.reset();
    }

  private:
    std::unique_ptr<afxtest::XServer> server_;
};

int Ink(const testutil::Image &im, const RECT &r, long background, int tolerance = 60) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (!testutil::near(im.at(x, y), background, tolerance)) ++n;
    return n;
}

TEST_F(VexaWindowTest, KoreanMainWindowShowsEveryControl) {
    ASSERT_TRUE(afx::backend().windowed());
    std::string shot = root() + "/main.ppm";
    CShotDlg dlg(shot);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(dlg.status, 0) << "xwd or xwdtopnm failed";
    testutil::Image im = testutil::readppm(shot);
    ASSERT_TRUE(im.ok());
    long background = im.at(dlg.client.left + 2, dlg.client.bottom - 2);
    for (const auto &p : dlg.places) {
        EXPECT_TRUE(p.visible) << p.id;
        EXPECT_GT(p.rect.right - p.rect.left, 10) << p.id;
        EXPECT_GE(p.rect.left, dlg.client.left) << p.id;
        EXPECT_LE(p.rect.right, dlg.client.right) << p.id;
        // Every control draws something of its own: a frame, a box or its text.
        EXPECT_GT(Ink(im, p.rect, background, 20), 20) << "control " << p.id << " is not drawn";
    }
    // The start button's "작업시작" and the permission boxes' Korean texts are drawn as glyphs:
    // their ink lies in the middle rows, not only in the frame (the disabled boxes draw it in
    // grey, hence the finer tolerance).
    for (const auto &p : dlg.places) {
        if (p.id != 1014 && (p.id < 1029 || p.id > 1032)) continue;
        int mid = (p.rect.top + p.rect.bottom) / 2;
        RECT band{p.rect.left + 16, mid - 3, p.rect.right - 4, mid + 3};
        EXPECT_GT(Ink(im, band, background, 20), 10) << "no text in control " << p.id;
    }
    // A copy to look at.
    testutil::run({"sh", "-c", "pnmtopng \"$0\" > \"$0.png\"", shot});
}

} // namespace
