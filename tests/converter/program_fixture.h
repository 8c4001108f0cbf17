// The program Tessary_Vexa on an installed machine, run headless by scripts of clicks: at once
// in several processes, or started and then killed; print commands that the tests stand in for.
#pragma once

#include "conversion_fixture.h"
#include "core/handoff.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace convertertest {

// The program started in a process of its own, its standard error going to a file; killed by
// the destructor unless it has ended.
class StartedProgram {
  public:
    StartedProgram(const std::vector<std::string> &env, const std::string &errors) {
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 2);
                dup2(fd, 1);
            }
            for (const auto &e : env) putenv(strdup(e.c_str()));
            execl(VEXA_PROGRAM, VEXA_PROGRAM, (char *)nullptr);
            _exit(127);
        }
    }
    ~StartedProgram() {
        if (pid_ > 0) Kill();
    }
    pid_t pid() const { return pid_; }
    void Kill() { Signal(SIGKILL); }
    // Sends the signal and waits for the program's end; its wait status.
    int Signal(int sig) {
        int st = 0;
        kill(pid_, sig);
        waitpid(pid_, &st, 0);
        pid_ = -1;
        return st;
    }

  private:
    pid_t pid_ = -1;
};

class ProgramTest : public InstalledMachine {
  protected:
    // The environment of a headless run with the script.
    std::vector<std::string> Env(const std::string &script, const std::string &name = "script") {
        std::string path = root() + "/" + name + ".txt";
        testutil::writefile(path, script);
        return {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless", "TESSARY_UI_SCRIPT=" + path};
    }
    // Runs the program with the script; its standard error carries the message boxes as
    // "caption: text".
    testutil::RunResult Run(const std::string &script, const std::string &name = "script",
                            const std::vector<std::string> &more = {}) {
        std::vector<std::string> env = Env(script, name);
        env.insert(env.end(), more.begin(), more.end());
        return testutil::run({VEXA_PROGRAM}, "", env);
    }
    // The lines that pick a source and a target through the browse buttons.
    static std::string Pick(const std::string &source, const std::string &target) {
        return "click 1003\nfile " + source + "\nclick 1004\nfile " + target + "\n";
    }
    // A whole conversion: pick, start, acknowledge the result, close.
    static std::string Convert(const std::string &source, const std::string &target) {
        return Pick(source, target) + "click 1014\nanswer OK\nclose\n";
    }
    static std::string Viewer() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, halvex::kConverterKey, 0, KEY_READ, &key)) return "?";
        char buf[512] = {};
        DWORD size = sizeof buf - 1;
        LSTATUS st = RegQueryValueExA(key, "HwpvwPath", nullptr, nullptr, (BYTE *)buf, &size);
        RegCloseKey(key);
        return st == ERROR_SUCCESS ? std::string(buf, size) : "<none>";
    }
};

} // namespace convertertest
