// Recording Setup on a mixed-meter song: bar.beat.tick punch positions become exact
// ticks, impossible beats, ticks and pass counts are refused, the timeline selection
// and loop set exact boundaries, nothing commits before Apply or on Cancel, a punch
// must stay inside an active loop, and a loop-off setup keeps its pass limit.

#include <optional>

#include "desktop/takes/windows/recording_setup_panel.h"
#include "model/song.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/recording/recording_panel_groups.h"

namespace velmora::selfchecks {
namespace {

using desktop::RecordingSetupPanel;

const juce::String punchName = "Enable punch recording";
const juce::String passName = "Maximum recording passes, 1 through 256";
const juce::String inName = "Punch in, bar beat tick";
const juce::String outName = "Exclusive punch out, bar beat tick";
const juce::String applyName = "Apply recording setup";

Song mixedMeterSong()
{
    Song song;
    // A quarter note is 960 ticks. Bar 1 in 4/4 takes 3'840, bar 2 in 3/4 takes 2'880 and so ends
    // at 6'720, and from bar 3 on a 6/8 bar has six beats of 480 ticks.
    song.meters = {{0, 4, 4, {}}, {3'840, 3, 4, {}}, {6'720, 6, 8, {}}};
    song.explicitLengthTicks = 30'720;
    song.arrangementBars = 8;
    song.settings.baseTempo = 120.0;
    return song;
}

bool applyEnabled(juce::Component& setup)
{
    return recordingPanelButton(setup, applyName).isEnabled();
}

} // namespace

void setupPanelChecks()
{
    // The copy is the reference that shows whether the panel touched the music.
    const Song song = mixedMeterSong();
    const Song songCopy = song;
    RecordingSettings incoming;
    incoming.projectToken = 0;
    incoming.loop = false;
    incoming.punch = false;
    incoming.punchIn = 0;
    incoming.punchOut = 0;
    incoming.passLimit = 256;

    int applies = 0, cancels = 0;
    RecordingSettings lastApplied;
    {
        // The incoming token is 0 and its loop flag is off, yet the applied settings must carry
        // 701 and loop on: both come from the constructor arguments. The first range is the
        // timeline loop, the second the timeline selection.
        RecordingSetupPanel a(
            song, incoming, 701, 0, {0, 30'720}, TimelineLoopRange{4'800, 7'680},
            [&](const RecordingSettings& settings) {
                ++applies;
                lastApplied = settings;
            },
            [&] { ++cancels; }, true);
        a.setSize(600, 414);
        expectRecordingPanel(findComponentNamed(a, "Keep loop recording passes") == nullptr,
                             "Setup retained a second loop recording switch.");
        typeRecordingPanelText(a, passName, "4");
        setRecordingPanelToggle(a, punchName, true);
        // The last tick of bar 2: 3'840 + 2 * 960 + 959 = 6'719.
        typeRecordingPanelText(a, inName, "2.3.959");
        // The last tick of bar 3, counted in eighths: 6'720 + 5 * 480 + 479 = 9'599.
        typeRecordingPanelText(a, outName, "3.6.479");
        expectRecordingPanel(applies == 0 && song == songCopy,
                             "Setup controls changed accepted settings or music before Apply.");
        clickRecordingPanelButton(a, applyName);
        expectRecordingPanel(applies == 1 && lastApplied.projectToken == 701 && lastApplied.loop && lastApplied.punch
                                 && lastApplied.passLimit == 4 && lastApplied.punchIn == 6'719
                                 && lastApplied.punchOut == 9'599,
                             "Mixed-meter punch positions were rounded or misinterpreted.");
        // Bar 2 has three beats. Carrying the fourth over would silently give 6'720, the start of
        // bar 3, so the text must be refused instead.
        typeRecordingPanelText(a, inName, "2.4.0");
        expectRecordingPanel(!applyEnabled(a), "A nonexistent mixed-meter beat was accepted.");
        // The punch in is made valid again first, so that only the punch out can block Apply.
        typeRecordingPanelText(a, inName, "2.3.959");
        // Ticks in a 6/8 beat run from 0 to 479; 480 would be valid only in a quarter-note beat.
        typeRecordingPanelText(a, outName, "3.6.480");
        expectRecordingPanel(!applyEnabled(a), "A compound-meter tick beyond its beat was accepted.");
        typeRecordingPanelText(a, outName, "3.6.479");
        // The values just outside each end of the range 1 through 256.
        for (const char* count : {"0", "257"}) {
            typeRecordingPanelText(a, passName, count);
            expectRecordingPanel(!applyEnabled(a), "An out-of-range pass count was accepted.");
        }
        typeRecordingPanelText(a, passName, "256");
        expectRecordingPanel(applyEnabled(a), "A valid maximum pass count was rejected.");
        // Replaces the typed positions with the selection, 4'800 to 7'680, which lies across the
        // meter change at 6'720.
        clickRecordingPanelButton(a, "Use timeline selection for punch");
        clickRecordingPanelButton(a, applyName);
        expectRecordingPanel(applies == 2 && lastApplied.punchIn == 4'800 && lastApplied.punchOut == 7'680,
                             "Use timeline selection changed exact punch boundaries.");
        clickRecordingPanelButton(a, "Use timeline loop for punch");
        clickRecordingPanelButton(a, applyName);
        expectRecordingPanel(applies == 3 && lastApplied.punchIn == 0 && lastApplied.punchOut == 30'720,
                             "Use timeline loop changed exact punch boundaries.");
        // The apply count must stay at 3, so Cancel may report itself but not commit.
        clickRecordingPanelButton(a, "Cancel recording setup");
        expectRecordingPanel(cancels == 1 && applies == 3 && song == songCopy,
                             "Cancel changed music or committed setup.");
    }
    {
        // No selection and a loop of one 4/4 bar. The callbacks can be null because this block
        // never clicks Apply or Cancel.
        RecordingSetupPanel b(song, incoming, 702, 0, {0, 3'840}, std::nullopt, nullptr, nullptr, true);
        setRecordingPanelToggle(b, punchName, true);
        // The punch in at 960 lies inside the loop, but the punch out at 3'840 + 960 = 4'800
        // passes its end at 3'840.
        typeRecordingPanelText(b, inName, "1.2.0");
        typeRecordingPanelText(b, outName, "2.2.0");
        expectRecordingPanel(!applyEnabled(b), "Loop punch extending outside its loop was accepted.");
        expectRecordingPanel(!recordingPanelButton(b, "Use timeline selection for punch").isEnabled(),
                             "Absent timeline selection is enabled.");
    }
    // Starts from the last accepted settings, with punch from 0 to 30'720 and 256 passes. Loop is
    // set on here to show that the final constructor argument, false, wins over it.
    RecordingSettings fromA = lastApplied;
    fromA.loop = true;
    int appliesC = 0;
    RecordingSettings appliedC;
    RecordingSetupPanel c(
        song, fromA, 701, 0, {0, 3'840}, std::nullopt,
        [&](const RecordingSettings& settings) {
            ++appliesC;
            appliedC = settings;
        },
        nullptr, false);
    bool loopOff = false;
    // A throw counts as a failure too. The inherited punch runs past the 3'840 loop end, so
    // reading succeeds only if that limit is not applied while looping is off.
    try {
        loopOff = !c.readRequest().loop;
    } catch (const std::exception&) {
        loopOff = false;
    }
    expectRecordingPanel(findComponentNamed(c, "Keep loop recording passes") == nullptr && loopOff
                             && recordingPanelTextEditor(c, passName).isEnabled(),
                         "Loop-off setup inherited an independent loop flag or disabled the next pass limit.");
    // Punch goes off first, leaving the pass count as the value under test.
    setRecordingPanelToggle(c, punchName, false);
    for (const char* count : {"", "0", "257"}) {
        typeRecordingPanelText(c, passName, count);
        expectRecordingPanel(!applyEnabled(c), "Loop-off setup accepted an invalid next recording pass limit.");
    }
    // The limit must survive although looping is off, since it is kept for the next recording that
    // uses it.
    typeRecordingPanelText(c, passName, "7");
    clickRecordingPanelButton(c, applyName);
    expectRecordingPanel(appliesC == 1 && !appliedC.loop && appliedC.passLimit == 7,
                         "Loop-off Apply enabled looping or lost its accepted next pass limit.");
}

} // namespace velmora::selfchecks
