// The take editor driven through a whole comp edit on the audio fixture: the draft
// stays private until Apply, Apply publishes one exact comp, and nothing the editor
// does touches the state its owner handed in.

#include <memory>

#include "desktop/takes/windows/take_editor_panel.h"
#include "recording_store/state/recording_validation.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/recording/recording_panel_fixture.h"
#include "selfchecks/recording/recording_panel_groups.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {
namespace {

using desktop::RecordingTakeEditorPanel;

// Controls are found by these names, so the text has to match the panel's exactly. The take action
// checks look up the pass chooser by the same string.
const juce::String passes = "Pass for selected phrase, or explicit silence";
const juce::String units = "Phrase position units";
const juce::String startName = "Phrase start relative to recording";
const juce::String endName = "Exclusive phrase end relative to recording";
const juce::String applyName = "Apply comp to project";
const juce::String chooseName = "Choose pass for phrase";

// The fault gives the pass without takes a take on both inputs.
void giveMissingPassTakes(RecordingState& state)
{
    // Adds one take and one lane for each of the two inputs. A lane is entered both in the state
    // and in the group's list of lane ids, so the two stay in step.
    auto& group = state.groups.front();
    for (int i = 0; i < 2; ++i) {
        const std::string input = group.destinationTrackIds[static_cast<std::size_t>(i)];
        const std::string takeId = recordingPanelIdentity(56 + i);
        state.takes.push_back(RecordingAudioTake{takeId, recordingPanelIdentity(40 + i), 1'000, group.length});
        RecordingLane lane{recordingPanelIdentity(66 + i),
                           group.id,
                           recordingPanelIdentity(23),
                           input,
                           takeId,
                           "Retained original",
                           false};
        state.lanes.push_back(lane);
        group.laneIds.push_back(lane.id);
    }
    // Validated here so that the fault hands over a well-formed state, and the later failure comes
    // from the chooser offering the pass.
    validateRecordingState(state);
}

// Works on a copy and replaces the first comp, leaving the fixture as it was. Callers also use it
// just to validate a published comp and drop the result.
RecordingState withComp(const RecordingState& fixture, const RecordingComp& comp)
{
    RecordingState applied = fixture;
    applied.comps.front() = comp;
    validateRecordingState(applied);
    return applied;
}

bool enabled(juce::Component& panel, const juce::String& name)
{
    return recordingPanelButton(panel, name).isEnabled();
}

} // namespace

// Drives one panel through a sequence in which each step starts from the draft the previous one
// left, so the order matters. The callbacks merely count and record, which lets the panel live on
// after a close or reload request.
void takePanelChecks()
{
    RecordingState fixture = makeRecordingPanelFixture(false);
    if (selfCheckFault("panels.missing-pass"))
        giveMissingPassTakes(fixture);
    // Taken after the fault has had its say and before the panel exists, so any later write to the
    // caller's state shows as a difference.
    const RecordingState accepted = fixture;
    const auto unchanged = [&] { return fixture == accepted; };

    int applies = 0, reloads = 0, closes = 0;
    RecordingComp published;
    // The callbacks hold references to the counters and to published. The editor is declared after
    // them and so is destroyed first.
    auto editor = std::make_unique<RecordingTakeEditorPanel>(
        fixture,
        [&](const RecordingComp& comp) {
            ++applies;
            published = comp;
        },
        [&] { ++reloads; }, [&] { ++closes; }, RecordingTakeEditorPanel::TrackNames{}, nullptr, nullptr);
    auto& panel = *editor;
    panel.setSize(680, 500);

    expectRecordingPanel(!panel.hasUnappliedEdits(),
                         "An untouched take editor is incorrectly treated as a private draft.");
    auto& passChooser = recordingPanelComboBox(panel, passes);
    // Item ids start at 1, because a JUCE combo box uses 0 for no selection. Item 1 is the first
    // pass, 2 the second, 4 the one without takes and 5 silence.
    expectRecordingPanel(passChooser.getSelectedId() == 1,
                         "The pass selector does not identify the currently audible single-pass comp.");
    expectRecordingPanel(!enabled(panel, applyName), "An unchanged comp is applicable.");
    expectRecordingPanel(!passChooser.isItemEnabled(4), "A missing linked pass can be selected.");

    chooseRecordingPanelItem(panel, passes, 2);
    // With unit 2 the typed numbers are exact frames. The odd values 123 and 40,001 would expose
    // any rounding on the way into the comp.
    chooseRecordingPanelItem(panel, units, 2);
    typeRecordingPanelText(panel, startName, "123");
    typeRecordingPanelText(panel, endName, "40001");
    expectRecordingPanel(panel.hasUnappliedEdits(), "Typed phrase positions can be discarded by a background refresh.");
    clickRecordingPanelButton(panel, chooseName);
    expectRecordingPanel(applies == 0 && unchanged(), "Choosing a phrase published or changed the accepted state.");
    expectRecordingPanel(enabled(panel, applyName), "A changed private draft cannot be applied.");

    // At 48,000 frames a second 1 ms is 48 frames, the length expected below; the fault's 2 ms
    // gives 96 and fails there.
    typeRecordingPanelText(panel, "Crossfade duration in milliseconds",
                           selfCheckFault("panels.crossfade-2ms") ? "2" : "1");
    chooseRecordingPanelItem(panel, "Comp crossfade curve", 2);
    clickRecordingPanelButton(panel, "Set audio comp crossfades");
    expectRecordingPanel(applies == 0 && unchanged(), "Setting crossfades published or changed the accepted state.");

    clickRecordingPanelButton(panel, applyName);
    expectRecordingPanel(applies == 1, "Apply did not publish exactly one proposed comp.");
    // Besides giving the state for the next steps, this validates the published comp as a whole.
    const RecordingState applied = withComp(fixture, published);
    // Points into published, which the next Apply overwrites, so it must not be used beyond that.
    const RecordingCompSegment* phrase = nullptr;
    for (const auto& segment : published.segments)
        if (segment.start == 123 && segment.end == 40'001)
            phrase = &segment;
    expectRecordingPanel(phrase != nullptr, "The panel changed an exact phrase boundary.");
    // The phrase keeps its place in time: starting at frame 123 of the group, it also reads its
    // source from frame 123 and not from 0.
    expectRecordingPanel(phrase->passId == accepted.groups.front().passes[1].id && phrase->sourceStart == 123,
                         "Phrase selection changed its pass or exact source offset.");
    // The phrase cuts the 48,000 frames at 123 and 40,001, and each cut needs a crossfade. Asking
    // for exactly two also keeps an empty list from passing the loop.
    bool fades = published.transitions.size() == 2;
    for (const auto& transition : published.transitions)
        fades = fades && transition.lengthFrames == 48 && transition.curve == RecordingTransitionCurve::equalPower;
    expectRecordingPanel(fades, "The panel did not create the requested source-rate crossfades.");
    // A UUID in its usual text form has 32 hex digits and 4 dashes, 36 characters; without dashes
    // it would have 32.
    bool dashed = true;
    for (const auto& segment : published.segments)
        dashed = dashed && segment.id.size() == 36;
    expectRecordingPanel(dashed, "The panel generated an undashed recording UUID.");

    // Hands the published comp back as the accepted state, as an owner would, so later edits are
    // measured against it.
    panel.setRecordingState(applied, {});
    chooseRecordingPanelItem(panel, units, 2);
    chooseRecordingPanelItem(panel, passes, 2);
    chooseRecordingPanelItem(panel, passes, 3);
    expectRecordingPanel(panel.hasUnappliedEdits(),
                         "A pending pass selection can be discarded by a background refresh.");
    // A single frame that the third pass cannot supply. The refusal must leave the draft equal to
    // the accepted comp, which is why Apply stays disabled.
    typeRecordingPanelText(panel, startName, "24000");
    typeRecordingPanelText(panel, endName, "24001");
    clickRecordingPanelButton(panel, chooseName);
    expectRecordingPanel(!enabled(panel, applyName) && applies == 1,
                         "An unavailable linked source range changed the accepted draft.");
    auto* status = dynamic_cast<juce::Label*>(findComponentNamed(panel, "Comp editor status"));
    expectRecordingPanel(status != nullptr, "missing accessible control: Comp editor status");
    expectRecordingPanel(status->getText().isNotEmpty(), "An invalid phrase has no accessible error.");

    // The group is 48,000 frames long, so this end lies one frame too far.
    typeRecordingPanelText(panel, startName, "0");
    typeRecordingPanelText(panel, endName, "48001");
    clickRecordingPanelButton(panel, chooseName);
    expectRecordingPanel(!enabled(panel, applyName), "A phrase beyond the group was accepted.");

    // Switching units there and back must return the same text. Frames 1 and 23,999 would be lost
    // if they were rounded to a coarser unit on the way.
    typeRecordingPanelText(panel, startName, "1");
    typeRecordingPanelText(panel, endName, "23999");
    chooseRecordingPanelItem(panel, units, 1);
    chooseRecordingPanelItem(panel, units, 2);
    auto& startField = recordingPanelTextEditor(panel, startName);
    expectRecordingPanel(startField.getText() == "1" && recordingPanelTextEditor(panel, endName).getText() == "23999",
                         "Changing units lost typed exact phrase positions.");
    chooseRecordingPanelItem(panel, passes, 1);
    // Checked before the call, since calling an empty std::function throws an exception that would
    // hide the real message.
    expectRecordingPanel(static_cast<bool>(startField.onReturnKey), "Exact phrase fields have no keyboard action.");
    startField.onReturnKey();
    // Return puts the phrase into the draft, so Apply becomes available, but the count stays at 1
    // because nothing is published.
    expectRecordingPanel(applies == 1 && enabled(panel, applyName),
                         "Keyboard phrase selection published the private draft.");

    // Sent while the draft holds an unapplied phrase, so a close that also applied would raise the
    // count to 2.
    const bool escaped = panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    expectRecordingPanel(escaped && closes == 1 && applies == 1,
                         "Escape applied a draft or failed to cancel the panel.");
    clickRecordingPanelButton(panel, "Reload project choices");
    expectRecordingPanel(reloads == 1 && applies == 1,
                         "Reload published a draft instead of requesting current choices.");
    // Reload just asked the owner for current choices; it is this handover that clears the draft.
    panel.setRecordingState(applied, {});
    expectRecordingPanel(!panel.hasUnappliedEdits(), "Explicit reload did not clear pending private input.");

    panel.markProjectChanged("Injected stale document");
    // startField was fetched earlier, so the panel has to keep the same text editor across
    // setRecordingState.
    expectRecordingPanel(!enabled(panel, applyName) && !startField.isEnabled(),
                         "A stale panel still permits draft edits.");
    panel.setStatus(true, "Injected preparation");
    expectRecordingPanel(panel.busy && !recordingPanelComboBox(panel, "Recorded take group").isEnabled()
                             && !enabled(panel, "Reload project choices"),
                         "Processing leaves draft controls active.");
    // While busy this button cancels through the same close callback, which brings the count to 2.
    clickRecordingPanelButton(panel, "Close take editor or cancel processing");
    expectRecordingPanel(closes == 2 && applies == 1, "Cancel processing applied the pending draft.");

    // Leaves the busy state first, as the controls used below are disabled while it lasts.
    panel.setStatus(false, "");
    panel.setRecordingState(applied, {});
    chooseRecordingPanelItem(panel, units, 2);
    // Silence over the whole range, 0 to 48,000, replaces all three segments with one that has no
    // pass. With no cuts left, both crossfades must go too.
    chooseRecordingPanelItem(panel, passes, 5);
    typeRecordingPanelText(panel, startName, "0");
    typeRecordingPanelText(panel, endName, "48000");
    clickRecordingPanelButton(panel, chooseName);
    expectRecordingPanel(applies == 1, "Explicit silence escaped the private draft before Apply.");
    clickRecordingPanelButton(panel, applyName);
    // Called for its validation alone: a comp of nothing but silence must still be a valid state.
    withComp(fixture, published);
    expectRecordingPanel(applies == 2 && published.segments.size() == 1 && !published.segments.front().passId
                             && published.transitions.empty(),
                         "Explicit silence retained audio or a crossfade into a missing source.");
    // Checked once more at the end, to cover the stale, busy and silence steps as well.
    expectRecordingPanel(unchanged(), "Panel operations mutated the caller's recording state.");
}

} // namespace velmora::selfchecks
