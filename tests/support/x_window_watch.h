#pragma once

// What the X server does with the program's top-level windows, as another program on the
// display sees it from the screen's root (a connection of the test's own): the sizes each
// window is given before a window manager frames it, and each frame the window manager
// puts on screen, with the window inside and the frame's size then. What a user sees
// come up, and in what order, whatever the program was told. Message thread; sees
// nothing without a display.

#include <map>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {

class XWindowWatch {
public:
    XWindowWatch();
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    bool ready() const { return display != nullptr; }
    // Takes in what the server told since the last look.
    void read();

    struct Shown {
        unsigned long window = 0; // the framed window
        juce::Rectangle<int> frame; // the frame as it came on screen
    };
    // The frames a window manager put on screen since the watch began, in order.
    const std::vector<Shown>& framesShown() const { return shown; }
    // The sizes and places the window behind a native handle had, from its making until a
    // window manager framed it, in order.
    std::vector<juce::Rectangle<int>> geometryBeforeFraming(void* nativeHandle) const;
    // Whether a window manager has put the window behind a native handle in a frame on screen.
    bool framedOnScreen(void* nativeHandle) const;

private:
    void* display = nullptr;
    // The X library as this watch loaded it, and its closing call: the watch may outlive
    // the framework's message loop, whose end lets go of the framework's own X symbols.
    void* library = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    unsigned long root = 0;
    struct Window {
        std::vector<juce::Rectangle<int>> geometry; // while a child of the root
        unsigned long frame = 0; // the frame a window manager put it in
        unsigned long client = 0; // for a frame: the window it holds
    };
    std::map<unsigned long, Window> windows;
    std::vector<Shown> shown;
};

} // namespace velmora::tests
