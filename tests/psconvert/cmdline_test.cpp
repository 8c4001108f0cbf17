// The command line as the framework hands it to the parser, and what start-up makes of it.
#include "brantilapp.h"
#include "brantildlg.h"
#include "cmdline.h"

#include "machine_fixture.h"

#include <gtest/gtest.h>

namespace {

// Parses the arguments (after the program's name) the way the framework does at start-up.
void parse(CMyCommandLineInfo &cmd, std::vector<std::string> args) {
    std::vector<char *> argv = {const_cast<char *>("Ravlin")};
    for (auto &a : args) argv.push_back(a.data());
    CBrantilApp app;
    app.SetArguments((int)argv.size(), argv.data());
    app.ParseCommandLine(cmd);
}

struct Expect {
    const char *output = "";
    const char *source = "";
    int sourceGiven = 0;
    int qualityGiven = 0;
    const char *qualityText = "";
    int show = 0, email = 0, hft = 0;
};

TEST(CommandLine, SwitchesAndValues) {
    struct Case {
        std::vector<std::string> args;
        Expect e;
    } cases[] = {
        {{"out.pdf", "/source", "in.ps", "/quality", "3", "/showpdf"},
         {"out.pdf", "in.ps", 1, 1, "3", 1}},
        // The first plain argument is the output even when it is a switch's value.
        {{"/source", "in.ps", "out.pdf"}, {"in.ps", "in.ps", 1}},
        {{"out.pdf", "/quality"}, {"out.pdf", "", 0, 1, ""}},
        {{"out.pdf", "/quality", "high"}, {"out.pdf", "", 0, 1, "high"}},
        {{"out.pdf", "/QUALITY", "2"}, {"out.pdf", "", 0, 1, "2"}},
        {{"out.pdf", "-quality", "4", "-EmailPDF", "/HFT"}, {"out.pdf", "", 0, 1, "4", 0, 1, 1}},
        {{"out.pdf", "/quality", "/source", "in.ps", "2"}, {"out.pdf", "in.ps", 1, 1, "in.ps"}},
        {{"out.pdf", "/qualityx", "/show", "5"}, {"out.pdf"}},
        // Native absolute paths are values, not switches.
        {{"/srv/jobs/out.pdf", "/source", "/home/me/in.ps"}, {"/srv/jobs/out.pdf", "/home/me/in.ps", 1}},
        {{"-source", "/a/in.ps", "Z:\\b\\out.pdf"}, {"/a/in.ps", "/a/in.ps", 1}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const auto &a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CMyCommandLineInfo cmd;
        parse(cmd, c.args);
        EXPECT_STREQ(cmd.m_strFileName, c.e.output);
        EXPECT_STREQ(cmd.m_sourcePath, c.e.source);
        EXPECT_EQ(cmd.m_sourceGiven, c.e.sourceGiven);
        EXPECT_EQ(cmd.m_qualityGiven, c.e.qualityGiven);
        EXPECT_STREQ(cmd.m_qualityText, c.e.qualityText);
        EXPECT_EQ(cmd.m_show, c.e.show);
        EXPECT_EQ(cmd.m_email, c.e.email);
        EXPECT_EQ(cmd.m_hft, c.e.hft);
    }
}

TEST(CommandLine, SecurityValues) {
    struct Case {
        std::vector<std::string> args;
        const char *user, *owner, *perm, *fourth;
        int count;
    } cases[] = {
        {{"o.pdf", "/security", "u", "o", "1010", "x"}, "u", "o", "1010", "x", 4},
        {{"o.pdf", "/security", "u"}, "u", "", "", "", 1},
        // Seen again, the count restarts and later values overwrite earlier ones.
        {{"o.pdf", "/security", "a", "b", "/security", "c"}, "c", "b", "", "", 1},
        // A fifth value goes on to the watermark, or is ignored.
        {{"o.pdf", "/security", "1", "2", "3", "4", "5"}, "1", "2", "3", "4", 4},
    };
    for (const Case &c : cases) {
        CMyCommandLineInfo cmd;
        parse(cmd, c.args);
        EXPECT_EQ(cmd.m_securityGiven, 1);
        EXPECT_STREQ(cmd.m_userPassword, c.user);
        EXPECT_STREQ(cmd.m_ownerPassword, c.owner);
        EXPECT_STREQ(cmd.m_permission, c.perm);
        EXPECT_STREQ(cmd.m_fourthSecurity, c.fourth);
        EXPECT_EQ(cmd.m_securityCount, c.count);
    }
}

TEST(CommandLine, WatermarkValues) {
    CMyCommandLineInfo cmd;
    parse(cmd, {"out.pdf", "/watermark", "Sample", "Arial", "255"});
    const WatermarkSettings &w = cmd.m_watermark;
    EXPECT_EQ(w.text, "Sample");
    EXPECT_EQ(w.faceName, "Arial");
    EXPECT_EQ(w.color, 255);
    EXPECT_EQ(w.size + w.angle + w.marginX + w.marginY + w.style + w.opacityLevel + w.position, 0);
    EXPECT_EQ(w.spacing, 0.0f);
    EXPECT_EQ(w.valueCount, 3);

    CMyCommandLineInfo all;
    parse(all, {"out.pdf", "/watermark", "T", "F", "16711680", "40", "330", "11", "12", "250",
                "3", "2", "9", "twelfth"});
    const WatermarkSettings &a = all.m_watermark;
    EXPECT_EQ(a.color, 16711680);
    EXPECT_EQ(a.size, 40);
    EXPECT_EQ(a.angle, 330);
    EXPECT_EQ(a.marginX, 11);
    EXPECT_EQ(a.marginY, 12);
    EXPECT_EQ(a.spacing, 250.0f);
    EXPECT_EQ(a.style, 3);
    EXPECT_EQ(a.opacityLevel, 2);
    EXPECT_EQ(a.position, 9);
    EXPECT_EQ(a.valueCount, 11); // the twelfth is ignored
}

class StartUpTest : public machinetest::MachineTest {};

TEST_F(StartUpTest, DialogGetsTheCommandLineAndTheProfile) {
    struct Case {
        std::vector<std::string> args;
        int quality, security;
        const char *source;
    } cases[] = {
        {{"out.pdf"}, 1, 0, ""},                      // the profile's default preset
        {{"out.pdf", "/quality"}, 0, 0, ""},          // no value gives 0
        {{"out.pdf", "/quality", " -2x"}, -2, 0, ""}, // read like atoi
        {{"out.pdf", "/security", "/source", "a.ps"}, 1, 1, "a.ps"},
    };
    for (const Case &c : cases) {
        CMyCommandLineInfo cmd;
        parse(cmd, c.args);
        CBrantilApp app;
        CBrantilDlg dlg;
        app.Configure(dlg, cmd);
        EXPECT_EQ(dlg.m_quality, c.quality);
        EXPECT_EQ(dlg.m_securityOn, c.security);
        EXPECT_STREQ(dlg.m_sourcePath, c.source);
        EXPECT_STREQ(dlg.m_outputPath, "out.pdf");
        EXPECT_EQ(dlg.m_paperChoice, 0);
    }
}

} // namespace
