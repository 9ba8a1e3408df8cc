// How the take editor labels and chooses take groups, and the MIDI take editor's
// exact-tick phrase with no crossfades.

#include <algorithm>
#include <memory>
#include <string>

#include "desktop/takes/windows/take_editor_panel.h"
#include "recording_store/state/recording_validation.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/recording/recording_panel_fixture.h"
#include "selfchecks/recording/recording_panel_groups.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {
namespace {

using desktop::RecordingTakeEditorPanel;

// These are the component names the lookups search for, so they must match the panel's own names
// exactly.
const juce::String groupName = "Recorded take group";
const juce::String applyName = "Apply comp to project";

// Connects only the track names and, when given, the apply callback; the other arguments are null
// because these checks do not use them.
std::unique_ptr<RecordingTakeEditorPanel> openEditor(const RecordingState& state,
                                                     const RecordingTakeEditorPanel::TrackNames& names,
                                                     std::function<void(const RecordingComp&)> apply = nullptr)
{
    return std::make_unique<RecordingTakeEditorPanel>(state, std::move(apply), nullptr, nullptr, names, nullptr,
                                                      nullptr);
}

// A just-recorded group with one pass and nothing captured yet: recovery only.
RecordingGroup newRecordingGroup(const RecordingGroup& from)
{
    RecordingGroup group = from;
    group.id = recordingPanelIdentity(1000);
    group.name = "Recording 2026-10-20 12:34:56.789 | Audio";
    // The copied lanes and comps belong to the source group, so both lists are emptied, and the
    // active comp goes with them because it would name a comp this group no longer lists.
    group.laneIds.clear();
    group.compIds.clear();
    group.activeCompId.reset();
    group.passes = {{recordingPanelIdentity(1001), "Take 1", recordingPanelIdentity(1002)}};
    return group;
}

} // namespace

// Three editors are opened in turn: one is refreshed with a growing list, one starts from the
// reversed list, and one gets a group whose comp is present but not active.
void groupSelectionChecks()
{
    RecordingState base = makeRecordingPanelFixture(false);
    base.groups.front().name = "Recorded audio takes";
    // Maps track ids to display names. The choice text must show the names, so finding "Voice
    // Test" proves that the id was translated.
    const RecordingTakeEditorPanel::TrackNames names{{"left-input", "Voice Test"}, {"right-input", "Room microphone"}};

    auto editorA = openEditor(base, names);
    const juce::String firstText = recordingPanelComboBox(*editorA, groupName).getText();
    expectRecordingPanel(firstText.contains("Voice Test") && firstText.contains("Room microphone")
                             && firstText.contains("4 passes"),
                         "Group choices omit destination names or pass counts.");

    RecordingState extended = base;
    extended.groups.push_back(newRecordingGroup(base.groups.front()));
    // Makes sure the altered state is valid before the panel sees it, so that a later failure
    // points to the panel and not to the fixture.
    validateRecordingState(extended);
    editorA->setRecordingState(extended, names);
    auto& selectorA = recordingPanelComboBox(*editorA, groupName);
    // The new group was appended at index 1 and so has id 2. The panel must move to it by itself,
    // away from the older group it was showing.
    expectRecordingPanel(selectorA.getSelectedId() == 2 && selectorA.getText().contains("1 pass"),
                         "New recordings do not become the visible group.");

    chooseRecordingPanelItem(*editorA, groupName, 1);
    // The same list again: nothing was added, so the selection must stay on id 1 and not jump back
    // to the newest group at id 2.
    editorA->setRecordingState(extended, names);
    expectRecordingPanel(selectorA.getSelectedId() == 1,
                         "Refreshing an unchanged group list loses the producer's selected recording.");

    // The timestamped group is now first and has id 1. A panel that simply took the last entry
    // would pick id 2 and fail here.
    std::reverse(extended.groups.begin(), extended.groups.end());
    auto editorB = openEditor(extended, names);
    expectRecordingPanel(recordingPanelComboBox(*editorB, groupName).getSelectedId() == 1,
                         "Reopening sorted recording state failed to select the newest timestamped group.");
    // This group has a pass but no lanes or comps, so there is nothing to apply.
    expectRecordingPanel(!recordingPanelButton(*editorB, applyName).isEnabled(),
                         "Selecting a recovery-only group fabricated an applicable comp.");

    RecordingState recovered = makeRecordingPanelFixture(false);
    // The comp itself stays in the state; only the mark that makes it active is removed, so the
    // panel has to offer it as the default choice.
    recovered.groups.front().activeCompId.reset();
    int applies = 0;
    RecordingComp expected = recovered.comps.front();
    if (selfCheckFault("panels.recovered-comp"))
        expected.name += " (edited)"; // stands for a panel that publishes another comp
    const std::string changedSentence = "Recovered default choices were changed before applying.";
    bool changed = false;
    // Declared after the locals its callback refers to, so it is destroyed before them.
    auto editorC = openEditor(recovered, names, [&](const RecordingComp& comp) {
        // Stored before the throw, so the result is still known after the panel has caught the
        // exception.
        changed = !(comp == expected);
        expectRecordingPanel(!changed, changedSentence);
        ++applies;
    });
    expectRecordingPanel(!editorC->hasUnappliedEdits(), "Unedited recovery choices prevent clean panel refresh.");
    clickRecordingPanelButton(*editorC, applyName);
    // The panel shows what its apply callback throws in its status line; the finding is the check's.
    expectRecordingPanel(!changed, changedSentence);
    // One click must publish the untouched comp exactly once, with no edit needed first.
    expectRecordingPanel(applies == 1,
                         "A recovered take cannot be made audible without first fabricating a different draft.");
    editorC.reset();
}

// Enters a phrase in ticks, applies it and examines the comp that comes out of the callback.
void midiPanelChecks()
{
    const RecordingState fixture = makeRecordingPanelFixture(true);
    int applies = 0;
    RecordingComp published;
    auto editor = openEditor(fixture, {}, [&](const RecordingComp& comp) {
        ++applies;
        published = comp;
    });
    auto& panel = *editor;

    expectRecordingPanel(!recordingPanelTextEditor(panel, "Crossfade duration in milliseconds").isEnabled(),
                         "MIDI comp enabled audio crossfades.");
    // The unit is chosen before the positions are typed, because the numbers are meant as ticks;
    // item 2 is the tick unit.
    chooseRecordingPanelItem(panel, "Phrase position units", 2);
    // Item 2 is the second pass, which the last check compares with index 1 of the group's passes.
    chooseRecordingPanelItem(panel, "Pass for selected phrase, or explicit silence", 2);
    // With 960 ticks to a quarter note, 961 and 1919 lie one tick inside a beat's edges, so
    // rounding to the beat would show. The end is exclusive: the phrase covers ticks 961 to 1918.
    typeRecordingPanelText(panel, "Phrase start relative to recording", "961");
    typeRecordingPanelText(panel, "Exclusive phrase end relative to recording", "1919");
    clickRecordingPanelButton(panel, "Choose pass for phrase");
    // Choosing the pass changes only the panel's draft; nothing may reach the callback before
    // Apply.
    expectRecordingPanel(applies == 0, "MIDI phrase selection escaped the private draft.");

    const std::string sentence = "MIDI comp rounded ticks, changed pass ownership or added audio fades.";
    clickRecordingPanelButton(panel, applyName);
    RecordingState applied = fixture;
    // Puts the published comp in place of the fixture's first one, so that it is validated
    // together with the groups and passes it refers to.
    applied.comps.front() = published;
    validateRecordingState(applied);
    expectRecordingPanel(applies == 1, sentence);
    // Looks for both boundaries exactly, so a phrase that is off by a single tick is not found.
    // The next check must pass before the iterator is followed.
    const auto phrase = std::find_if(published.segments.begin(), published.segments.end(),
                                     [](const RecordingCompSegment& s) { return s.start == 961 && s.end == 1'919; });
    expectRecordingPanel(phrase != published.segments.end(), "The panel changed an exact phrase boundary.");
    expectRecordingPanel(phrase->passId == fixture.groups.front().passes[1].id && published.transitions.empty(),
                         sentence);
}

} // namespace velmora::selfchecks
