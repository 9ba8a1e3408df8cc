#pragma once

// Counts the calls the program makes through the framework's table of the X library
// entry points while it lives: looks at the library's queue of events read from the
// server, and requests that wait for the server's answer (about a window, or about the
// pointer). A window at rest should make none but the framework's own pointer polls.
// Message thread; one at a time. Counts nothing without a display.

namespace velmora::tests {

class XLibraryCalls {
public:
    enum Kind {
        queueLooks, // XEventsQueued
        windowQueries, // round trips about windows, atoms and the focus, and XSync
        pointerQueries, // XQueryPointer
    };

    XLibraryCalls();
    ~XLibraryCalls();
    XLibraryCalls(const XLibraryCalls&) = delete;
    XLibraryCalls& operator=(const XLibraryCalls&) = delete;

    bool ready() const { return counting; }
    int count(Kind kind) const;
    void reset();

private:
    bool counting = false;
};

} // namespace velmora::tests
