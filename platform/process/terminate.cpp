#include "process/terminate.h"

#include "win/processid.h"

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

std::mutex g_lock; // guards the cleanups and the child groups
std::map<int, std::function<void()>> g_cleanups;
int g_next_id = 1;
std::set<pid_t> g_groups;
std::function<void(pid_t)> g_listener;

std::shared_mutex g_hold;              // shared by holds, taken whole by the signal thread
std::atomic<bool> g_requested{false};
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
            std::lock_guard<std::mutex> guard(g_lock);
            if (g_cleanups.empty()) return;
            auto last = std::prev(g_cleanups.end());
            fn = std::move(last->second);
            g_cleanups.erase(last);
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
    g_hold.lock(); // never released: the program ends below
    end_child_groups();
    run_cleanups();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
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
    });
}

bool termination_requested() { return g_requested; }

int add_cleanup(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(g_lock);
    int id = g_next_id++;
    g_cleanups.emplace(id, std::move(fn));
    return id;
}

void remove_cleanup(int id) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_cleanups.erase(id);
}

TerminationHold::TerminationHold() : held_(!t_signal_thread && t_hold_depth == 0) {
    if (held_) g_hold.lock_shared();
    if (!t_signal_thread) ++t_hold_depth;
}

TerminationHold::~TerminationHold() {
    if (!t_signal_thread) --t_hold_depth;
    if (held_) g_hold.unlock_shared();
}

void track_child_group(pid_t pgid) {
    if (pgid <= 0) return;
    std::function<void(pid_t)> listener;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_groups.insert(pgid);
        listener = g_listener;
    }
    if (listener) listener(pgid);
}

void set_child_group_listener(std::function<void(pid_t)> listener) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_listener = std::move(listener);
}

void untrack_child_group(pid_t pgid) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_groups.erase(pgid);
}

void end_child_groups(unsigned grace_ms) {
    std::vector<pid_t> tracked;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        tracked.assign(g_groups.begin(), g_groups.end());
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
