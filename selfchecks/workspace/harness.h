#pragma once

// What every workspace self-check shares: the waits that let posted work and worker
// jobs finish between steps, synthetic mouse events handed straight to a component,
// and review images written into the folder VELMORA_REVIEW_OUTPUT names.

#include <cstdint>
#include <functional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// One family of waits: how long a slice of the message loop runs, when the wait gives
// up and what it waits for. Each check family uses its own, as its sentence says.
struct IdleWait {
    enum class Sentence { fixed, withJobLabel, withFlags };

    int sliceMs = 10;
    std::uint32_t limitMs = 10000;
    bool failsAtLimit = false; // "reaches" the limit; otherwise "is more than" it
    bool waitsForPanels = true; // also waits for the deferred panel refresh
    bool timedOnlyWhileBusy = false;
    bool skipsSliceWhenIdle = false;
    Sentence form = Sentence::fixed;
    std::string sentence;
};

namespace waits {
extern const IdleWait desktopPreparation;
extern const IdleWait home;
extern const IdleWait loopUi;
extern const IdleWait pianoTimeline;
extern const IdleWait sixtyBar;
extern const IdleWait drumPianoSteps;
extern const IdleWait bounceSelection;
extern const IdleWait timelineTest;
extern const IdleWait workflowUi;
extern const IdleWait feedbackRegression;
// The inline-takes check passes its own sentence.
IdleWait inlineTakes(std::string sentence);
} // namespace waits

// Runs the message loop until the workspace is idle as `wait` defines it; throws
// std::runtime_error with the wait's sentence once its limit passes first.
void waitForWorkspaceIdle(desktop::Workspace& workspace, const IdleWait& wait);

// Throws `sentence` as the check's failure unless `holds`.
void requireCheck(bool holds, const char* sentence);
void requireCheck(bool holds, const std::string& sentence);

// Runs the message loop in `sliceMs` slices until `done` holds; throws
// std::runtime_error with `sentence` once more than `limitMs` passed first.
void pumpMessagesUntil(const std::function<bool()>& done, int sliceMs, std::uint32_t limitMs,
                       const std::string& sentence);
// The same, until the workspace has no job running.
void waitWhileJobRuns(desktop::Workspace& workspace, int sliceMs, std::uint32_t limitMs, const std::string& sentence);

// A mouse event from the main mouse source at `position` in `component`'s own
// coordinates, pressed at `downPosition`; dragged whenever the two differ at all.
juce::MouseEvent syntheticMouseEvent(juce::Component& component, juce::Point<float> position,
                                     juce::Point<float> downPosition, juce::ModifierKeys modifiers, int clicks = 1);

// The same, bound to one component.
class SyntheticMouse {
public:
    explicit SyntheticMouse(juce::Component& target) : component(target) {}
    juce::MouseEvent operator()(juce::Point<float> position, juce::Point<float> downPosition,
                                juce::ModifierKeys modifiers) const
    {
        return syntheticMouseEvent(component, position, downPosition, modifiers);
    }

private:
    juce::Component& component;
};

// Press, drag and release on one component, each straight to its handler; a drag and
// the release carry the press position as their mouse-down position.
class SyntheticGesture {
public:
    explicit SyntheticGesture(juce::Component& target) : component(target) {}

    void press(juce::Point<float> at, juce::ModifierKeys mods)
    {
        down = at;
        component.mouseDown(syntheticMouseEvent(component, at, at, mods));
    }
    void drag(juce::Point<float> to, juce::ModifierKeys mods)
    {
        component.mouseDrag(syntheticMouseEvent(component, to, down, mods));
    }
    void release(juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        component.mouseUp(syntheticMouseEvent(component, at, down, mods));
    }
    void click(juce::Point<float> at, juce::ModifierKeys mods)
    {
        press(at, mods);
        release(at);
    }
    void dragFromTo(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods,
                    juce::ModifierKeys releaseMods = {})
    {
        press(from, mods);
        drag(to, mods);
        release(to, releaseMods);
    }

private:
    juce::Component& component;
    juce::Point<float> down;
};

// Gives a check's workspace the application's main menus and commands, as the main
// window gives its own; the clip, pattern and track menus are built from them.
void useApplicationMenus(desktop::Workspace& workspace);

// The folder VELMORA_REVIEW_OUTPUT names; none when it is unset or empty.
juce::File reviewOutputFolder();

// Shows dock panel `panel` for track `trackIndex` (Sound and Audio expanded), waits
// and writes a PNG of the whole workspace.
void writePanelReviewImage(desktop::Workspace& workspace, const juce::File& folder, int panel, int trackIndex,
                           const juce::String& fileName);
// Waits and writes a PNG of the whole workspace as it is.
void writeWorkspaceReviewImage(desktop::Workspace& workspace, const juce::File& folder, const juce::String& fileName);
// Opens `file` and truncates it, then writes what `render` gives as PNG; false on any
// failure. An existing review image is replaced, never appended to.
bool writePngReplacing(const juce::File& file, const std::function<juce::Image()>& render);

} // namespace velmora::selfchecks
