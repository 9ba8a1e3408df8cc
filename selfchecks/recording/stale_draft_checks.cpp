// A take editor draft that goes stale: unfinished typing is a draft, going stale keeps
// it but blocks switching and Apply, only an explicit reload discards it, and a
// text-change message queued before the reload leaves the reloaded editor clean.

#include <memory>

#include <juce_events/juce_events.h>

#include "desktop/takes/windows/take_editor_panel.h"
#include "recording_store/state/recording_validation.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/recording/recording_panel_fixture.h"
#include "selfchecks/recording/recording_panel_groups.h"

namespace velmora::selfchecks {

void staleDraftChecks()
{
    RecordingState state = makeRecordingPanelFixture(false);
    RecordingGroup other = state.groups.front();
    // The copy needs its own identities, and its lanes, comps and active comp are cleared because
    // those ids belong to the first group. One fresh pass remains, which gives the selector a
    // second entry.
    other.id = recordingPanelIdentity(1000);
    other.name = "Other retained recording";
    other.laneIds.clear();
    other.compIds.clear();
    other.activeCompId.reset();
    other.passes = {{recordingPanelIdentity(1001), "Take 1", recordingPanelIdentity(1002)}};
    state.groups.push_back(other);
    validateRecordingState(state);

    int applies = 0;
    desktop::RecordingTakeEditorPanel panel(
        state, [&](const RecordingComp&) { ++applies; }, nullptr, nullptr, {}, nullptr, nullptr);
    auto& selector = recordingPanelComboBox(panel, "Recorded take group");
    auto& start = recordingPanelTextEditor(panel, "Phrase start relative to recording");
    auto& end = recordingPanelTextEditor(panel, "Exclusive phrase end relative to recording");
    auto& crossfade = recordingPanelTextEditor(panel, "Crossfade duration in milliseconds");
    // Compares the exact strings. Reading and reformatting the fields as numbers would change "0."
    // and "-", so an unwanted refresh is noticed.
    const auto keepsUnfinished = [&] {
        return start.getText() == "0.1250" && end.getText() == "0." && crossfade.getText() == "-";
    };

    // False means no text-change message is sent, so the panel has to find the draft in the fields
    // themselves.
    start.setText("0.1250", false);
    end.setText("0.", false);
    crossfade.setText("-", false);
    expectRecordingPanel(panel.hasUnappliedEdits(),
                         "Uncommitted decimal/minus text is invisible to comp freshness checks.");
    panel.markProjectChanged("The project changed while typing.");
    expectRecordingPanel(keepsUnfinished(), "Staling the comp changed unfinished phrase/fade text.");
    expectRecordingPanel(!selector.isEnabled() && !recordingPanelButton(panel, "Apply comp to project").isEnabled(),
                         "A stale private comp still allows group switching or Apply.");

    // Setting the id in code works even on a disabled box, so the panel itself must return to
    // group 1. The unit change and Ctrl+Return try two more ways round the disabled controls.
    selector.setSelectedId(2, juce::sendNotificationSync);
    recordingPanelComboBox(panel, "Phrase position units").setSelectedId(2, juce::sendNotificationSync);
    panel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0));
    expectRecordingPanel(selector.getSelectedId() == 1 && keepsUnfinished() && applies == 0
                             && panel.hasUnappliedEdits(),
                         "A retained stale action discarded the private comp or applied it to another recording.");

    // The same state is handed over again: the reload itself, not different data, must clear the
    // draft and the stale mark.
    panel.setRecordingState(state, {});
    expectRecordingPanel(selector.isEnabled() && start.isEnabled() && !panel.hasUnappliedEdits()
                             && start.getText() != "0.1250" && end.getText() != "0." && crossfade.getText() != "-",
                         "Explicit reload did not discard all stale typed input and restore current choices.");

    // True queues the text-change message instead of delivering it at once, so it is still pending
    // when the reload below runs.
    start.setText("0.1250", true);
    panel.setRecordingState(state, {});
    // Runs the message loop for 2 milliseconds so the queued message arrives after the reload;
    // without this the check would pass untested.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    expectRecordingPanel(!panel.hasUnappliedEdits() && start.getText() != "0.1250",
                         "A queued text-change notification dirtied an explicitly reloaded comp.");
}

} // namespace velmora::selfchecks
