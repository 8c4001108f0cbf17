// One Ghostscript interpreter instance driven through the library interface: create, register
// the callbacks, initialise with an argument list, run a string fed in pieces, end, exit and
// delete. The library supports one instance a process, so at most one session holds an
// instance at a time; a second create is refused with kGsBusy and changes nothing.
//
// Return codes: 0 is success; negative values are Ghostscript's own error codes (a PostScript
// error, an output file that cannot be written, a bad argument) or the session's codes below.
// gsapi_run_string_continue answers kGsNeedInput while it waits for more of the string: that is
// the normal answer and feed() reports it as 0. A "quit" in the PostScript ends the run
// normally: later pieces are not passed on. After a failure the session passes nothing more to
// the interpreter and finish() still exits and deletes it; status() keeps the first failure.
//
// The callbacks run on the calling thread, inside the session's calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessary {

constexpr int kGsNeedInput = -106;   // the string run waits for more input
constexpr int kGsQuit = -101;        // the PostScript executed quit
constexpr int kGsBusy = -1000;       // an instance exists already in this process
constexpr int kGsBadPath = -1001;    // a path argument has no native form
constexpr int kGsNoInstance = -1002; // the call needs an instance (create first)

// The callbacks in the library's own signatures. A null member takes the default: no input,
// output discarded, polling always says go on. handle is handed to every callback.
struct GsCallbacks {
    int (*in)(void *handle, char *buf, int len) = nullptr;
    int (*out)(void *handle, const char *text, int len) = nullptr;
    int (*err)(void *handle, const char *text, int len) = nullptr;
    int (*poll)(void *handle) = nullptr;
    void *handle = nullptr;
};

class GsSession {
  public:
    GsSession() = default;
    ~GsSession(); // finishes the session if it still holds an instance
    GsSession(const GsSession &) = delete;
    GsSession &operator=(const GsSession &) = delete;

    // Creates the instance and registers the callbacks. 0; kGsBusy when this or another
    // session holds an instance; the negative code of gsapi_new_instance otherwise.
    int create(const GsCallbacks &callbacks = {});

    // Initialises the interpreter with the argument list (argument 0 is the program word). The
    // path arguments are turned native first (gs_native_args); one without a native form gives
    // kGsBadPath and nothing is passed. Negative: the code; the instance stays for finish().
    int init(const std::vector<std::string> &args);

    // gsapi_run_string_begin. 0 or a negative code.
    int begin();

    // Passes len bytes to gsapi_run_string_continue, in pieces of at most 65535 bytes, straight
    // from data. 0 while the interpreter takes them (kGsNeedInput included, and after a quit);
    // a negative code when it reports an error (kept in status(); later feeds return it and
    // pass nothing).
    int feed(const char *data, size_t len);

    // Ends the string run when one was begun and nothing failed, then gsapi_exit and
    // gsapi_delete_instance, in that order; the session holds no instance afterwards and can be
    // created again. Returns status() after the exit: 0 for a clean run, otherwise the first
    // failure of init, begin, feed, end or exit (a failed output shows up at the exit, when the
    // device closes its file). 0 and nothing done when no instance is held.
    int finish();

    // Stops a run without ending its string: gsapi_exit and gsapi_delete_instance only, for a
    // conversion that the user stops part-way. Returns status() as finish() does.
    int cancel();

    bool active() const { return instance_ != nullptr; }
    bool quit() const { return quit_; }          // the PostScript ended the run with quit
    int status() const { return status_; }       // first failure, 0 when none
    int exit_code() const { return exit_code_; } // the interpreter's last exit code

  private:
    void fail(int code);
    int release(); // exit (when initialised) and delete

    void *instance_ = nullptr;
    bool initialised_ = false;
    bool begun_ = false;
    bool quit_ = false;
    int status_ = 0;
    int exit_code_ = 0;
};

} // namespace tessary
