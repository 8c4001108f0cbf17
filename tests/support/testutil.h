// Small helpers shared by the test executables: temporary folders, whole-file
// reads and writes, and running outside tools (qpdf, pdftoppm, gs) as peers.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &data);
bool fileexists(const std::string &path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] (searched on PATH) with the arguments, optionally feeding stdin
// and extra environment entries ("NAME=value"); captures both outputs.
RunResult run(const std::vector<std::string> &argv, const std::string &input = "",
              const std::vector<std::string> &env = {});

// True when the program can be found on PATH.
bool havetool(const std::string &name);

// Folder of the outside corpus, or "" when it is not beside the checkout.
std::string corpusdir();

} // namespace testutil

// Skips the current test with a message when a peer tool is missing.
#define REQUIRE_TOOL(name)                                                                         \
    do {                                                                                           \
        if (!testutil::havetool(name)) GTEST_SKIP() << "needs " << (name) << " on PATH";           \
    } while (0)
