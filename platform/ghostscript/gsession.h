// One Ghostscript interpreter instance driven through the library interface: create, register
// the callbacks, initialise with an argument list, run a string fed in pieces, end, exit and
// delete. The library supports one instance a process, so at most one session holds an
// instance at a time; a second create is refused with kGsBusy and changes nothing.
//
// The interpreter runs contained, in a process of its own (the program tessary-gs, worker.h)
// that the session starts at create and that makes the same library calls in the same order: with -dSAFER, a private temporary folder
// of the run (TMPDIR and TEMP, removed at the end; what a killed run left is removed by a later
// one), a memory limit, nothing of the program's open, and in a process group of its own that
// ends with the program. So the PostScript can read only Ghostscript's resource folders and
// write only the output file, and a job that never ends or allocates without end can be
// stopped: the process is killed, at once.
//
// Return codes: 0 is success; negative values are Ghostscript's own error codes (a PostScript
// error, an output file that cannot be written, a bad argument) or the session's codes below.
// gsapi_run_string_continue answers kGsNeedInput while it waits for more of the string: that is
// the normal answer and feed() reports it as 0. A "quit" in the PostScript ends the run
// normally: later pieces are not passed on. After a failure the session passes nothing more to
// the interpreter and finish() still exits and deletes it; status() keeps the first failure.
//
// The callbacks run on the calling thread, inside the session's calls: out and err get the
// interpreter's text as it comes, in gets standard input when the job reads it, and poll is
// called about every 10 ms while a call waits for the interpreter. A negative poll result ends
// the run at once (kGsStopped). A callback may call cancel() (a Stop button handled while the
// poll pumps the window's messages): the waiting call then returns kGsStopped. Any other call
// of the session from inside a callback is refused with kGsBusy.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tessary {

constexpr int kGsNeedInput = -106;   // the string run waits for more input
constexpr int kGsQuit = -101;        // the PostScript executed quit
constexpr int kGsBusy = -1000;       // an instance exists already in this process
constexpr int kGsBadPath = -1001;    // a path argument has no native form, or one that is not UTF-8
constexpr int kGsNoInstance = -1002; // the call needs an instance (create first)
constexpr int kGsStopped = -1003;    // the poll callback or cancel() ended the run
constexpr int kGsTimedOut = -1004;   // the interpreter worked longer than the time limit
constexpr int kGsLost = -1005;       // the interpreter's process ended by itself (it crashed)

// The callbacks in the library's own signatures. A null member takes the default: no input,
// output discarded, polling always says go on. handle is handed to every callback.
struct GsCallbacks {
    int (*in)(void *handle, char *buf, int len) = nullptr;
    int (*out)(void *handle, const char *text, int len) = nullptr;
    int (*err)(void *handle, const char *text, int len) = nullptr;
    int (*poll)(void *handle) = nullptr;
    void *handle = nullptr;
};

// The settings of a contained run, from the environment:
//   TESSARY_GS_TIMEOUT_MS  the time limit of a run that no user watches (0: none), by default
//                          600000 (ten minutes), in wall-clock time; the programs apply it to
//                          headless runs
//   TESSARY_GS_MEMORY_MB   the interpreter's memory, by default 2048
unsigned gs_time_limit_ms();
size_t gs_memory_limit_mb();

class GsSession {
  public:
    GsSession();
    ~GsSession(); // finishes the session if it still holds an instance
    GsSession(const GsSession &) = delete;
    GsSession &operator=(const GsSession &) = delete;

    // Starts the interpreter's process, creates the instance and registers the callbacks. 0;
    // kGsBusy when this or another session holds an instance; the negative code of
    // gsapi_new_instance, or kGsLost when the process cannot be started. Without wait, it
    // returns once the process is started, so that the caller's own work goes on while the
    // process makes the instance; the next call then waits for it and returns its failure (kept
    // in status(), the session then holding nothing).
    int create(const GsCallbacks &callbacks = {}, bool wait = true);

    // Starts the interpreter's process ahead of the first create(), so that it loads while the
    // program makes ready; the next create() of any session of the process takes it. Nothing
    // is done while one is started ahead or a session holds an instance. discard_ahead() ends
    // one that no session took, as the program's exit does.
    static void start_ahead();
    static void discard_ahead();

    // Ends the run with kGsTimedOut once ms milliseconds have passed since create, in
    // wall-clock time, whatever the interpreter or the caller did meanwhile (0, the default: no
    // limit): a call that waits for the interpreter returns at the limit. Between calls the
    // caller asks check_time_limit(), and bounds its own waits (for input) by time_left_ms().
    void set_time_limit(unsigned ms) { time_limit_ms_ = ms; }
    // kGsTimedOut, with the run ended, once the limit has passed; 0 otherwise.
    int check_time_limit();
    // The milliseconds left until the limit (0 once it has passed); -1 without a limit or
    // without an instance.
    long long time_left_ms() const;

    // Initialises the interpreter with the argument list (argument 0 is the program word); the
    // session adds -dSAFER and its memory limit. The path arguments are turned native first
    // (gs_native_args); one without a native form, or whose native form is not UTF-8, gives
    // kGsBadPath and nothing is passed. Negative: the code; the instance stays for finish().
    int init(const std::vector<std::string> &args);

    // gsapi_run_string_begin. 0 or a negative code.
    int begin();

    // Passes len bytes to gsapi_run_string_continue, in pieces of at most 65535 bytes (the
    // interpreter's process takes up to sixteen of them a request). 0 while the interpreter takes them (kGsNeedInput included, and after a quit);
    // a negative code when it reports an error (kept in status(); later feeds return it and
    // pass nothing).
    int feed(const char *data, size_t len);

    // The area that the next feed passes its bytes through, shared with the interpreter's
    // process: a caller that reads its input straight into it (at most feed_buffer_size()
    // bytes) and then calls feed(feed_buffer(), n) saves a copy. Null without an instance.
    char *feed_buffer();
    static size_t feed_buffer_size();

    // Passes the first len bytes of feed_buffer() as feed() would, but returns once they are
    // on their way: the interpreter works on them while the caller fills the next buffer (which
    // is another) or serves its window. Their result comes with the next call of the session
    // (feed_ahead, feed, finish), which waits for it first and returns a failure as feed()
    // does; check_time_limit() and cancel() end the run as they would otherwise.
    int feed_ahead(size_t len);

    // Ends the string run when one was begun and nothing failed, then gsapi_exit and
    // gsapi_delete_instance, in that order; the session holds no instance afterwards and can be
    // created again. Returns status() after the exit: 0 for a clean run, otherwise the first
    // failure of init, begin, feed, end or exit (a failed output shows up at the exit, when the
    // device closes its file). status() and nothing done when no instance is held.
    int finish();

    // Stops a run at once, for a conversion that the user stops part-way: the interpreter's
    // process is killed, whatever it is doing. Returns status(), kGsStopped unless an earlier
    // failure is kept.
    int cancel();

    bool active() const { return child_ != nullptr; }
    bool quit() const { return quit_; }          // the PostScript ended the run with quit
    int status() const { return status_; }       // first failure, 0 when none
    int exit_code() const { return exit_code_; } // the interpreter's last exit code

  private:
    struct Child;
    static std::unique_ptr<Child> start_child(); // null when it cannot be started
    static void end_process(Child &c, bool kill_first);
    // The process started ahead of this process's first create(), if any; one that a forked
    // copy of the program finds is its parent's and is let go, never ended.
    static std::unique_ptr<Child> &started_ahead();
    void fail(int code);
    // Sends one request and waits for its result, relaying output, input and polls; the
    // result's code, or a session code when the run ended otherwise.
    // Without wait it returns once the request is sent; its result is collected later.
    int call(char type, const void *data, size_t len, bool wait = true);
    int collect();               // the result of a request sent ahead, when there is one
    // Whether bytes can go to the interpreter now; otherwise code is what a feed returns (0
    // after a quit, when they are taken and dropped).
    bool can_feed(int &code);
    // Passes the first n bytes of the half that feed_buffer() gives, and turns to the other.
    int send_half(size_t n, bool wait);
    int take_result(int code);   // a continue's result: quit and failures noted
    // Kills the interpreter's process and releases everything of the run; keeps code.
    void abandon(int code);
    // Waits for the interpreter's process to end (killing it first when asked), removes its
    // private folder and leaves the session without an instance.
    void end_child(bool kill_first);
    int release(); // exit (when initialised) and delete
    int take_creation(); // waits for the answer to the instance's creation

    std::chrono::steady_clock::time_point deadline() const;

    std::unique_ptr<Child> child_;
    GsCallbacks callbacks_;
    unsigned time_limit_ms_ = 0;
    std::chrono::steady_clock::time_point created_;
    unsigned generation_ = 0; // counts the runs ended, so that a waiting call sees its own end
    bool in_call_ = false;
    bool creating_ = false;  // the answer to the creation is still to come
    bool in_flight_ = false; // a feed_ahead's result is still to come
    bool initialised_ = false;
    bool begun_ = false;
    bool quit_ = false;
    int status_ = 0;
    int exit_code_ = 0;
};

} // namespace tessary
