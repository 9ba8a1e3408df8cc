#pragma once

// What the workflow check's stages share: the fixture song, the waits and the
// synthetic clicks, and readers of the document as the stages compare it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"

namespace velmora {
struct Note;
struct RetrospectiveMidiRecovery;
} // namespace velmora

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks::workflow {

inline constexpr const char* syntheticInput = "velmora-workflow-synthetic";
inline constexpr const char* playedKeysId = "Played keys";
inline constexpr double engineRate = 8000.0;
inline constexpr const char* folderFixtureId = "10000000-0000-4000-8000-000000000010";
inline constexpr std::uint32_t settleLimitMs = 4999;
inline constexpr std::uint32_t dialogLimitMs = 5000;

// The fixture every stage starts from or compares with: "Decoy" and "Played keys"
// (the second renamed by the fault workflow.played-key) on Poly Synth, 8 bars.
Song makeWorkflowFixture();

void expect(bool holds, const char* sentence);

// The workflow idle wait: 5 ms slices, "Workflow UI operation timed out." at 30 s.
void waitIdle(desktop::Workspace& workspace);
// Idle waits until `condition` holds or the settle limit passed; never fails itself.
void settle(desktop::Workspace& workspace, const std::function<bool()>& condition);
// Runs the message loop in 5 ms slices until `condition` holds or the dialog limit passed.
void dialogWait(const std::function<bool()>& condition);
// A left click at the centre of `component`, handed to it directly.
void clickAtCentre(juce::Component& component);

const Song& document(desktop::Workspace& workspace);
std::size_t undoCount(desktop::Workspace& workspace);
std::size_t redoCount(desktop::Workspace& workspace);
// Every note the track's MIDI clips play (pattern notes, in clip order).
std::vector<Note> trackNotes(const Song& song, std::size_t trackIndex);
void selectTrack(desktop::Workspace& workspace, int trackIndex);

// The synthetic performance rig of the recent MIDI and live capture stages.
struct SyntheticPlayer {
    desktop::Workspace& workspace;
    int blockFrames = 1024;
    std::vector<float> left = std::vector<float>(1024, 0.0f);
    std::vector<float> right = std::vector<float>(1024, 0.0f);

    // One route: the second track ("Played keys") from the synthetic input on all channels.
    void route();
    void render(int frames);
    // A note of velocity 100 held for exactly 8000 frames, recovered as recent MIDI.
    std::shared_ptr<const RetrospectiveMidiRecovery> play(int pitch);
};

// The action of the first item (submenus included) whose text is `text`; throws
// "Required workflow context command is missing: <text>" when none has it, and
// "Workflow menu '<text>' has enabled=<0|1>, action=<0|1>." when it is disabled or
// has no action.
std::function<void()> requireWorkflowMenuCommand(const juce::PopupMenu& menu, const juce::String& text);

// Stages, in the order the check runs them.
void folderCommandAndHistory(desktop::Workspace& workspace, const Song& fixture);
void folderRowsAndTakeRows(desktop::Workspace& workspace);
void recentMidiRecovery(desktop::Workspace& workspace, const Song& fixture);
void contextualGrooveChecks();
void livePresetCapture(const Song& fixture);
void shutdownWithAJob(const Song& fixture);

} // namespace velmora::selfchecks::workflow
