#pragma once

// The strip under the piano roll: one stem per note, its height the velocity.
// Dragging a stem moves the selected notes' velocities by one amount; dragging across
// empty space (or Alt-dragging) draws a ramp. The drag only changes what is painted;
// the release commits the notes as one edit.

#include <cstdint>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/piano_roll/shape_sprites.h"
#include "desktop/shell/workspace_shell.h"
#include "model/song.h"

namespace velmora::desktop {

class PianoRollView;

class VelocityLane final : public juce::Component, public juce::SettableTooltipClient {
public:
    VelocityLane(WorkspaceShell& shell, PianoRollView& roll);

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    int velocityAtY(float y) const;
    std::vector<Note> rampedNotes() const;
    bool gestureStillValid() const;
    void cancelGesture();
    bool isGestureRunning() const noexcept { return running; }

private:
    float scroll() const;
    bool isTarget(std::size_t index) const;

    WorkspaceShell& shell;
    PianoRollView& roll;
    bool running = false; // the edit token is held
    std::uint64_t pressIdentity = 0;
    std::uint64_t pressRevision = 0;
    std::vector<Note> pressNotes;
    std::vector<std::size_t> targetIndices;
    std::vector<std::string> pressSelection;
    std::string pressPatternId;
    std::string pressTrackId;
    std::uint64_t pressLayoutCount = 0;
    juce::Point<float> pressPoint;
    juce::Point<float> currentPoint;
    int velocityOffset = 0;
    int hoverNoteIndex = -1;
    int pressedNoteIndex = -1;
    bool moved = false;
    bool ramping = false;
    ShapeSprites headSprites; // painting's cache, not state
};

} // namespace velmora::desktop
