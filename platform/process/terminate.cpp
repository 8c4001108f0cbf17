#include "process/terminate.h"

#include "win/processid.h"
#include "win/store.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>
#include <unistd.h>

namespace tessary {

namespace {

// The facility's state lives for the whole process and is never destroyed: the signal thread
// and the reaper threads of child processes use it while the program ends and its static
// objects are destroyed.
struct State {
    std::mutex lock; // guards the cleanups, the child groups and the listener
    std::map<int, std::function<void()>> cleanups;
    int next_id = 1;
    std::set<pid_t> groups;
    std::function<void(pid_t)> listener;
    std::shared_timed_mutex hold; // shared by holds, taken whole by the signal thread
};

State &state() {
    static State *s = new State;
    return *s;
}

// How long the signal thread waits for the holds in progress, and for each lock its cleanups
// take: a hold or a lock that cannot be had (another process that never lets go of it) must
// not keep the program from ending. What is not done then is left for the next run.
constexpr auto kHoldWait = std::chrono::seconds(2);
constexpr unsigned kCleanupLockWaitMs = 2000;

std::atomic<bool> g_requested{false};
std::atomic<bool> g_installed{false};
thread_local bool t_signal_thread = false;
thread_local int t_hold_depth = 0;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void run_cleanups() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(state().lock);
            if (state().cleanups.empty()) return;
            auto last = std::prev(state().cleanups.end());
            fn = std::move(last->second);
            state().cleanups.erase(last);
        }
        if (fn) fn();
    }
}

void signal_thread() {
    t_signal_thread = true;
    sigset_t set = stop_signals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    g_requested = true;
    // Never released: the program ends below. A hold still in progress after the wait (a
    // thread waiting for a lock) goes on meanwhile; new holds wait for ever (see below).
    (void)state().hold.try_lock_for(kHoldWait);
    end_child_groups();
    {
        LockWaitLimit limit(kCleanupLockWaitMs);
        run_cleanups();
    }
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // A handler that the program has set for the signal runs last (a save in progress
    // removes its temporary file that way); then the signal's default action ends the program.
    raise(sig);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

} // namespace

void install_termination_handling() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set = stop_signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(signal_thread).detach();
        g_installed = true;
    });
}

bool termination_requested() { return g_requested; }

bool end_as_if_signalled(int sig) {
    if (!g_installed || t_signal_thread || t_hold_depth > 0) return false;
    // The signal blocked in every thread but taken by the signal thread, which ends the program.
    kill(getpid(), sig);
    for (;;)
        pause();
}

int add_cleanup(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(state().lock);
    int id = state().next_id++;
    state().cleanups.emplace(id, std::move(fn));
    return id;
}

void remove_cleanup(int id) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().cleanups.erase(id);
}

TerminationHold::TerminationHold() : held_(!t_signal_thread && t_hold_depth == 0) {
    if (held_) {
        state().hold.lock_shared();
        // Once the program is ending, no new change of machine state begins; the signal thread
        // may have given up waiting for the holds, so the lock alone does not keep this one out.
        if (g_requested) {
            state().hold.unlock_shared();
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    if (!t_signal_thread) ++t_hold_depth;
}

TerminationHold::~TerminationHold() {
    if (!t_signal_thread) --t_hold_depth;
    if (held_) state().hold.unlock_shared();
}

void track_child_group(pid_t pgid) {
    if (pgid <= 0) return;
    std::function<void(pid_t)> listener;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().groups.insert(pgid);
        listener = state().listener;
    }
    if (listener) listener(pgid);
}

void set_child_group_listener(std::function<void(pid_t)> listener) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().listener = std::move(listener);
}

void untrack_child_group(pid_t pgid) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().groups.erase(pgid);
}

void end_child_groups(unsigned grace_ms) {
    std::vector<pid_t> tracked;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        tracked.assign(state().groups.begin(), state().groups.end());
    }
    if (tracked.empty()) return;
    // The descendants are found before anything is signalled, while their parents still run.
    std::vector<pid_t> groups = groups_with_descendants(tracked);
    for (pid_t g : groups) kill(-g, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        bool alive = false;
        for (pid_t g : groups)
            if (kill(-g, 0) == 0) alive = true;
        if (!alive || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t g : groups) kill(-g, SIGKILL);
}

} // namespace tessary
