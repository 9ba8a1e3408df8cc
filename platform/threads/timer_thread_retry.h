#pragma once

// The framework runs every timer (each repaint, the window's tick) on one thread of its
// own, started once at the first timer and never again when the system refuses it (a
// per-user thread limit): the window then stays unpainted while keys still work. While
// that thread is missing, TimerThreadRetry asks the framework to start it again ten
// times a second, from the message loop (a timer descriptor the loop watches, no thread
// of its own), until it runs; a thread another job held back is free again soon.

namespace velmora {

// Whether the framework's timer thread runs in this process.
bool frameworkTimerThreadRuns();

class TimerThreadRetry {
public:
    // Message thread, once the message loop exists. Quietly does nothing when the
    // descriptor cannot be made.
    TimerThreadRetry();
    ~TimerThreadRetry();
    TimerThreadRetry(const TimerThreadRetry&) = delete;
    TimerThreadRetry& operator=(const TimerThreadRetry&) = delete;

private:
    void check();

    int descriptor = -1;
};

} // namespace velmora
