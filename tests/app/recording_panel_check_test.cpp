// The recording panel checks: they pass on the real panels, each fault gives its exact
// sentence, the fixture is legal recording state of both kinds with distinct identities,
// and the control lookups keep their pre-order, first-match and enabled rules.

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"
#include "selfchecks/recording/recording_panel_check.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/recording/recording_panel_fixture.h"

namespace velmora::selfchecks {
namespace {

// Selects a fault for the lifetime of the object, then restores the variable to its earlier value
// or removes it, so that one case cannot leak into the next.
class ScopedFault {
public:
    explicit ScopedFault(const std::string& id)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid after the variable changes.
        if (const char* old = std::getenv(key)) {
            previous = old;
            had = true;
        }
        ::setenv(key, id.c_str(), 1);
    }
    ~ScopedFault()
    {
        if (had)
            ::setenv(key, previous.c_str(), 1);
        else
            ::unsetenv(key);
    }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    static constexpr const char* key = "VELMORA_SELFCHECK_FAULT";
    std::string previous;
    // Tells a variable that was unset from one that was set to an empty text; previous is empty in
    // both cases.
    bool had = false;
};

std::string failureOfChecks()
{
    // Catches std::exception so that a refusal from the recording rules is returned as text in the
    // same way as the check's own failures. An empty result means that the checks passed.
    try {
        runRecordingPanelChecks();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

// The sentence the recording rules give for the fixture with its group identity in capitals.
std::string uppercaseIdentityRefusal()
{
    RecordingState state = makeRecordingPanelFixture(false);
    // Identity 10 ends in the hex digit a, so capitals really change it, from "...000a" to
    // "...000A". An identity made of digits alone would stay the same and prove nothing.
    const std::string lower = recordingPanelIdentity(10);
    std::string upper = lower;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The lanes and the comp refer to the group by its identity, so they are changed along with
    // it. Otherwise the refusal could be about a reference to an unknown group instead of the
    // capitals.
    state.groups.front().id = upper;
    for (auto& lane : state.lanes)
        lane.groupId = upper;
    state.comps.front().groupId = upper;
    try {
        validateRecordingState(state);
    } catch (const RecordingStateError& refusal) {
        return refusal.what();
    }
    // This text matches no refusal, so the comparison in the test fails visibly if the rules ever
    // accept capitals.
    return "(validation accepted capitals)";
}

TEST(RecordingPanelCheck, PassesAndEachFaultGivesItsSentence)
{
    struct Case {
        std::string fault;
        std::string failure;
    };
    const Case cases[] = {
        {"", ""},
        {"panels.crossfade-2ms",
         "Recording panel check: The panel did not create the requested source-rate crossfades."},
        {"panels.off-thread", "Recording panel check: Panel checks must run on the message thread."},
        {"panels.missing-pass", "Recording panel check: A missing linked pass can be selected."},
        {"panels.uppercase-id", uppercaseIdentityRefusal()},
        {"panels.recovered-comp", "Recording panel check: Recovered default choices were changed before applying."},
    };
    // The fault object lives for one pass of the loop, so its variable is restored before the next
    // case sets its own.
    for (const Case& c : cases) {
        ScopedFault fault(c.fault);
        EXPECT_EQ(failureOfChecks(), c.failure) << c.fault;
    }
}

TEST(RecordingPanelCheck, FixturesOfBothKindsValidateWithDistinctIdentities)
{
    EXPECT_EQ(recordingPanelIdentity(10), "30000000-0000-4000-8000-00000000000a");
    for (bool midi : {false, true}) {
        const RecordingState state = makeRecordingPanelFixture(midi);
        EXPECT_NO_THROW(validateRecordingState(state));
        // A multiset keeps duplicates, so its size is the number of identities collected. Copying
        // it into a set below drops repeats, and the sizes agree only if all 27 differ.
        std::multiset<std::string> ids{state.documentId, state.generationId};
        for (const auto& s : state.audioSources)
            ids.insert(s.id);
        for (const auto& s : state.midiSources)
            ids.insert(s.id);
        for (const auto& g : state.groups) {
            ids.insert(g.id);
            for (const auto& p : g.passes) {
                ids.insert(p.id);
                // A pass adds two identities, its own and that of its capture, and these must
                // differ from each other too.
                ids.insert(p.captureId);
            }
        }
        for (const auto& t : state.takes)
            ids.insert(recordingTakeId(t));
        for (const auto& l : state.lanes)
            ids.insert(l.id);
        for (const auto& c : state.comps) {
            ids.insert(c.id);
            for (const auto& s : c.segments)
                ids.insert(s.id);
        }
        EXPECT_EQ(ids.size(), 27u) << midi;
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << midi;
        EXPECT_EQ(state.takes.size(), 6u);
        // Lengths are in ticks for MIDI and in frames for audio. The sixth take covers half of
        // that: 1920 ticks or 24000 frames. std::get also checks the kind, since it throws if the
        // take holds the other type.
        const std::uint64_t length = midi ? 3'840 : 48'000;
        if (midi)
            EXPECT_EQ(std::get<RecordingMidiTake>(state.takes[5]).lengthTick, length / 2);
        else
            EXPECT_EQ(std::get<RecordingAudioTake>(state.takes[5]).frameCount, length / 2);
    }
}

// Returns the refusal's text, or an empty text if the action was accepted. An exception that is
// not a runtime_error passes through and fails the test.
std::string refusalOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return {};
}

TEST(RecordingPanelCheck, ControlLookupsAreFirstMatchPreOrderAndRespectEnabledParents)
{
    juce::Component root, inner;
    juce::Label wrongClass;
    juce::TextButton button;
    juce::TextEditor field;
    juce::ToggleButton toggle;
    root.setName("Panel");
    inner.setName("Group");
    wrongClass.setName("Twin");
    button.setName("Twin");
    field.setName("Field");
    toggle.setName("Toggle");
    // The pre-order is root, inner, wrongClass, field, button, toggle. The label named "Twin"
    // therefore comes before the button of the same name, and the button lookup must refuse at
    // that first match instead of searching on.
    inner.addChildComponent(wrongClass);
    root.addChildComponent(inner);
    root.addChildComponent(button); // after the label in pre-order
    inner.addChildComponent(field);
    root.addChildComponent(toggle);

    EXPECT_EQ(findComponentNamed(root, "Panel"), &root);
    EXPECT_EQ(findComponentNamed(root, "Twin"), &wrongClass);
    EXPECT_EQ(findComponentNamed(root, "twin"), nullptr);
    EXPECT_EQ(refusalOf([&] { recordingPanelButton(root, "Twin"); }),
              "Recording panel check: missing accessible control: Twin");

    int changes = 0, clicks = 0;
    field.onTextChange = [&] { ++changes; };
    // Passing false sets the text without a change message, so the counter is still 0. Typing the
    // same text again must nevertheless notify once.
    field.setText("same", false);
    typeRecordingPanelText(root, "Field", "same");
    EXPECT_EQ(changes, 1);
    // Only the parent is disabled; the field's own flag stays on. A JUCE component counts as
    // enabled only if its parents are, so typing is refused and the text stays as it was.
    inner.setEnabled(false);
    EXPECT_EQ(refusalOf([&] { typeRecordingPanelText(root, "Field", "other"); }),
              "Recording panel check: An expected text field is disabled.");
    EXPECT_EQ(field.getText(), "same");

    toggle.onClick = [&] { ++clicks; };
    // The toggle is already off, yet the request must still produce one click, so the handler runs
    // even when the state does not change.
    setRecordingPanelToggle(root, "Toggle", false);
    EXPECT_EQ(clicks, 1);
    toggle.setEnabled(false);
    EXPECT_EQ(refusalOf([&] { setRecordingPanelToggle(root, "Toggle", true); }),
              "Recording panel check: An expected toggle is disabled.");
    EXPECT_FALSE(toggle.getToggleState());
    // A ToggleButton is a juce::Button, so the lookup accepts it and the refusal is about the
    // disabled state, not about a missing control.
    EXPECT_EQ(refusalOf([&] { clickRecordingPanelButton(root, "Toggle"); }),
              "Recording panel check: An expected button action is disabled.");
}

} // namespace
} // namespace velmora::selfchecks
