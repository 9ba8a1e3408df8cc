#pragma once

// The system's requests that the program quit: SIGTERM (the desktop session at
// logout, kill, systemctl), SIGINT (Ctrl+C in the terminal that started it) and
// SIGHUP (that terminal closed). A signal arrives on any thread at any moment,
// where almost nothing may run, so its handler only counts it on an eventfd;
// the message thread watches the descriptor and asks to quit its ordinary way.

#include <cstdint>

namespace velmora {

// Holds the three signals back on the calling thread, and on the threads it starts
// later: for the program's first moments, before any thread, so that a request while
// the libraries load and the window system starts waits for QuitSignals instead of
// ending the program at once.
void holdQuitSignals() noexcept;
// Lets them through again; one that came meanwhile arrives now.
void releaseQuitSignals() noexcept;

class QuitSignals {
public:
    // Catches the three signals, then releases any held back (the requests that came
    // meanwhile are counted). A signal the process was started ignoring stays
    // ignored (nohup keeps a closed terminal's SIGHUP away on purpose). Throws
    // std::system_error when the descriptor or a handler cannot be made, and
    // std::logic_error while another QuitSignals exists.
    QuitSignals();
    // Puts the earlier handlers back.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Readable while a request waits. It stays open until the process ends, so a
    // handler still running on another thread never writes into a reused descriptor.
    int descriptor() const noexcept;
    // The requests that came since the last call, 0 when none; never blocks.
    std::uint64_t take() noexcept;
};

} // namespace velmora
