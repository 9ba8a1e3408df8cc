/*
 * Runs Snap to Scale and Random Velocity against a live Workspace and judges each action by
 * comparing whole Song snapshots and the undo count. One function walks a single workspace through
 * the steps in order, so a step relies on the notes, selection and panel layout that the earlier
 * ones left. A three-note fixture replaces the current pattern first; the snapshot taken after the
 * invalid amounts then serves as the baseline that later steps return to through Undo. The helpers
 * above it find a pattern's earlier notes by identity and build the deliberate faults that the
 * checks have to catch.
 */
#include "selfchecks/workspace/piano/piano_actions_check.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/live/live_engine.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/piano/random_velocity_driver.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

constexpr int pianoRollPanel = 1;
constexpr int mixerPanel = 3;
constexpr int stepsPanel = 5;
const juce::String staleWarning = "The project, selected notes or Piano window changed.";
const juce::String amountWarning = "Enter a whole number from 0 to 32.";

// The notes lie end to end, 960 ticks each, so a rectangle around one does not cover its
// neighbours. The first carries probability, ratchets and swing delay so that a lost field shows
// up in a comparison. The middle one is locked, and pitch 66 on the last is there to stay put
// while only the first is selected.
std::vector<Note> fixtureNotes()
{
    Note first;
    first.id = "piano-action-1";
    first.startTick = 0;
    first.lengthTicks = 960;
    first.pitch = 61;
    first.velocity = 80;
    first.probability = 0.7f;
    first.ratchets = 2;
    first.swingDelayTicks = 7;
    Note second;
    second.id = "piano-action-2";
    second.startTick = 960;
    second.lengthTicks = 960;
    second.pitch = 63;
    second.velocity = 90;
    second.locked = true;
    Note third;
    third.id = "piano-action-3";
    third.startTick = 1920;
    third.lengthTicks = 960;
    third.pitch = 66;
    third.velocity = 75;
    return {first, second, third};
}

// Restores the workspace's dialog setting on every way out.
class ShownDialogs {
public:
    // The old value is read in the initialiser list, before the body overwrites it. The workspace
    // is held by reference and has to outlive this object.
    explicit ShownDialogs(Workspace& w) : workspace(w), previous(w.alertsInSelfCheck) { w.alertsInSelfCheck = true; }
    ~ShownDialogs() { workspace.alertsInSelfCheck = previous; }

private:
    Workspace& workspace;
    bool previous;
};

// The notes that `snapshot` holds for the pattern the piano roll shows now, looked up
// by that pattern's identity; none when the snapshot has no such pattern, so an action
// that leaves the piano roll on another pattern cannot pass for one that edited it.
std::optional<std::vector<Note>> notesOfCurrentPatternIn(const Workspace& w, const Song& snapshot)
{
    // The identity comes from the live workspace but the notes come from the snapshot, so call
    // this after the action under test. The result is a copy and stays valid when either song
    // changes.
    const MidiPattern* current = w.currentPattern();
    const MidiPattern* before = current != nullptr ? snapshot.findPattern(current->id) : nullptr;
    if (before == nullptr)
        return std::nullopt;
    return before->notes.items();
}

// The fault: the piano roll's clip plays a copy of its pattern afterwards, the same
// notes under another identity, as if the action had moved the piano roll elsewhere.
void showCopyOfCurrentPattern(Workspace& w)
{
    const MidiClip* clip = w.pianoRollView().currentClip();
    if (clip == nullptr)
        return;
    // Both identities are copied out before the edit, so the lambda does not depend on the clip
    // pointer while the song changes.
    const std::string clipId = clip->id;
    const std::string patternId = clip->patternId;
    const auto track = static_cast<std::size_t>(w.selection().selectedTrackIndex);
    w.edit([&](Song& song) {
        // The pattern is copied by value and repointing comes before the push, because the move at
        // the end leaves copy.id unusable. Only the clip with the matching identity is repointed;
        // other clips on the pattern keep the original.
        MidiPattern copy = *song.findPattern(patternId);
        copy.id = patternId + "-copy";
        for (MidiClip& placed : song.tracks.at(track).midiClips)
            if (placed.id == clipId)
                placed.patternId = copy.id;
        song.patterns.push_back(std::move(copy));
    });
}

} // namespace

// The order matters: toolbar edits, then amounts and bounds, then stale dialogs. Replacing the
// document comes last because it empties the undo history that the earlier steps count on.
void pianoActionsSmokeTest()
{
    auto owned = std::make_unique<Workspace>(true);
    Workspace& w = *owned;
    // Declared after the workspace, so it is destroyed first and writes the setting back while the
    // workspace still exists.
    const ShownDialogs dialogs(w);
    waitWhileJobRuns(w, 5, 10000, "Piano test preparation timed out.");
    w.showStartPage(false);
    w.setSize(1024, 640);
    w.setActivePanel(pianoRollPanel);
    // With key 0 and scale 0 the first note's pitch 61 is expected to land on 60, the value
    // written into the expected notes below.
    w.edit([](Song& song) {
        song.settings.keyPitchClass = 0;
        song.settings.scale = 0;
    });

    auto& piano = w.pianoRollView();
    const auto document = [&w]() -> const Song& { return w.session().document(); };
    const auto undoCount = [&w] { return w.session().undoCount(); };
    const auto undo = [&w] { w.controls->undoButton.onClick(); };
    // Without a current pattern this gives an empty list, so a comparison with the fixture fails
    // instead of dereferencing null.
    const auto currentNotes = [&w] {
        const MidiPattern* pattern = w.currentPattern();
        return pattern != nullptr ? pattern->notes.items() : std::vector<Note>{};
    };
    // Selects one note by its drawn rectangle, worked out from the present zoom and row height on
    // each call. It needs a current pattern with at least one note. The notes are copied into a
    // local, which keeps the reference to the front or back note valid.
    const auto selectNote = [&piano, &w](bool last) {
        const auto notes = w.currentPattern()->notes;
        const Note& note = last ? notes.back() : notes.front();
        piano.selectInRect(desktop::noteBounds(note, piano.pixelsPerTick(), piano.rowHeight()), false);
    };

    // The piano roll edits the selected clip: the first MIDI clip of the first track.
    {
        const Track& first = document().tracks.front();
        if (!first.midiClips.empty())
            w.selectTimelineClip(0, first.midiClips.front().id, false);
    }
    w.replacePatternNotes(fixtureNotes());
    requireCheck(w.currentPattern() != nullptr, "Snap to Scale changed an unselected/locked note or expression.");
    selectNote(false);
    const Song h = document();
    auto steps = undoCount();
    w.controls->snapToScaleButton.onClick();
    if (selfCheckFault("pianoactions.other-pattern"))
        showCopyOfCurrentPattern(w);
    {
        // Expected notes are the old ones with only the first pitch changed, so the comparison
        // also covers the two other notes and the first one's probability, ratchets and swing.
        std::optional<std::vector<Note>> expected = notesOfCurrentPatternIn(w, h);
        if (expected && !expected->empty())
            expected->front().pitch = 60;
        requireCheck(expected && currentNotes() == *expected,
                     "Snap to Scale changed an unselected/locked note or expression.");
    }
    requireCheck(undoCount() == steps + 1, "Snap to Scale did not create exactly one Undo edit.");
    undo();
    requireCheck(document() == h, "Snap to Scale Undo did not restore the full document.");

    // The floating window keeps both action labels whole.
    selectNote(false);
    w.floatPanel(pianoRollPanel, true);
    // Making the mixer active in the main window means the two buttons can only count as showing
    // through the floating piano window.
    w.setActivePanel(mixerPanel);
    for (const auto size : {juce::Point<int>(720, 430), juce::Point<int>(960, 640)}) {
        w.panels[pianoRollPanel]->setSize(size.x, size.y);
        const auto& snap = w.controls->snapToScaleButton;
        const auto& vary = w.controls->randomVelocityButton;
        requireCheck(snap.isShowing() && vary.isShowing() && snap.getWidth() >= 106 && vary.getWidth() >= 138,
                     "Floating Piano lost its full action labels.");
    }

    // The fault leaves a dialog open that the first answer must notice.
    std::unique_ptr<juce::AlertWindow> leftover;
    if (selfCheckFault("pianoactions.leftover-dialog")) {
        // Owned by this function, so the dialog stays open until the test leaves, whichever way
        // that happens.
        leftover = std::make_unique<juce::AlertWindow>("Leftover", "", juce::MessageBoxIconType::NoIcon);
        leftover->enterModalState(false);
    }
    // Zero is a valid amount that changes nothing and so expects no warning. The values -1 and 33
    // sit just outside the range, 1.5 is not whole, and the 30-digit number is too large for a
    // 64-bit integer.
    for (const char* amount : {"0", "-1", "33", "1.5", "abc", "", "999999999999999999999999999999"}) {
        const Song before = document();
        steps = undoCount();
        auto& dialog = openRandomVelocityDialog(w);
        answerRandomVelocityDialog(w, dialog, amount, 1, juce::String(amount) == "0" ? juce::String() : amountWarning,
                                   false);
        requireCheck(document() == before && undoCount() == steps,
                     "Zero/invalid velocity variation modified the project or Undo.");
    }
    const Song d = document();
    // Result 0 stands for Cancel and 1 for Apply. The amount is valid here, so only the cancelled
    // result keeps the song unchanged.
    answerRandomVelocityDialog(w, openRandomVelocityDialog(w), "32", 0, {}, false);
    requireCheck(document() == d, "Cancelling Random Velocity changed music.");

    steps = undoCount();
    // A random offset may be zero, so Apply gets up to eight tries and stops at the first change.
    // The count must then be exactly one higher, which also shows that tries without effect add no
    // Undo step.
    for (int attempt = 0; attempt < 8 && document() == d; ++attempt)
        answerRandomVelocityDialog(w, openRandomVelocityDialog(w), "32", 1, {}, false);
    requireCheck(!(document() == d) && undoCount() == steps + 1,
                 "Random Velocity Apply never committed a selected-note change as one Undo edit.");
    {
        const std::optional<std::vector<Note>> original = notesOfCurrentPatternIn(w, d);
        std::vector<Note> now = currentNotes();
        const bool both = original && !original->empty() && !now.empty();
        const int before = both ? original->front().velocity : 0;
        const int after = both ? now.front().velocity : 0;
        // From velocity 80 an amount of 32 allows 48 to 112, so the limits 1 and 127 do not come
        // into play yet; the next block covers those.
        requireCheck(both && after >= 1 && after <= 127 && std::abs(after - before) <= 32,
                     "Random Velocity exceeded its requested bounds.");
        // With the old velocity put back, the lists must be equal, which checks the remaining
        // fields without naming them.
        now.front().velocity = before;
        requireCheck(now == *original, "Random Velocity modified unselected notes or expression.");
    }
    if (!(document() == d))
        undo();
    requireCheck(document() == d, "Random Velocity Undo did not restore the project.");

    // At the MIDI limits, over the whole pattern.
    {
        std::vector<Note> limits = currentNotes();
        // The allowed results become 1 to 33 for the first note and 95 to 127 for the last, while
        // the locked middle note must stay at 90.
        limits.front().velocity = 1;
        limits.back().velocity = 127;
        w.replacePatternNotes(limits);
        piano.selectAllNotes();
        const Song c = document();
        answerRandomVelocityDialog(w, openRandomVelocityDialog(w), "32", 1, {}, false);
        std::vector<Note> now = currentNotes();
        // The size is compared first because the loop indexes both lists with the same counter.
        bool bounded = now.size() == limits.size();
        for (std::size_t i = 0; bounded && i < now.size(); ++i)
            bounded = now[i].velocity >= 1 && now[i].velocity <= 127
                && std::abs(now[i].velocity - limits[i].velocity) <= 32
                && (!limits[i].locked || now[i].velocity == limits[i].velocity);
        requireCheck(bounded, "Random Velocity exceeded a MIDI boundary or changed a locked note.");
        for (std::size_t i = 0; i < now.size(); ++i)
            now[i].velocity = limits[i].velocity;
        requireCheck(now == limits, "Boundary randomization changed other note expression.");
        // The randomisation may have changed nothing, so its Undo is conditional. The second Undo
        // takes back the replaced limit notes and must lead to the baseline.
        if (!(document() == c))
            undo();
        undo();
        requireCheck(document() == d, "Boundary velocity Undo lost the original project.");
    }

    // A dialog whose context changed refuses to apply.
    selectNote(false);
    {
        auto& dialog = openRandomVelocityDialog(w);
        // The dialog was opened over the floating window, and docking alone makes it stale; song
        // and selection are untouched.
        w.floatPanel(pianoRollPanel, false);
        answerRandomVelocityDialog(w, dialog, "32", 1, staleWarning, false);
        requireCheck(document() == d, "Docking allowed a stale floating Random Velocity edit.");
    }
    // The piano roll has to be active and floating again, so that hiding it is the only change
    // under the next dialog.
    w.setActivePanel(pianoRollPanel);
    w.floatPanel(pianoRollPanel, true);
    {
        auto& dialog = openRandomVelocityDialog(w);
        w.showPanel(pianoRollPanel, false);
        answerRandomVelocityDialog(w, dialog, "32", 1, staleWarning, false);
        requireCheck(document() == d, "Closing Piano allowed a stale Random Velocity edit.");
    }
    w.floatPanel(pianoRollPanel, false);
    w.setActivePanel(pianoRollPanel);
    {
        auto& dialog = openRandomVelocityDialog(w);
        w.setActivePanel(stepsPanel);
        answerRandomVelocityDialog(w, dialog, "32", 1, staleWarning, false);
        requireCheck(document() == d, "Switching to Steps allowed a stale Piano edit.");
    }
    w.setActivePanel(pianoRollPanel);
    {
        auto& dialog = openRandomVelocityDialog(w);
        // The dialog was opened for the first note; applying it now would alter a different one.
        selectNote(true);
        answerRandomVelocityDialog(w, dialog, "32", 1, staleWarning, false);
        requireCheck(document() == d, "Changing the note selection allowed a stale Random Velocity edit.");
    }
    {
        auto& dialog = openRandomVelocityDialog(w);
        // The new document has the same content as the old one, so comparing songs could not
        // reveal the swap. Opening it leaves no Undo steps, and a count above zero would mean the
        // stale edit went through.
        w.session().open(Song(d), std::nullopt, false, nullptr, nullptr);
        w.refresh();
        answerRandomVelocityDialog(w, dialog, "32", 1, staleWarning, true);
        requireCheck(document() == d && undoCount() == 0, "A replaced document accepted a stale Random Velocity edit.");
    }

    w.live().reset();
    w.arrangementEngine().unload();
}

} // namespace velmora::selfchecks
