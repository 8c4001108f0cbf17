// A machine with the converters installed as the set-up installs them, the checks that a
// finished conversion must pass (qpdf's check, the document's text, the stamp on every page,
// and the encryption as qpdf and poppler read it), and print commands that the tests stand in
// for.
#pragma once

#include "converter_fixture.h"
#include "core/handoff.h"
#include "core/printpaths.h"
#include "core/settings.h"
#include "machine_fixture.h"
#include "ppm.h"
#include "win/path.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace convertertest {

class InstalledMachine : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        auto r = testutil::run({SETUP_PROGRAM, "--resources",
                                std::string(TESSARY_SOURCE_DIR) + "/converter/res", "--bindir",
                                STANDIN_BINDIR, "--pressgate", PRESSGATE_PROGRAM},
                               "", {"TESSARY_MACHINE=" + root()});
        ASSERT_EQ(r.status, 0) << r.err;
        halvex::HwpvwPath.clear();
        ASSERT_EQ(halvex::ReadConverterSettings(), 0);
        halvex::InitializeOle(); // as the main dialog's initialisation does
        halvex::Timing().pollMs = 100;
        halvex::Timing().moveWaitMs = 0;
        halvex::Timing().settleMs = 0;
        // The user's own default printer, to be put back after every conversion.
        WriteProfileStringA("windows", "device", "Office Laser,winspool,LPT1:");
    }
    void TearDown() override {
        halvex::Timing() = halvex::PrintTiming();
        halvex::UninitializeOle();
        MachineTest::TearDown();
    }
    static std::string Device() {
        char buf[256];
        GetProfileStringA("windows", "device", "<none>", buf, sizeof buf);
        return buf;
    }
};

// The share of non-white pixels in a rectangle.
inline double InkShare(const testutil::Image &im, int x0, int y0, int x1, int y1) {
    int ink = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all)
            if (!testutil::near(im.at(x, y), 0xFFFFFF, 40)) ++ink;
    return all ? (double)ink / all : 0;
}

// Checks a finished PDF: qpdf accepts it, pdftotext finds the text and it is drawn, every
// page carries the stamp (96 x 48 pixels drawn at half size, 20 points from the lower right
// corner) and the corner outside it stays white; with a user password, a wrong one is refused.
inline void ExpectConverted(const std::string &pdf, const std::string &text,
                            const std::string &user = "", bool encrypted = false) {
    auto check = testutil::run({"qpdf", "--check", "--password=" + user, pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    auto words = testutil::run({"pdftotext", "-upw", user, pdf, "-"});
    EXPECT_NE(words.out.find(text), std::string::npos) << words.out;
    testutil::Image first = testutil::renderpage(pdf, 1, 72, {"-upw", user});
    ASSERT_TRUE(first.ok());
    EXPECT_GT(InkShare(first, 0, 0, first.width, first.height / 3), 0.002) << "no text drawn on page 1";
    auto pages = testutil::run({"qpdf", "--show-npages", "--password=" + user, pdf});
    int n = std::atoi(pages.out.c_str());
    EXPECT_GE(n, 1);
    for (int page = 1; page <= n; ++page) {
        testutil::Image im = testutil::renderpage(pdf, page, 72, {"-upw", user});
        ASSERT_TRUE(im.ok()) << page;
        int x1 = im.width - 20, y1 = im.height - 20;
        EXPECT_GT(InkShare(im, x1 - 48, y1 - 24, x1, y1), 0.3) << "no stamp on page " << page;
        EXPECT_LT(InkShare(im, im.width - 15, im.height - 15, im.width, im.height), 0.05);
    }
    auto enc = testutil::run({"qpdf", "--show-encryption", "--password=" + user, pdf});
    EXPECT_EQ(enc.out.find("File is not encrypted") == std::string::npos, encrypted) << enc.out;
    if (!user.empty()) {
        EXPECT_FALSE(testutil::renderpage(pdf, 1, 20, {"-upw", user + "x"}).ok());
    }
}

// Waits for a condition, looking every 20 ms, for up to the given seconds; true when it held.
inline bool WaitFor(const std::function<bool()> &condition, int seconds = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An executable shell script at path.
inline void WriteScript(const std::string &path, const std::string &body) {
    testutil::writefile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// The page count qpdf reads (-1 when it cannot).
inline int Pages(const std::string &pdf, const std::string &password = "") {
    auto r = testutil::run({"qpdf", "--show-npages", "--password=" + password, pdf});
    return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

inline std::string Native(const std::string &windows) {
    std::string n;
    tessary::native_path(windows.c_str(), n);
    return n;
}

} // namespace convertertest
