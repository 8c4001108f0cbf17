#include "ghostscript/gsession.h"

#include "ghostscript/gsargs.h"
#include "ghostscript/worker.h"
#include "ghostscript/leftovers.h"
#include "process/terminate.h"
#include "win/path.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ghostscript/ierrors.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessary {

struct GsSession::Child {
    pid_t owner = -1; // the process that started it (a forked copy of the program is not)
    pid_t pid = -1;
    int fd = -1;         // the session's end of the socket, non-blocking
    char *area = nullptr; // the feed area, shared with the process: two halves
    unsigned half = 0;    // the half that the next request fills
    std::string temp;    // the run's private temporary folder
    int cleanup = 0;     // the termination cleanup that kills the process and removes temp
    std::string pending; // received bytes not yet taken as frames
};

namespace {

using Clock = std::chrono::steady_clock;

// Set while any session of the process holds an instance.
std::atomic<bool> g_instance_held{false};
// The session that holds it, for the program's exit.
GsSession *g_holder = nullptr;

// A session still running when the program exits (a static one) is stopped before the
// termination handling's own statics go.
void stop_at_exit() {
    if (g_holder) g_holder->cancel();
    GsSession::discard_ahead();
}

constexpr auto kPollInterval = std::chrono::milliseconds(10);
const char kTempPrefix[] = "tessary-gs-";

unsigned long env_number(const char *name, unsigned long fallback) {
    const char *v = getenv(name);
    if (!v || !*v) return fallback;
    char *end = nullptr;
    errno = 0;
    unsigned long n = strtoul(v, &end, 10);
    if (errno || *end || *v == '-') return fallback;
    return n;
}

// The folder that holds the runs' private temporary folders: the machine's Windows\Temp, or
// the system's when the machine has none.
std::string temp_parent() {
    char windows[1024];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    std::string native;
    struct stat st;
    if (n > 0 && n < sizeof windows &&
        native_path(join_path(windows, "Temp").c_str(), native) == ERROR_SUCCESS &&
        stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return native;
    const char *tmp = getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

// Whether the process ends (and is reaped) within ms milliseconds. Its end is waited for on a
// descriptor of the process, so the wait ends the moment it does.
bool ended_within(pid_t pid, int ms) {
    int pfd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (pfd >= 0) {
        pollfd p{pfd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, ms);
        } while (r < 0 && errno == EINTR);
        close(pfd);
        if (r <= 0) return false;
    } else {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            pid_t r = waitpid(pid, nullptr, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) return true;
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

void reap(pid_t pid, bool kill_first) {
    // It ends by itself after its last answer; a process that does not is killed.
    if (!kill_first && ended_within(pid, 2000)) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Takes one whole frame off the front of buf; false when none is complete yet.
bool take_frame(std::string &buf, char &type, std::string &payload) {
    if (buf.size() < gsworker::kHeader) return false;
    uint32_t n;
    memcpy(&n, buf.data() + 1, 4);
    if (buf.size() < gsworker::kHeader + n) return false;
    type = buf[0];
    payload.assign(buf, gsworker::kHeader, n);
    buf.erase(0, gsworker::kHeader + n);
    return true;
}

} // namespace

unsigned gs_time_limit_ms() {
    unsigned long v = env_number("TESSARY_GS_TIMEOUT_MS", 600000);
    return v > 0xFFFFFFFFul ? 0xFFFFFFFFu : (unsigned)v;
}

size_t gs_memory_limit_mb() {
    unsigned long v = env_number("TESSARY_GS_MEMORY_MB", 2048);
    return v == 0 || v > (1ul << 20) ? 2048 : (size_t)v;
}

GsSession::GsSession() = default;

GsSession::~GsSession() {
    if (!child_) return;
    if (in_call_)
        abandon(kGsStopped);
    else
        finish();
}

void GsSession::fail(int code) {
    if (code < 0 && status_ == 0) status_ = code;
}

int GsSession::create(const GsCallbacks &cb, bool wait) {
    if (child_) return kGsBusy;
    bool expected = false;
    if (!g_instance_held.compare_exchange_strong(expected, true)) return kGsBusy;
    initialised_ = begun_ = quit_ = false;
    status_ = exit_code_ = 0;
    created_ = Clock::now();
    callbacks_ = cb;

    std::unique_ptr<Child> &ahead = started_ahead();
    if (ahead)
        child_ = std::move(ahead);
    else
        child_ = start_child();
    if (!child_) {
        g_instance_held = false;
        return kGsLost;
    }
    g_holder = this;

    creating_ = true;
    if (!wait) return 0;
    int code = take_creation();
    if (code < 0) status_ = 0; // told here: the session holds nothing
    return code;
}

int GsSession::take_creation() {
    // The process answers its creation of the instance.
    creating_ = false;
    int code = call(0, nullptr, 0);
    if (code < 0) {
        if (child_) abandon(code);
        fail(code);
        return status_;
    }
    return 0;
}

void GsSession::abandon(int code) {
    if (!child_) return;
    // A termination signal has ended the interpreter: the program ends by that signal in a
    // moment, and nothing of it is to go on as if the run had failed.
    if (code == kGsLost && termination_requested())
        for (;;) pause();
    end_child(true);
    fail(code);
}

std::unique_ptr<GsSession::Child> GsSession::start_child() {
    static const bool registered = std::atexit(stop_at_exit) == 0;
    (void)registered;
    std::string parent = temp_parent();
    remove_leftovers(parent, kTempPrefix);
    std::string temp = parent + "/" + kTempPrefix + run_tag() + "-XXXXXX";
    size_t memory = gs_memory_limit_mb() << 20;
    pid_t pid = -1;
    int fd = -1;
    int cleanup = 0;
    // The feed area: a memory file of the session's and the process's, nothing else's.
    int area_fd = memfd_create("tessary-gs-feed", MFD_CLOEXEC);
    void *area = MAP_FAILED;
    if (area_fd >= 0 && ftruncate(area_fd, gsworker::kFeedArea) == 0)
        area = mmap(nullptr, gsworker::kFeedArea, PROT_READ | PROT_WRITE, MAP_SHARED, area_fd, 0);
    if (area == MAP_FAILED) {
        if (area_fd >= 0) close(area_fd);
        return nullptr;
    }
    {
        // The folder, the process and the cleanup that removes both come into being as one
        // step: a termination signal meanwhile waits for it, and then finds all three.
        TerminationHold hold;
        bool started = mkdtemp(temp.data()) != nullptr;
        if (started && !gsworker::start(temp, 2 * memory + (size_t(1) << 30), area_fd, pid, fd)) {
            rmdir(temp.c_str());
            started = false;
        }
        close(area_fd);
        if (!started) {
            munmap(area, gsworker::kFeedArea);
            return nullptr;
        }
        track_child_group(pid);
        cleanup = add_cleanup([pid, temp] {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            remove_tree(temp);
        });
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto c = std::make_unique<Child>();
    c->owner = getpid();
    c->pid = pid;
    c->fd = fd;
    c->area = static_cast<char *>(area);
    c->temp = temp;
    c->cleanup = cleanup;
    return c;
}

void GsSession::end_process(Child &c, bool kill_first) {
    reap(c.pid, kill_first);
    close(c.fd);
    munmap(c.area, gsworker::kFeedArea);
    remove_tree(c.temp);
    remove_cleanup(c.cleanup);
    untrack_child_group(c.pid);
}

std::unique_ptr<GsSession::Child> &GsSession::started_ahead() {
    static std::unique_ptr<Child> ahead;
    if (ahead && ahead->owner != getpid()) ahead.release(); // the parent's, left to it
    return ahead;
}

void GsSession::start_ahead() {
    std::unique_ptr<Child> &ahead = started_ahead();
    if (ahead || g_instance_held) return;
    ahead = start_child();
}

void GsSession::discard_ahead() {
    std::unique_ptr<Child> ahead = std::move(started_ahead());
    if (ahead) end_process(*ahead, true);
}

void GsSession::end_child(bool kill_first) {
    std::unique_ptr<Child> c = std::move(child_);
    end_process(*c, kill_first);
    ++generation_;
    initialised_ = begun_ = creating_ = in_flight_ = false;
    g_holder = nullptr;
    g_instance_held = false;
}

int GsSession::call(char type, const void *data, size_t len, bool wait) {
    if (!child_) return kGsNoInstance;
    if (in_call_) return kGsBusy;
    if (creating_ && type != 0) {
        int code = take_creation();
        if (code < 0) return code;
    }
    in_call_ = true;
    const unsigned generation = generation_;
    std::string out = type ? gsworker::frame(type, data, len) : std::string();
    size_t sent = 0;
    int result = 0;
    bool answered = false;
    auto next_poll = Clock::now() + kPollInterval;
    std::string payload;
    while (!answered && generation_ == generation && (wait || sent < out.size())) {
        Child *c = child_.get();
        pollfd p{c->fd, (short)(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        auto now = Clock::now();
        auto until = next_poll;
        if (time_limit_ms_ && deadline() < until) until = deadline();
        int timeout = until > now ? (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - now + std::chrono::microseconds(999))
                                        .count()
                                  : 0;
        int n = ::poll(&p, 1, timeout);
        now = Clock::now();
        if (n < 0 && errno != EINTR) {
            abandon(kGsLost);
            break;
        }
        if (n > 0 && (p.revents & POLLOUT)) {
            ssize_t k = send(c->fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (k > 0)
                sent += (size_t)k;
            else if (k < 0 && errno != EAGAIN && errno != EINTR) {
                abandon(kGsLost);
                break;
            }
        }
        if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[65536];
            ssize_t k = recv(c->fd, buf, sizeof buf, 0);
            if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR)) {
                abandon(kGsLost);
                break;
            }
            if (k > 0) c->pending.append(buf, (size_t)k);
            char ftype;
            while (!answered && generation_ == generation &&
                   take_frame(child_->pending, ftype, payload)) {
                int plen = (int)payload.size();
                switch (ftype) {
                case gsworker::kResult: {
                    int32_t v[2] = {gs_error_Fatal, 0};
                    if (payload.size() == sizeof v) memcpy(v, payload.data(), sizeof v);
                    result = v[0];
                    exit_code_ = v[1];
                    answered = true;
                    break;
                }
                case gsworker::kOut:
                    if (callbacks_.out) callbacks_.out(callbacks_.handle, payload.data(), plen);
                    break;
                case gsworker::kErr:
                    if (callbacks_.err) callbacks_.err(callbacks_.handle, payload.data(), plen);
                    break;
                case gsworker::kWantInput: {
                    int32_t want = 0;
                    if (payload.size() == sizeof want) memcpy(&want, payload.data(), sizeof want);
                    std::string data(want > 0 && want <= 1 << 20 ? (size_t)want : 0, '\0');
                    int got = 0;
                    if (callbacks_.in && !data.empty())
                        got = callbacks_.in(callbacks_.handle, data.data(), (int)data.size());
                    if (generation_ != generation) break;
                    if (got < 0 || got > (int)data.size()) got = 0;
                    out += gsworker::frame(gsworker::kInput, data.data(), (size_t)got);
                    break;
                }
                default:
                    abandon(kGsLost);
                    break;
                }
            }
        }
        if (answered || generation_ != generation) break;
        if (time_limit_ms_ && now >= deadline()) {
            abandon(kGsTimedOut);
            break;
        }
        if (now >= next_poll) {
            next_poll = now + kPollInterval;
            if (callbacks_.poll && callbacks_.poll(callbacks_.handle) < 0 &&
                generation_ == generation) {
                abandon(kGsStopped);
                break;
            }
        }
    }
    in_call_ = false;
    if (generation_ != generation) return status_ ? status_ : kGsStopped;
    return result;
}

int GsSession::init(const std::vector<std::string> &args) {
    if (!child_) return kGsNoInstance;
    if (in_call_) return kGsBusy;
    std::vector<std::string> native;
    if (!gs_native_args(args, native)) {
        fail(kGsBadPath);
        return kGsBadPath;
    }
    // Contained whatever the caller asked for: the safe mode, and an allocation limit inside
    // the interpreter, so that a job that allocates without end gets a VMerror.
    native.insert(native.begin() + (native.empty() ? 0 : 1),
                  {"-dSAFER", "-K" + std::to_string(gs_memory_limit_mb() * 1024)});
    std::string payload;
    for (const std::string &a : native) {
        payload += a;
        payload += '\0';
    }
    int code = call(gsworker::kInit, payload.data(), payload.size());
    if (!child_) return status_;
    initialised_ = true;
    // init answers Quit when the arguments ran a job that quit (for example -h): a normal end.
    if (code == gs_error_Quit) {
        quit_ = true;
        return 0;
    }
    if (code < 0) fail(code);
    return code < 0 ? code : 0;
}

int GsSession::begin() {
    if (!child_) return kGsNoInstance;
    if (in_call_) return kGsBusy;
    if (status_ < 0) return status_;
    if (quit_) return 0;
    int code = call(gsworker::kBegin, nullptr, 0);
    if (!child_) return status_;
    if (code < 0 && code != kGsNeedInput) {
        fail(code);
        return code;
    }
    begun_ = true;
    return 0;
}

int GsSession::take_result(int code) {
    if (!child_) return status_;
    if (code == gs_error_Quit) {
        quit_ = true;
        return 0;
    }
    if (code < 0 && code != kGsNeedInput) {
        fail(code);
        return code;
    }
    return 0;
}

int GsSession::collect() {
    if (!in_flight_) return 0;
    in_flight_ = false;
    return take_result(call(0, nullptr, 0));
}

bool GsSession::can_feed(int &code) {
    if (!child_) {
        code = status_ < 0 ? status_ : kGsNoInstance;
        return false;
    }
    if (in_call_) {
        code = kGsBusy;
        return false;
    }
    // A request sent ahead has had the time that the caller took to fill the other half.
    code = collect();
    if (code || !child_ || status_ < 0) {
        if (!code) code = status_;
        return false;
    }
    code = quit_ || begun_ ? 0 : kGsNoInstance;
    return begun_ && !quit_;
}

int GsSession::send_half(size_t n, bool wait) {
    uint32_t v[2] = {child_->half, (uint32_t)n};
    child_->half ^= 1;
    return call(gsworker::kContinue, v, sizeof v, wait);
}

int GsSession::feed(const char *data, size_t len) {
    int code;
    if (!can_feed(code)) return code;
    while (len > 0) {
        size_t n = len < gsworker::kFeedFrame ? len : gsworker::kFeedFrame;
        char *area = feed_buffer();
        if (data != area) memcpy(area, data, n);
        if ((code = take_result(send_half(n, true))) != 0) return code;
        if (!child_ || quit_) return status_ < 0 ? status_ : 0;
        data += n;
        len -= n;
    }
    return 0;
}

int GsSession::feed_ahead(size_t len) {
    if (child_ && !in_call_ && len > gsworker::kFeedFrame) return kGsBusy;
    int code;
    if (!can_feed(code) || len == 0) return code;
    send_half(len, false);
    if (!child_) return status_;
    in_flight_ = true;
    return 0;
}

char *GsSession::feed_buffer() {
    return child_ && !in_call_ ? child_->area + child_->half * gsworker::kFeedFrame : nullptr;
}

size_t GsSession::feed_buffer_size() {
    return gsworker::kFeedFrame;
}

int GsSession::finish() {
    if (!child_) return status_;
    if (in_call_) return kGsBusy;
    collect();
    if (!child_) return status_;
    if (begun_ && !quit_ && status_ == 0) {
        int code = call(gsworker::kEnd, nullptr, 0);
        if (!child_) return status_;
        if (code == gs_error_Quit)
            quit_ = true;
        else if (code < 0)
            fail(code);
    }
    return release();
}

std::chrono::steady_clock::time_point GsSession::deadline() const {
    return created_ + std::chrono::milliseconds(time_limit_ms_);
}

long long GsSession::time_left_ms() const {
    if (!child_ || !time_limit_ms_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - Clock::now());
    return left.count() > 0 ? left.count() : 0;
}

int GsSession::check_time_limit() {
    if (!child_ || in_call_ || !time_limit_ms_ || Clock::now() < deadline()) return 0;
    abandon(kGsTimedOut);
    return kGsTimedOut;
}

int GsSession::cancel() {
    if (!child_) return status_;
    abandon(kGsStopped);
    return status_;
}

int GsSession::release() {
    bool initialised = initialised_;
    int code = call(gsworker::kExit, nullptr, 0);
    if (!child_) return status_;
    if (initialised && code < 0 && code != gs_error_Quit) fail(code);
    end_child(false);
    return status_;
}

} // namespace tessary
