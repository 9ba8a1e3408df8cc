/*
 * Runs the sixty-bar producer check from a new project to the closing message. It shows a
 * workspace in a window, opens the starter song in a known state, then passes one SixtyBarCheck
 * through building, delivery, key and velocity edits and tempo mapping. That object carries the
 * track numbers, pattern ids and saved song from stage to stage, so the stages cannot be
 * reordered. The window only borrows the workspace and has to go first.
 */
#include "selfchecks/workspace/sixty/sixty_bar_check.h"

#include <memory>

#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"

namespace velmora::selfchecks {

namespace {
// Written only after all stages have returned, so it has to name what they really cover. Change it
// together with them.
constexpr const char* passed =
    "Sixty-bar beat: drums, bass and keys drawn, grown past four bars, repeated to bar 60, intro and breakdown, a "
    "variation, a lead started on an empty track and moved to the hook, Fit song, sound at bar 57, Save and Open, "
    "stereo WAV export, stems, MIDI export, Freeze and Unfreeze, Bounce to project with Undo, A minor with notes "
    "drawn in key, Snap to Scale and Detect key, Quantize of a selection and a whole pattern, a velocity ramp, stem "
    "drag and Random Velocity, a tempo map with audio and MIDI export, a soloed loop-range export, and the same "
    "song taken to 1,000 bars with drums heard at bars 501 and 997 and a note drawn after bar 1,000 that grows the "
    "song and plays passed.";

// Shows the workspace without owning or resizing it.
class SixtyBarWindow final : public juce::DocumentWindow {
public:
    explicit SixtyBarWindow(desktop::Workspace& workspace)
        : juce::DocumentWindow("Sixty-bar beat", juce::Colours::black, 0, true)
    {
        // Non-owned, because the workspace belongs to the caller's unique_ptr. The false keeps the
        // window from taking its size from the content.
        setContentNonOwned(&workspace, false);
        centreWithSize(1280, 800);
        setVisible(true);
    }
    // Deliberately does nothing, as the check itself decides when the window goes away.
    void closeButtonPressed() override {}
};

void openNewProject(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    w.setSize(1280, 800);
    w.showStartPage(false);
    w.arrangeLayout(0);
    w.session().open(desktop::makeModernSynthPopSong(), std::nullopt, false, nullptr, nullptr);
    // A fresh selection drops any selected clip and leaves only track 0 selected.
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    w.select(selection);
    desktop::ToolState tools = w.tools();
    tools.timelineTool = desktop::TimelineTool::select;
    w.setTools(tools);
    w.setActivePanel(3);
    // Clears the engine and passing state before the refresh, so nothing from an earlier song
    // carries over.
    w.arrangementEngine().unload();
    w.resetTransientState();
    w.refresh();
    w.resized();
    check.wait();

    const Song& song = check.song();
    // Later steps address tracks by index. Finding them by name here keeps those steps right if
    // the starter song orders its tracks differently.
    check.bass = requireTrackNamed(song, "Bass / 808");
    check.keys = requireTrackNamed(song, "Keys");
    check.lead = requireTrackNamed(song, "Lead");
    // Drums are expected as the first track, of kind 0 and with a clip, since drawDrums opens that
    // clip by double-clicking it.
    expectSixtyBar(!song.tracks.empty() && song.tracks.front().kind == 0 && !song.tracks.front().midiClips.empty(),
                   "New project has no drum clip.");
}
} // namespace

void producerSixtyBarSmokeTest(std::ostream& out)
{
    auto workspace = std::make_unique<desktop::Workspace>(true);
    {
        // Declared after the workspace, so the window is destroyed before it even when a stage
        // throws and the stack unwinds.
        auto window = std::make_unique<SixtyBarWindow>(*workspace);
        SixtyBarCheck check(*workspace);
        check.wait();
        openNewProject(check);
        buildSixtyBarBeat(check);
        deliverSixtyBarBeat(check);
        editSixtyBarKeyAndVelocity(check);
        mapSixtyBarTempo(check);
        out << passed << std::endl;
        // Takes the window down while the workspace it shows is still alive; the workspace is
        // released only after this block.
        window.reset();
    }
    workspace.reset();
}

} // namespace velmora::selfchecks
