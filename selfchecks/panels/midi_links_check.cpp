// The MIDI controller links check: value maps, presses and list rules first, as plain
// functions; then learning and linked controls on the caller's workspace, every event
// sent by the synthetic controller and handled at once, every controller move
// finished by force as if it had rested.

#include "selfchecks/panels/midi_links_check.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/workflow/midi_links.h"
#include "desktop/workspace/workspace.h"
#include "document/routing/mixer_values.h"
#include "model/song.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::MidiLearnAction;
using desktop::MidiLink;
using panel_checks::expect;

// The tempo edit in learnTempo runs as a job, so the check waits for it in slices of 5 ms and
// fails after 10 seconds.
constexpr int tempoJobLimitMs = 10'000;
constexpr int tempoJobSliceMs = 5;

// ---- phases 1-3: plain functions ---------------------------------------------------------

void checkValueMaps()
{
    // Both ends are compared without a tolerance. learnFaders depends on this too, since
    // controller value 0 must store a pan of exactly -1 there.
    expect(desktop::midiPanValue(0) == -1.0f && desktop::midiPanValue(127) == 1.0f, "MIDI pan did not centre at 64.");
    expect(desktop::midiVolumeValue(0, 2.0f) == 0.0f, "MIDI volume did not follow the fader range.");
    // The range fits 60 plus the controller value: 127 gives 187 here, and 33 gives the 93 that
    // learnTempo expects.
    expect(desktop::midiTempoValue(127) == 187.0, "MIDI tempo range changed.");
}

// A press depends on the value before it as well as the new one. Going from 100 to 127 is a button
// still held, and 0 after 127 is its release. A key heard for the first time, with no previous
// value, counts as a press at once.
void checkButtonPresses()
{
    struct Case {
        bool note;
        int number;
        int value;
        std::optional<int> previous;
        bool press;
    };
    const Case cases[] = {
        {false, 20, 127, 100, false}, // held
        {false, 20, 0, 127, false}, // released
        {true, 36, 90, std::nullopt, true},
    };
    for (const Case& c : cases) {
        desktop::MidiLearnEvent event;
        event.device = "d";
        event.channel = 1;
        event.note = c.note;
        event.number = c.number;
        event.value = c.value;
        expect(desktop::isMidiButtonPress(event.note, event.value, c.previous) == c.press,
               "MIDI buttons did not fire once per press.");
    }
}

// Every link made here shares one device, channel and kind, so two of them use the same control
// exactly when their numbers match.
MidiLink listLink(int number, MidiLearnAction action, std::string owner, std::string project, std::string label)
{
    MidiLink link;
    link.device = "dev";
    link.deviceName = "Keys";
    link.channel = 2;
    link.note = false;
    link.number = number;
    link.target.action = action;
    link.target.owner = std::move(owner);
    link.target.project = std::move(project);
    link.target.label = std::move(label);
    return link;
}

// Saved and damaged text both go through the parser and the reader here, so the two cases are
// judged by the same code.
std::vector<MidiLink> linksOfText(const juce::String& text)
{
    return desktop::readMidiLinks(juce::JSON::parse(text));
}

void checkListRules()
{
    // The three links clash in pairs: the first two share a target but not a control, the last two
    // share control 22 but not a target.
    const MidiLink a = listLink(21, MidiLearnAction::volume, "track-a", "/p.vlmp", "A volume");
    const MidiLink b = listLink(22, MidiLearnAction::volume, "track-a", "/p.vlmp", "A volume");
    const MidiLink p = listLink(22, MidiLearnAction::play, "", "", "Play");

    std::vector<MidiLink> links;
    // The second link has the same target as the first, so it must replace it, leaving one entry
    // with number 22 instead of 21.
    desktop::addMidiLink(links, a);
    desktop::addMidiLink(links, b);
    expect(links.size() == 1 && links[0].number == 22, "Learning a target again kept its old control.");

    // Play arrives on control 22, which the volume link still holds, so the volume link has to go.
    desktop::addMidiLink(links, p);
    expect(links.size() == 1 && links[0].target.action == MidiLearnAction::play, "One control drove two targets.");

    // Appended directly, since control 21 and the volume target are both free again. The list is
    // now Play on 22, then volume on 21, and the checks below read it by index, so saving must
    // keep that order.
    links.push_back(a);
    const juce::String text = juce::JSON::toString(desktop::writeMidiLinks(links));
    const std::vector<MidiLink> reloaded = linksOfText(text);
    expect(reloaded.size() == 2 && reloaded[1].target.owner == "track-a" && reloaded[1].channel == 2
               && reloaded[1].target.project == "/p.vlmp" && reloaded[0].target.action == MidiLearnAction::play,
           "MIDI controller links did not survive saving.");

    // A channel outside 1-16, and a key for the continuous pan; the fault gives the
    // first a valid channel so that one of them is accepted.
    const juce::String firstChannel = selfCheckFault("midi-links.valid-channel") ? "1" : "0";
    const juce::String damaged = "{\"version\":1,\"links\":[{\"device\":\"d\",\"channel\":" + firstChannel
        + ",\"number\":7,\"action\":\"volume\"},{\"device\":\"d\",\"channel\":1,"
          "\"note\":true,\"number\":7,\"action\":\"pan\"}]}";
    expect(linksOfText(damaged).empty(), "Damaged MIDI links were accepted.");

    const std::vector<MidiLinkTrigger> reserved = desktop::engineMidiLinks(reloaded);
    expect(reserved.size() == 2 && reserved[0].number == 22 && !reserved[0].isNote,
           "Linked controls were not reserved.");
}

// ---- phase 4: learning on the workspace --------------------------------------------------

class LearningRun {
public:
    explicit LearningRun(desktop::Workspace& target) : ws(target) {}

    // The order matters. learnFaders leaves controller 7 linked to the selected track's volume,
    // which checkEscapeAndMenu needs at the end, and checkOtherProject copies a link that the
    // earlier steps have learned.
    void run()
    {
        const Track* selected = ws.selectedTrack();
        expect(selected != nullptr, "MIDI learn checks need a track.");
        first = selected->id;

        learnFaders();
        learnMute();
        learnTempo();
        checkOtherProject();
        checkEscapeAndMenu();
    }

private:
    void learn(MidiLearnAction action, const std::string& owner)
    {
        // This only opens learning. The link is made by the next event that suits the action, so
        // each caller follows it with a controller value.
        ws.beginMidiLearn(ws.makeMidiLearnTarget(action, owner, {}, {}, {}));
    }
    void cc(int number, int value) { desktop::injectMidiLearnEvent(ws, number, value, false); }
    void finish() { ws.finishMidiLearnGestures(true); }
    std::size_t undoDepth() { return ws.session().undoCount(); }
    // Reads the session's document and not the engine, so a controller move that has not yet been
    // committed does not show here.
    MixerChannelState channel(const std::string& id) { return mixerChannelState(ws.session().document(), id); }
    // Values such as 64/127 have no exact float form, hence the small tolerance.
    bool volumeNear(const std::string& id, double expected)
    {
        return std::abs(static_cast<double>(channel(id).gain) - expected) <= 1e-6;
    }

    void learnFaders()
    {
        learn(MidiLearnAction::volume, std::string(desktop::selectedTrackOwner));
        // A key cannot drive a continuous fader. Learning must stay open after it, so that the
        // controller move below can still claim the target.
        desktop::injectMidiLearnEvent(ws, 36, 100, true);
        expect(ws.isMidiLearning() && ws.midiLinkList().empty(), "A key was linked to a volume fader.");

        cc(7, 30);
        expect(!ws.isMidiLearning() && ws.midiLinkList().size() == 1 && ws.midiLinkList()[0].number == 7,
               "MIDI learn did not link the moved fader.");

        // Counted after the linking event, so the difference covers just the moves that follow.
        const std::size_t u = undoDepth();
        // Three values make one gesture. Nothing is committed until it rests, and then only the
        // last value counts: 127/127 is a gain of 1.0 in a single Undo step.
        for (int value : {40, 80, 127})
            cc(7, value);
        expect(undoDepth() == u && ws.isMidiLearnGestureActive(first),
               "A controller move changed the song before it rested.");
        finish();
        expect(undoDepth() == u + 1 && volumeNear(first, 1.0), "A rested controller move was not one Undo step.");

        learn(MidiLearnAction::pan, first);
        // The 64 claims the link and the 0 moves it, which adds one Undo step to the fader's.
        cc(10, 64);
        cc(10, 0);
        finish();
        expect(channel(first).pan == -1.0f && undoDepth() == u + 2, "MIDI pan did not reach the track.");

        for (const Track& track : ws.session().document().tracks)
            if (track.id != first && !track.locked) {
                second = track.id;
                break;
            }
        expect(!second.empty(), "MIDI learn checks need a second track.");

        learn(MidiLearnAction::volume, second);
        cc(8, 50);
        // Two gestures are open at once from here. Each must commit its own value, about 0.504 and
        // 0.252, in its own Undo step, so the depth grows by two.
        const std::size_t v = undoDepth();
        cc(7, 64);
        cc(8, 32);
        finish();
        expect(volumeNear(first, 64.0 / 127.0) && volumeNear(second, 32.0 / 127.0) && undoDepth() == v + 2,
               "Moving two MIDI faders together lost one of them.");

        // The mute edit lands on the other track while this move is pending, so the move must
        // survive and store 100/127, about 0.787.
        cc(7, 100);
        ws.changeMix(second, static_cast<int>(MixParameter::Mute), 1.0);
        finish();
        expect(volumeNear(first, 100.0 / 127.0), "An unrelated edit discarded a MIDI fader move.");

        // This time the outside edit changes the same gain. The newer 0.5 must stand and the
        // pending 20/127 must be dropped.
        cc(7, 20);
        ws.changeMix(first, static_cast<int>(MixParameter::Gain), 0.5);
        finish();
        expect(volumeNear(first, 0.5), "A MIDI fader move overwrote a newer change to its channel.");

        ws.changeMix(second, static_cast<int>(MixParameter::Mute), 0.0);
    }

    void learnMute()
    {
        learn(MidiLearnAction::mute, std::string(desktop::selectedTrackOwner));
        // A low value does not count as a press, so learning goes on until the 127 below.
        cc(20, 10);
        expect(ws.isMidiLearning(), "A resting button claimed a button target.");
        cc(20, 127);
        expect(!ws.isMidiLearning() && !channel(first).mute, "Learning a button also pressed it.");

        struct Press {
            std::vector<int> values;
            bool muted;
            const char* failure;
        };
        // The rows build on each other, because the control's last value carries over. Learning
        // ended at 127, so the first row needs a 0 before its press; the second repeats 127 with
        // no release and must change nothing; the third releases and presses again.
        const Press presses[] = {
            {{0, 127}, true, "A MIDI button did not mute the track."},
            {{127}, true, "A held MIDI button toggled twice."},
            {{0, 127}, false, "A MIDI button did not unmute the track."},
        };
        for (const Press& press : presses) {
            for (int value : press.values)
                cc(20, value);
            expect(channel(first).mute == press.muted, press.failure);
        }
    }

    void learnTempo()
    {
        learn(MidiLearnAction::tempo, {});
        for (int value : {0, 30, 33})
            cc(14, value);
        finish();
        // The song is read only after the job has ended, as the new tempo may not be in the
        // document before that.
        waitWhileJobRuns(ws, tempoJobSliceMs, tempoJobLimitMs, "MIDI tempo edit timed out.");
        // A tempo map keeps its own points; only a fixed tempo is the base tempo.
        const Song& song = ws.session().document();
        expect(song.tempoMode != 0 || song.settings.baseTempo == 93.0, "MIDI tempo did not reach the song.");
    }

    void checkOtherProject()
    {
        std::vector<MidiLink> links = ws.midiLinkList();
        MidiLink elsewhere = links.back();
        elsewhere.target.action = MidiLearnAction::pan;
        elsewhere.target.owner = first;
        // The fault binds the link to this project, so it does move the pan.
        elsewhere.target.project =
            selfCheckFault("midi-links.same-project") ? ws.midiLinkProjectKey() : "/elsewhere.vlmp";
        // No other link uses controller 11, so a change of pan could come only from this one.
        elsewhere.number = 11;
        links.push_back(elsewhere);
        ws.replaceMidiLinks(std::move(links));
        // The pan still stands at -1 from learnFaders, while 127 maps to 1, so a link that wrongly
        // acted would be plain to see.
        const float pan = channel(first).pan;
        cc(11, 127);
        finish();
        expect(channel(first).pan == pan, "A link from another project changed this one.");
    }

    void checkEscapeAndMenu()
    {
        learn(MidiLearnAction::play, {});
        const bool taken = ws.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        expect(taken && !ws.isMidiLearning(), "Esc did not cancel MIDI learn.");

        // The target is the selected track's volume, still linked to controller 7, so the menu
        // must offer to remove that link.
        juce::PopupMenu menu = ws.createMidiLearnMenu(
            ws.makeMidiLearnTarget(MidiLearnAction::volume, std::string(desktop::selectedTrackOwner), {}, {}, {}),
            false);
        bool removable = false;
        for (juce::PopupMenu::MenuItemIterator item(menu, false); item.next();)
            removable = removable || item.getItem().text == "Remove MIDI link";
        expect(removable, "A learned control offered no way to remove its link.");
    }

    desktop::Workspace& ws;
    std::string first;
    std::string second;
};

} // namespace

void midiLinkChecks(desktop::Workspace& workspace)
{
    checkValueMaps();
    checkButtonPresses();
    checkListRules();

    // The caller's links are set aside and the list emptied, because learnFaders expects exactly
    // one link after its first learn. Only the links are put back afterwards; the song keeps the
    // edits made here.
    std::vector<MidiLink> saved = workspace.midiLinkList();
    workspace.replaceMidiLinks({});
    LearningRun(workspace).run();
    workspace.replaceMidiLinks(std::move(saved));
}

} // namespace velmora::selfchecks
