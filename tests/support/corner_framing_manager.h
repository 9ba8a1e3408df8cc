#pragma once

// A window manager of the test's own, on a connection of its own, that does what a busy
// one was seen to do: it puts each window that comes up in a new frame that stands in
// the top left corner of the screen, shows it there, and moves the frame to where the
// window asked to be only when the test says so, without telling the window. Between the
// two a program reads its window's place as the corner. What a framed window asks of its
// size and place before then is done after the frame was placed, as a busy window manager
// comes to it. Windows shown before it began are left as they are, their requests done.
// Message thread (it reads its events when the test calls `read`); nothing without a
// display, or when another window manager has the display.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {

class CornerFramingManager {
public:
    // The height of the title bar above a window in its frame.
    static constexpr int titleHeight = 20;

    CornerFramingManager();
    ~CornerFramingManager();
    CornerFramingManager(const CornerFramingManager&) = delete;
    CornerFramingManager& operator=(const CornerFramingManager&) = delete;

    bool ready() const;
    // Takes in what the windows asked since the last look: frames and shows a window that
    // comes up, gives sizes and places asked for.
    void read();
    // Whether the window behind a component's peer is in a frame of this manager.
    bool frames(juce::Component& window) const;
    // Moves each frame to where its window asked to be when it came up, and tells nobody;
    // then does what the framed windows asked meanwhile.
    void placeFrames();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora::tests
