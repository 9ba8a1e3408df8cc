/*
 * Runs the workspace checks in numbered rows and lets a set fault cut the run short at the front.
 * smokeStartRow looks up the set faults in a table and yields a starting row, and
 * workspaceSmokeTest then skips each numbered row below it. Rows 1 to 14 are guarded this way,
 * while the shared fixture workspace and the closing checks run whatever the start is. A check
 * reports failure by throwing, which nothing here catches, so the first failure ends the run. The
 * table's row numbers and the guards in workspaceSmokeTest must be changed together.
 */
#include "selfchecks/workspace/desktop_smoke_test.h"

#include <memory>

#include "desktop/workspace/workspace.h"
#include "selfchecks/delivery/audio_delivery_options_check.h"
#include "selfchecks/panels/panel_checks.h"
#include "selfchecks/recording/recording_workflow_check.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/producer_steps_check.h"
#include "selfchecks/steps/rack_check.h"
#include "selfchecks/steps/sample_drop_check.h"
#include "selfchecks/steps/steps_editor_check.h"
#include "selfchecks/workspace/drum_piano_steps_check.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/automation_presentation_check.h"
#include "selfchecks/workspace/home_check.h"
#include "selfchecks/workspace/piano/empty_midi_clip_check.h"
#include "selfchecks/workspace/piano/piano_actions_check.h"
#include "selfchecks/workspace/piano/piano_timeline_check.h"
#include "selfchecks/workspace/loop_ruler_check.h"
#include "selfchecks/workspace/mixed_selection_check.h"
#include "selfchecks/workspace/record_arm_check.h"
#include "selfchecks/workspace/shortcuts/editing_shortcuts_check.h"
#include "selfchecks/workspace/timeline_gesture_check.h"
#include "selfchecks/workspace/sixty/sixty_bar_check.h"
#include "selfchecks/workspace/smoke/fixture_folder.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"

namespace velmora::selfchecks {

namespace {

// Ties a fault name to the number tested by the from(...) guard of the row that reacts to it. A
// number above that guard's would make a run with this fault skip the very check it is meant to
// trip.
struct FaultRow {
    const char* fault;
    int row;
};

// Every fault a row of the sequence answers to. Faults of the fixture workspace's
// groups start at the row that builds it.
constexpr FaultRow faultRows[] = {
    {"pianoactions.leftover-dialog", 2},
    {"pianoactions.other-pattern", 2},
    {"emptyclip.ruler-click", 3},
    {"gesture.pending-refresh", 6},
    {"automation.decomposed-heading", 7},
    {"arm.lookup-space", 1},
    {"gesture.pending-refresh", 6},
    {"automation.decomposed-heading", 7},
    {"home.yesterday-minus-one", 6},
    {"home.newer-list-version-1", 6},
    {"home.stuck-job", 6},
    {"home.foreign-title", 6},
    {"steps.shared-workspace", 10},
    {"rack.skip-undo", 11},
    {"drum.first-placement", 12},
    {"producer.mute-seven", 13},
    {"producer.short-render", 13},
    {"export.mp3-no-notify", 9},
    {"export.stem-folder-exists", 9},
    {"export.empty-clip-notes", 9},
    {"mixer.send-0.71", 15},
    {"tempo.trim-skipped", 15},
    {"sound.skip-revert", 15},
    {"sixty.bass-four-bars", 4},
    {"sixty.export-under-file", 4},
    {"sixty.drum-31", 4},
    {"group.join-gap", 15},
    {"group.conflict-untouched", 15},
    {"group.save-touched-song", 15},
    {"closing.no-notes", 15},
    {"images.read-only", 15},
    {"preview.past-deadline", 15},
    {"pianotimeline.single-click", 4},
    {"pianotimeline.early-three-four", 4},
    {"selection.shift-lost", 6},
    {"selection.click-edits", 6},
    {"loop.no-alt", 6},
    {"loop.read-only-images", 6},
    {"shortcuts.stuck-worker", 5},
    {"shortcuts.four-tracks", 5},
    {"shortcuts.locked-stack-on-fourth", 5},
    {"shortcuts.silent-audition", 5},
    {"shortcuts.preview-past-deadline", 5},
    {"shortcuts.unlocked-third", 5},
};

// std::endl flushes, so the line is already out if the row that follows crashes or hangs.
void progress(std::ostream& out, const char* line)
{
    out << line << std::endl;
}

} // namespace

int smokeStartRow()
{
    // With several faults set, the run starts at the earliest of their rows, so that
    // every row a fault names is reached.
    int start = 0;
    // The search keeps the minimum, so table order and repeated entries do not affect the result.
    // With "steps.shared-workspace" (10) and "home.stuck-job" (6) both set, start becomes 10 or 6
    // on the first match and ends at 6. The row test comes first, so a fault that could not lower
    // the start is not queried.
    for (const FaultRow& entry : faultRows)
        if ((start == 0 || entry.row < start) && selfCheckFault(entry.fault))
            start = entry.row;
    // Zero stands for no fault found, which is why table rows must be 1 or higher.
    return start == 0 ? 1 : start;
}

void workspaceSmokeTest(std::ostream& out)
{
    const int start = smokeStartRow();
    // True for the start row and everything after it. With "drum.first-placement" the start is 12,
    // so rows 1 to 11 are skipped and 12, 13, 14 and the fixture block run.
    const auto from = [start](int row) { return start <= row; };

    if (from(1)) {
        progress(out, "Checking timeline/mixer Record arm controls and accessibility.");
        recordArmSmokeTest();
    }

    if (from(2)) {
        progress(out, "Checking Piano actions and floating dialogs.");
        pianoActionsSmokeTest();
    }

    if (from(3)) {
        progress(out, "Checking right-click empty MIDI clips on the timeline.");
        emptyMidiClipSmokeTest(out);
    }

    if (from(4)) {
        progress(out, "Checking the piano roll and timeline workflow.");
        pianoTimelineWorkflowSmokeTest(out);
        producerSixtyBarSmokeTest(out);
    }

    if (from(5)) {
        progress(out, "Checking keyboard, copying and monitoring.");
        editingShortcutsSmokeTest();
    }

    if (from(6)) {
        progress(out, "Checking timeline gestures and duplication.");
        timelineGestureSmokeTest();
        bounceSelectionSmokeTest();
        loopRulerSmokeTest();
        homeSmokeTest(out);
    }

    if (from(7)) {
        progress(out, "Checking compact automation and project headings.");
        automationPresentationSmokeTest();
    }

    if (from(8)) {
        progress(out, "Checking linked recording, retained takes and paired Undo.");
        recordingWorkflowSmokeTest(out);
    }

    if (from(9)) {
        progress(out, "Checking audio delivery options and MP3 presets.");
        runAudioDeliveryOptionsChecks();
    }

    if (from(10)) {
        // The workspace belongs to this block, so it is destroyed before the next row builds its
        // own and no state passes between them through it.
        auto steps = std::make_unique<desktop::Workspace>(true);
        stepsEditorSmokeTest(*steps);
    }

    if (from(11)) {
        progress(out, "Checking the Rack: steps, mixing, editors and new tracks.");
        rackSmokeTest();
    }

    if (from(12))
        drumPianoStepsSmokeTest();

    if (from(13)) {
        auto producer = std::make_unique<desktop::Workspace>(true);
        producerStepsSmokeTest(*producer);
    }
    if (from(14)) {
        auto drops = std::make_unique<desktop::Workspace>(true);
        sampleDropSmokeTest(*drops);
    }

    // No guard from here on: a start of 15 fails every from(...) test above and lands directly on
    // this part.
    progress(out, "Checking Home, workspace layout and project operations.");
    {
        // One workspace serves all the calls in this block, so each check begins with whatever the
        // previous ones left in it, and reordering them changes their starting state. The inner
        // braces destroy it before closingChecks runs.
        auto fixture = std::make_unique<desktop::Workspace>(true);
        waitForWorkspaceIdle(*fixture, waits::desktopPreparation);
        recordingInputAndHomeChecks(*fixture);
        timelineClipChecks(*fixture);
        playbackTempoChecks(*fixture);
        automationAndSendChecks(*fixture);
        // Row 19's own checks of the side panels: the Mixer, the audio tempo fields and Sound.
        sidePanelSmokeChecks(*fixture);
        routingSamplerAudioChecks(*fixture);
        layoutAndPanelChecks(*fixture);
        pianoClipboardChecks(*fixture);
        // The import files stay until the review images are written, as the save files do.
        const auto importFiles = previewFreezeImportChecks(*fixture);
        saveConflictAndReviewChecks(*fixture);
    }
    closingChecks();
}

} // namespace velmora::selfchecks
