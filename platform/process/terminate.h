// Ending a program cleanly when it is told to stop: SIGINT, SIGTERM and SIGHUP.
//
// install_termination_handling() blocks the three signals in the calling thread, which must
// be the program's first (call it at the top of main, before any thread exists, so that every
// later thread inherits the mask), and waits for them on a thread of its own. When one
// arrives:
//   1. termination_requested() becomes true;
//   2. the signal thread waits until no TerminationHold is held, so that a change of machine
//      state in progress finishes whole, but for two seconds at most (a hold that waits for a
//      lock another process keeps must not keep the program alive); from then on a new hold
//      waits until the program ends;
//   3. every child process group started through spawn_process, and every group registered
//      with track_child_group, is ended, together with the groups of everything their members
//      started themselves: SIGTERM, then SIGKILL after a short grace. The children go first,
//      so that none of them writes again what the cleanups remove or put back;
//   4. the cleanups run on the signal thread, the last added first; each wait of theirs for a
//      lock of the layer (win/store.h) ends after two seconds, so a cleanup whose lock cannot be
//      had gives up and leaves its work to the next run;
//   5. a handler that the program set for the signal runs (the engine's save removes its
//      temporary file that way), then the program ends by the signal's default action, so
//      its parent sees the usual status.
// The program's other threads go on running meanwhile; a cleanup takes the layer's locks as
// any code does. Children started through spawn_process have the signals unblocked again.
//
// Without install_termination_handling() the signals keep their default actions, cleanups
// never run and holds cost a lock and nothing more: tests use the functions freely.
#pragma once

#include <functional>
#include <sys/types.h>

namespace tessary {

void install_termination_handling();

// True once a termination signal has arrived.
bool termination_requested();

// Registers fn to run at termination; the id is for remove_cleanup. Thread-safe.
int add_cleanup(std::function<void()> fn);
void remove_cleanup(int id);

// A cleanup for the time of one scope.
class ScopedCleanup {
  public:
    explicit ScopedCleanup(std::function<void()> fn) : id_(add_cleanup(std::move(fn))) {}
    ~ScopedCleanup() { remove_cleanup(id_); }
    ScopedCleanup(const ScopedCleanup &) = delete;
    ScopedCleanup &operator=(const ScopedCleanup &) = delete;

  private:
    int id_;
};

// Held around a short change of machine state (a printer switch, a rename of a finished file)
// that a termination must not cut in two. Holds may be nested and taken by several threads;
// on the signal thread (inside a cleanup) a hold does nothing.
class TerminationHold {
  public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold &) = delete;
    TerminationHold &operator=(const TerminationHold &) = delete;

  private:
    bool held_;
};

// Ends the program as the signal would (its children and cleanups first), for a thread that
// cannot go on: a window program whose display is gone. Never returns, unless termination
// handling is not installed or the calling thread holds a TerminationHold (a change that it
// cannot finish, which the signal thread would wait for): then it returns false at once.
bool end_as_if_signalled(int sig);

// Child process groups ended at termination (spawn_process registers its children itself).
void track_child_group(pid_t pgid);
void untrack_child_group(pid_t pgid);

// Ends every tracked group now, with the groups of their members' descendants: SIGTERM, then
// SIGKILL to what is left after grace_ms.
void end_child_groups(unsigned grace_ms = 500);

// Called with each group as it is tracked, for a program that keeps its own record of its
// children outside the process (so that a later run can end them after a kill -9); null to
// stop. Runs on the thread that tracks the group, outside the facility's locks.
void set_child_group_listener(std::function<void(pid_t pgid)> listener);

} // namespace tessary
