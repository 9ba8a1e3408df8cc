#pragma once

// The display going away under the program: its X server ended or was killed, or the
// connection to it broke. The X library then calls its handler of a broken connection
// and ends the program once that handler returns. The framework's handler says nothing,
// so the program ended with status 1, without a word and without anything it does at
// its end (the session it had marked as running stayed marked so).

#include <functional>
#include <memory>

namespace velmora {

// While it lives, a broken display connection runs `lastWords` with the display's name
// (as the connection was opened, e.g. ":0") and then ends the program at once with status
// 1, never returning into the X library: no destructor runs, as tearing the windows down
// would need the display. `lastWords` runs on the thread whose call found the connection
// broken, which is the message thread (the program makes its X calls there); it must not
// call the X library, and it is kept to a few writes. Message thread; does nothing
// without a display.
class DisplayLossEnding {
public:
    explicit DisplayLossEnding(std::function<void(const char* displayName)> lastWords);
    ~DisplayLossEnding();
    DisplayLossEnding(const DisplayLossEnding&) = delete;
    DisplayLossEnding& operator=(const DisplayLossEnding&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
