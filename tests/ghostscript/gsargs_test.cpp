// Argument translation: every path that reaches Ghostscript is native.
#include "ghostscript/gsargs.h"
#include "machine_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using machinetest::MachineTest;

class GsArgsTest : public MachineTest {};

std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(GsEscape, EveryPercentDoubled) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"C:\\out\\a.pdf", "C:\\out\\a.pdf"},
        {"C:\\100%\\a.pdf", "C:\\100%%\\a.pdf"},
        {"%%d%", "%%%%d%%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tessary::gs_escape_percent(c.in), c.out) << c.in;
}

TEST(GsPdfwrite, OneListInEitherOrder) {
    tessary::GsPdfJob job;
    job.program = "P";
    job.lib_folder = "C:\\gs\\lib";
    job.font_folder = "C:\\gs\\fonts";
    job.output = "C:\\100%\\a.pdf";
    job.settings = {"-dX", "-dY"};
    std::vector<std::string> tail = {"-sGenericResourceDir=C:\\gs\\Resource\\",
                                     "-dAutoRotatePages=/All", "-sDEVICE=pdfwrite", "-dX", "-dY"};
    std::vector<std::string> want = {"P", "-IC:\\gs\\lib;C:\\gs\\fonts", "-dNOPAUSE",
                                     "-sOutputFile=C:\\100%%\\a.pdf"};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(tessary::gs_pdfwrite_arguments(job), want);
    job.output_first = true;
    std::swap(want[2], want[3]);
    EXPECT_EQ(tessary::gs_pdfwrite_arguments(job), want);
}

TEST(GsPdfwrite, ResourceFolderBesideTheFonts) {
    // Every "fonts" (case as written), with the separator of the path's own form: in a Linux
    // path a backslash would be part of the folder's name.
    struct Case {
        const char *fonts, *resource;
    } cases[] = {{"C:\\gs\\fonts", "C:\\gs\\Resource\\"},
                 {"C:\\fonts\\fonts", "C:\\Resource\\\\Resource\\"},
                 {"C:\\gs\\Fonts", "C:\\gs\\Fonts"},
                 {"Z:\\usr\\share\\ghostscript\\fonts", "Z:\\usr\\share\\ghostscript\\Resource\\"},
                 {"/usr/share/ghostscript/fonts", "/usr/share/ghostscript/Resource/"},
                 {"gs/fonts", "gs/Resource/"},
                 {"", ""}};
    for (const auto &c : cases) EXPECT_EQ(tessary::gs_resource_folder(c.fonts), c.resource) << c.fonts;
}

TEST_F(GsArgsTest, PathArgumentsBecomeNative) {
    const std::string c = root() + "/drive_c";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"-IC:\\gs\\lib;C:\\gs\\fonts", "-I" + c + "/gs/lib:" + c + "/gs/fonts"},
        {"-IZ:\\usr\\share\\gs;;/opt/x", "-I/usr/share/gs:/opt/x"},
        {"-sOutputFile=C:\\100%%\\a b.pdf", "-sOutputFile=" + c + "/100%%/a b.pdf"},
        {"-sOutputFile=Z:\\tmp\\결과.pdf", "-sOutputFile=/tmp/결과.pdf"},
        {"-sOutputFile=|cat", "-sOutputFile=" + cwd() + "/|cat"},
        {"-sGenericResourceDir=C:\\gs\\Resource\\", "-sGenericResourceDir=" + c + "/gs/Resource/"},
        {"-sGenericResourceDir=/usr/share/gs/Resource",
         "-sGenericResourceDir=/usr/share/gs/Resource"},
        {"-sGenericResourceDir=/usr/share/gs/Resource/",
         "-sGenericResourceDir=/usr/share/gs/Resource/"},
        // A Linux path keeps a backslash as part of its last name.
        {"-sOutputFile=/tmp/back\\slash.pdf", "-sOutputFile=/tmp/back\\slash.pdf"},
        {"-sFONTPATH=C:\\f1;C:\\f2", "-sFONTPATH=" + c + "/f1:" + c + "/f2"},
        {"-sDEVICE=pdfwrite", "-sDEVICE=pdfwrite"},
        {"-dNOPAUSE", "-dNOPAUSE"},
    };
    for (const auto &cs : cases) {
        std::vector<std::string> out;
        ASSERT_TRUE(tessary::gs_native_args({"prog", cs.in}, out)) << cs.in;
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], "prog");
        EXPECT_EQ(out[1], cs.out) << cs.in;
    }
}

TEST_F(GsArgsTest, EmptyIncludeListIsLeftOut) {
    // Ghostscript would take the argument after a bare -I as the folder.
    std::vector<std::string> out;
    ASSERT_TRUE(tessary::gs_native_args({"p", "-I;", "-dNOPAUSE"}, out));
    EXPECT_EQ(out, (std::vector<std::string>{"p", "-dNOPAUSE"}));
}

TEST_F(GsArgsTest, PercentInMachineRootIsEscaped) {
    // The root is native and holds no escape of its own: the whole native path is escaped.
    testutil::TempDir dir;
    std::string odd = dir.path() + "/100%";
    ASSERT_TRUE(tessary::make_dirs(odd));
    setenv("TESSARY_MACHINE", odd.c_str(), 1);
    std::vector<std::string> out;
    ASSERT_TRUE(tessary::gs_native_args({"p", "-sOutputFile=C:\\a.pdf"}, out));
    EXPECT_EQ(out[1], "-sOutputFile=" + tessary::gs_escape_percent(odd) + "/drive_c/a.pdf");
}

TEST_F(GsArgsTest, PathsWithoutNativeFormAreRefused) {
    const char *bad[] = {"-ID:\\gs", "-sOutputFile=", "-sOutputFile=\\\\server\\share\\a.pdf",
                         "-sGenericResourceDir=Q:\\x", "-I/usr/a:b"};
    for (const char *a : bad) {
        std::vector<std::string> out;
        std::string which;
        EXPECT_FALSE(tessary::gs_native_args({"p", "-dNOPAUSE", a}, out, &which)) << a;
        EXPECT_EQ(which, a);
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
