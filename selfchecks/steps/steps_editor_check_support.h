#pragma once

// The driving operations of the Steps editor check: opening a fixture, cell clicks
// and drags at the cells' visible centres, control clicks through the control's own
// mouse handling, keys, the deferred-work wait and review images. Message thread only.

#include <cstddef>
#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"

namespace velmora::desktop {
class ChannelRack;
class Workspace;
} // namespace velmora::desktop

namespace velmora::selfchecks::steps {

void expect(bool holds, const std::string& sentence);

// Lets everything the editor and the workspace posted run; fails after two seconds.
void waitForStepsCallbacks();

class StepsDriver {
public:
    explicit StepsDriver(desktop::Workspace& workspace);

    desktop::Workspace& w;
    desktop::ChannelRack& e;

    const Song& song() const;
    std::size_t undoDepth() const;
    std::size_t redoDepth() const;
    const MidiPattern* pattern() const;
    void sync();

    void openStepsFixture(const Song& song);
    juce::Point<float> stepCellCentre(int pitch, int step);
    void clickStepCell(int pitch, int step, juce::ModifierKeys modifiers = {});
    void clickStepsControl(juce::Component& control);
    // Mouse events straight to the editor, as makeStepsMouseEvent makes them.
    void mouseDown(juce::Point<float> at);
    void mouseDrag(juce::Point<float> down, juce::Point<float> at);
    void mouseUp(juce::Point<float> down, juce::Point<float> at);
    bool pressStepsKey(int keyCode, juce::ModifierKeys modifiers = {}, juce::juce_wchar text = 0);
    void undo();
    void redo();
    void chooseView(int id, bool async);
    juce::TextButton* findStepRowButton(int pitch, const juce::String& text);
    Note findSourceNote(const std::string& id) const;
    bool hitAt(int pitch, std::int64_t tick) const;
    void writeStepsReviewImage(const juce::String& name);
    // A copy of the song with `change` applied, committed outside the editor with an
    // empty undo label.
    void outsideEdit(const std::function<void(Song&)>& change);
    juce::String feedback() const;
};

} // namespace velmora::selfchecks::steps
