#pragma once

// The processes below a process, found through /proc by their parent links.
// A process that puts itself into a session or group of its own (setsid)
// leaves its parent's group, so killing a group does not reach it; its parent
// link stays, which is what these functions follow.

#include <functional>
#include <sys/types.h>

namespace velmora {

// Makes this process the reaper of its orphaned descendants (a killed child's
// own children become this process's children instead of init's), so that
// endOwnDescendants can find them all. Whether the system agreed.
bool becomeDescendantReaper() noexcept;

// Kills (SIGKILL) every child of this process and reaps it, again and again
// until none is left: with becomeDescendantReaper the grandchildren of a
// killed child become children here and go in the next round. Async-signal-safe
// (no allocation, no locks), so it may run in a fatal signal's handler.
void endOwnDescendants() noexcept;

// Kills (SIGKILL) every living descendant of `root`, repeating until a pass
// finds none (or 100 passes), without touching `root` itself. Meant for a
// root that is stopped or reaps its orphans, so that descendants cannot slip
// away from it between passes. Async-signal-safe.
void killDescendantsOf(pid_t root) noexcept;

// Runs `run` in a child process (which ends by std::exit with its result and
// dies with this process) while this process adopts every orphan below it;
// once the child has ended, ends every process below this one. Returns the
// child's exit code; when a signal ended the child, this process ends by the
// same signal. When no child can be made, runs `run` here. Call it before any
// thread is started.
int runInReapedChild(const std::function<int()>& run);

} // namespace velmora
