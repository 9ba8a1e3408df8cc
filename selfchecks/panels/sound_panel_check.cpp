// The Sound panel's check, first half: an imported drum pad keeps its original pitch,
// and unfinished slider and field edits survive refreshes and unrelated edits but never
// reach the document through a stale Apply or a late notification.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "desktop/panels/editors/sample_loading.h"
#include "desktop/panels/editors/sound_editor.h"
#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/starter_kits.h"
#include "model/audio/audio_clip_rules.h"
#include "storage/media/audio_asset.h"
#include "plugins/factory_sound_states.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/panels/panel_checks.h"
#include "selfchecks/panels/sound_panel_check_phases.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

using namespace panel_checks;

namespace {

// Positions in the panel's knobs array; they must follow its order.
constexpr int tuneKnob = 4;
constexpr int rootKnob = 5;
constexpr int gainKnob = 6;
constexpr int padNote = 42;
// Differs from padNote, so a root left over from the previous session shows up as 42 instead of
// 33.
constexpr int sessionChangeRoot = 33;
constexpr std::int32_t bassRole = 3;

// The format must take exactly one double. Output beyond 127 characters is cut off; "%f" with 42
// gives "42.000000".
std::string printfNumber(const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The limit itself counts as near, and a NaN on either side never does.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// Both songs use the same audio asset, so a session change keeps the filename while the root note
// moves.
struct SoundFixture {
    std::shared_ptr<const AudioAsset> pad;
    Song padSong;
    Song sessionChangeSong;
};

// Works on copies of the workspace's current document and leaves the session alone; each phase
// opens one of the two songs itself.
SoundFixture makeFixture(desktop::Workspace& workspace)
{
    SoundFixture fixture;
    // An accented letter, an emoji and an upper-case extension, all kept as they are.
    fixture.pad = makeAudioAsset("Closed Hat - \xC3\xA9"
                                 "cole \xF0\x9F\x8E\xB5.WAV",
                                 8000, 1, std::vector<float>{0.2f, 0.4f, 0.1f, -0.3f});
    fixture.padSong = workspace.session().document();
    Track& first = fixture.padSong.tracks.front();
    first.instrument.reset();
    first.sampler = starterDrumKit();
    // The starter kit has to be in place first, because loading reads the track's present sampler
    // and its result replaces it.
    first.sampler = desktop::loadTrackSample(first, fixture.pad, padNote, false);

    // Copied after the pad is loaded, then given a sampler made from a single source. Opening it
    // after padSong must change the root shown from 42 to 33.
    fixture.sessionChangeSong = fixture.padSong;
    Track& changed = fixture.sessionChangeSong.tracks.front();
    changed.role = bassRole;
    changed.sampler = makeSamplerFromSource(fixture.pad, sessionChangeRoot);
    return fixture;
}

// Opens the song as a new session with its first track selected, and syncs the panel.
void openAndSync(desktop::Workspace& workspace, const Song& song)
{
    openAsNewSession(workspace, song);
    workspace.selectTrack(0);
    workspace.soundPanel().sync();
}

// The text a tune field shows: its open editor's, else the label's own.
juce::String shownText(juce::Label& label)
{
    if (auto* editor = label.getCurrentTextEditor())
        return editor->getText();
    return label.getText();
}

// Follows one imported pad from the document to the controls: filename, stored root and tuning,
// knob values, then a draft that is kept by a refresh and dropped by Revert. It ends by switching
// sessions with the panel still open.
void importedPadDefaults(desktop::Workspace& workspace, const SoundFixture& fixture)
{
    auto& panel = workspace.soundPanel();
    openAsNewSession(workspace, fixture.padSong);
    workspace.selectTrack(0);
    panel.setSize(320, 400);
    panel.sync();
    // JUCE calls resized() from setSize only when the size changes, so the layout is run again
    // explicitly for what sync() has just shown.
    panel.resized();
    const auto& pads = workspace.session().document().tracks.front().sampler->pads;
    // Item ids are the pad index plus one, because JUCE keeps id 0 for "nothing selected"; the pad
    // at index 2 has id 3. The synchronous notification lets the panel switch pads before the next
    // line reads it.
    for (std::size_t i = 0; i < pads.size(); ++i)
        if (pads[i].note == padNote)
            panel.slotChooser.setSelectedId(static_cast<int>(i) + 1, juce::sendNotificationSync);

    const juce::String name = utf8(fixture.pad->name);
    expect(panel.filenameField.getText() == name && panel.filenameField.isReadOnly()
               && panel.filenameField.getTooltip().contains(name),
           "Sound did not expose the full, copyable imported source filename.");

    // The slot is range-checked before it is used as an index, so a panel in the wrong state fails
    // the expectation below instead of reading past the pads.
    const bool padLoaded = panel.baseline.has_value() && panel.baseline->type == 1 && panel.selectedSlot >= 0
        && panel.selectedSlot < static_cast<int>(panel.baseline->pads.size());
    const SamplerSource* source =
        padLoaded ? &panel.baseline->pads[static_cast<std::size_t>(panel.selectedSlot)].source : nullptr;
    expect(source != nullptr && source->rootNote == padNote && source->tune == 0.0f,
           "The imported drum pad changed its stored root or tuning.");

    const double root = panel.knobs[rootKnob].getValue();
    const double tune = panel.knobs[tuneKnob].getValue();
    const bool keep = panel.keepToggle.getToggleState();
    // The message prints the tuning with 17 decimals, so a deviation just above the tolerance can
    // still be seen.
    expect(root == padNote && near(tune, 0.0, 1e-10) && !keep,
           "Sound did not show original-pitch defaults for an imported drum pad: root=" + printfNumber("%f", root)
               + ", tune=" + printfNumber("%.17f", tune) + ", keep=" + (keep ? "1" : "0"));

    // The field's right edge is measured in its parent's coordinates, so it is compared with the
    // parent's width and not with the panel's.
    auto* content = panel.filenameField.getParentComponent();
    expect(content != nullptr && panel.filenameField.getWidth() >= 1
               && panel.filenameField.getRight() <= content->getWidth(),
           "Source filename extends beyond a narrow Sound panel.");

    panel.knobs[tuneKnob].setValue(3.0, juce::sendNotificationSync);
    panel.sync();
    expect(near(panel.knobs[tuneKnob].getValue(), 3.0, 1e-10) && !panel.loadButton.isEnabled()
               && !panel.keepToggle.isEnabled(),
           "Refreshing Sound lost a draft or enabled replacement with pending settings.");

    // The fault leaves Revert unclicked, so the pending Tune stays.
    if (!selfCheckFault("sound.skip-revert"))
        panel.revertButton.onClick();
    expect(near(panel.knobs[tuneKnob].getValue(), 0.0, 1e-10) && panel.loadButton.isEnabled(),
           "Reverting Sound did not restore the imported pad's original pitch.");

    openAndSync(workspace, fixture.sessionChangeSong);
    expect(panel.filenameField.getText() == name && panel.knobs[rootKnob].getValue() == sessionChangeRoot,
           "Changing sessions left Sound showing the previous pad's source or root.");
}

// Leaves text in the open tuning editor while the same sampler is changed from outside, so the
// draft rests on outdated values. The panel must keep the text, refuse Apply, and on Reload take
// over the outside values without making an edit of its own.
void staleApplyOfUnfinishedTune(desktop::Workspace& workspace, const SoundFixture& fixture, const juce::String& typed)
{
    auto& panel = workspace.soundPanel();
    openAndSync(workspace, fixture.sessionChangeSong);
    juce::Label* label = findChildLabel(panel.knobs[tuneKnob]);
    expect(label != nullptr, "The sampler tuning field is unavailable for draft testing.");
    label->showEditor();
    auto* editor = label->getCurrentTextEditor();
    expect(editor != nullptr, "The sampler tuning field did not begin editing.");
    // Set without a change message, so the text stays in the editor as unfinished input.
    editor->setText(typed, false);
    // Both values differ from what was typed, so the reload check can tell the outside edit from
    // the draft.
    commitOutside(workspace, [](Song& song) {
        auto& source = song.tracks.front().sampler->source;
        source.gain = 0.75f;
        source.tune = -2.0f;
    });
    panel.sync();
    expect(shownText(*label) == typed && panel.hasDraft() && !panel.applyButton.isEnabled()
               && panel.revertButton.isEnabled() && panel.revertButton.getButtonText().contains("Reload"),
           "A sampler refresh lost unfinished text or left stale Apply enabled.");

    // Taken after the outside commit, so only what Apply and Reload do is measured from here on.
    const auto afterOutside = DocumentSnapshot::of(workspace);
    // Calling onClick directly gets past the disabled button, so the handler itself has to refuse
    // a stale draft.
    panel.applyButton.onClick();
    expect(afterOutside.unchangedIn(workspace), "Stale sampler Apply changed the current sound or Undo history.");

    panel.revertButton.onClick();
    const auto& document = *workspace.session().document().tracks.front().sampler;
    auto& tune = panel.knobs[tuneKnob];
    // 0.75 is exact in binary, so gain is compared for equality, while tuning gets a tolerance.
    // The label must also show the knob's formatted value, or the typed text would still be on
    // screen.
    expect(panel.baseline.has_value() && *panel.baseline == document && !panel.hasDraft()
               && panel.knobs[gainKnob].getValue() == static_cast<double>(0.75f) && near(tune.getValue(), -2.0, 1e-10)
               && afterOutside.unchangedIn(workspace) && label->getText() == tune.getTextFromValue(tune.getValue()),
           "Reload current sound failed to clear the stale field without a project edit.");
}

// Here the outside edit removes the sampler altogether, so the draft has nothing left to apply to.
// The pending field must stay readable but disabled until Reload, which then hides it and leaves
// no baseline.
void outsideInstrumentReplacement(desktop::Workspace& workspace, const SoundFixture& fixture)
{
    auto& panel = workspace.soundPanel();
    openAndSync(workspace, fixture.sessionChangeSong);
    auto& start = panel.timeFields[0];
    start.setText("-", false);
    commitOutside(workspace, [](Song& song) {
        Track& track = song.tracks.front();
        track.sampler.reset();
        track.instrument = factoryPresetState("fmkeys", "");
    });
    const auto afterOutside = DocumentSnapshot::of(workspace);
    // No sync() comes between the outside commit and this click, so the handler must notice by
    // itself that the instrument has changed.
    panel.applyButton.onClick();
    expect(start.getText() == "-" && start.isVisible() && !start.isEnabled() && panel.isDraftStale()
               && !panel.applyButton.isEnabled() && afterOutside.unchangedIn(workspace),
           "An instrument replacement discarded a pending source-range field or accepted stale Apply.");

    panel.revertButton.onClick();
    expect(!panel.hasDraft() && !panel.isDraftStale() && !panel.baseline.has_value() && !start.isVisible()
               && afterOutside.unchangedIn(workspace),
           "Reload after an external instrument replacement restored stale sampler data.");
}

// The counterpart to the stale cases: an edit that leaves the sampler alone must keep the draft
// applicable. The second half checks that Revert also holds against field notifications still
// waiting in the message queue.
void unrelatedEditsAndQueuedNotifications(desktop::Workspace& workspace, const SoundFixture& fixture)
{
    auto& panel = workspace.soundPanel();
    openAndSync(workspace, fixture.sessionChangeSong);
    juce::Label* label = findChildLabel(panel.knobs[tuneKnob]);
    // A missing label leaves the editor null as well, so one expectation covers both failures.
    if (label != nullptr)
        label->showEditor();
    auto* editor = label != nullptr ? label->getCurrentTextEditor() : nullptr;
    expect(editor != nullptr, "Could not begin a live sampler draft.");

    editor->setText("1.25", false);
    commitOutside(workspace, [](Song& song) { song.title += " renamed"; });
    panel.sync();
    // Fetched again because the sync could have closed the editor, leaving the old pointer
    // dangling.
    editor = label->getCurrentTextEditor();
    expect(!panel.isDraftStale() && panel.applyButton.isEnabled() && editor != nullptr && editor->getText() == "1.25",
           "An unrelated project edit discarded or invalidated an unfinished sampler field.");

    const auto beforeRevert = DocumentSnapshot::of(workspace);
    panel.revertButton.onClick();
    expect(beforeRevert.unchangedIn(workspace) && !panel.hasDraft(),
           "Reverting an unfinished sampler field created a project edit.");

    // A Revert issued before the queued notifications arrive must win over them.
    panel.knobs[tuneKnob].setValue(3.0, juce::sendNotificationAsync);
    panel.timeFields[0].setText("0.000125", true);
    panel.revertButton.onClick();
    // Shared with the callback, so the flag still exists if the callback runs after a timeout has
    // ended this function.
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    // Posted behind the field notifications, so once this callback has run, those have been
    // delivered and the panel's state can be judged.
    const bool posted = juce::MessageManager::callAsync([arrived] { arrived->store(true); });
    expect(posted, "Could not queue the sampler notification barrier.");
    expect(pumpUntil([&] { return arrived->load(); }, 10, 1999.0),
           "Sampler field notifications did not complete within two seconds.");
    expect(!panel.hasDraft() && !panel.isDraftStale() && !panel.applyButton.isEnabled()
               && beforeRevert.unchangedIn(workspace),
           "A queued field notification resurrected a discarded sampler draft.");
}

} // namespace

// All phases share one workspace but open their own session. The refresh timer is stopped so that
// a timed refresh cannot slip in between a step and its check.
void soundPanelChecks()
{
    desktop::Workspace workspace(true);
    workspace.stopRefreshTimer();
    const SoundFixture fixture = makeFixture(workspace);
    importedPadDefaults(workspace, fixture);
    // One complete number and one lone minus sign, which is not yet a number; both must be kept
    // exactly as typed.
    for (const char* typed : {"12.375", "-"})
        staleApplyOfUnfinishedTune(workspace, fixture, typed);
    outsideInstrumentReplacement(workspace, fixture);
    unrelatedEditsAndQueuedNotifications(workspace, fixture);
    runSoundLoadingPhases(workspace);
}

void soundPanelSmokeTest()
{
    soundPanelChecks();
}

} // namespace velmora::selfchecks
