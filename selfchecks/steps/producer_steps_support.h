#pragma once

// What the producer Steps check's phases share: the window, the waits, clicks at a
// control's visible centre, cell points, bar choice, Ctrl keys through the window peer
// and review images. Message thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"

namespace velmora::desktop {
class ChannelRack;
class Workspace;
} // namespace velmora::desktop

namespace velmora::selfchecks::producer {

inline void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

struct Check {
    explicit Check(desktop::Workspace& workspace);
    ~Check();

    desktop::Workspace& w;
    desktop::ChannelRack& r;
    std::unique_ptr<juce::DocumentWindow> window;

    const Song& song() const;
    std::size_t undoCount() const;
    void waitForCallbacks();
    bool isTargetVisible(juce::Component& component, juce::Point<int> point);
    void clickTarget(juce::Component& component, juce::Point<int> point, juce::ModifierKeys modifiers);
    void clickControl(juce::Component& component);
    juce::Point<int> beatCellPoint(int pitch, std::int64_t tick);
    void selectBar(int bar);
    void clickBarButton(int bar);
    void focus(juce::Component& component, const juce::String& description);
    bool sendCtrlKey(char letter);
    void pressShortcut(char letter);
    void writeReviewImage(juce::Component& component, const juce::String& fileName);
    void openFixture(Song fixture);
    void undo();
    void setView(int id, bool synchronous);
    const MidiPattern& pattern() const;
    // Notes of bar `bar` of the edited pattern.
    std::size_t barNotes(int bar) const;
    bool hasHit(int pitch, std::int64_t tick) const;
    int velocityAt(int pitch, std::int64_t tick) const;
};

// A vertical drag on `target` straight to its handlers: the left button pressed at `at`,
// dragged `pixelsDown` lower and released there with no button. Only the drag is marked
// dragged; the release, like the press, is not. Each carries `at` as its press position.
void sendVerticalDrag(juce::Component& target, juce::Point<int> at, int pixelsDown);

// The phases, in order.
void navigationPhases(Check& check);
void beatPhases(Check& check);
void soundAndRenderPhases(Check& check);

} // namespace velmora::selfchecks::producer
