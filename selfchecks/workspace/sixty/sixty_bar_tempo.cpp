// The last stage: a tempo map typed through the tempo dialog, the audio and MIDI
// exports that follow it, a soloed loop-range export, and the song taken to 1,000
// bars and back by Undo.

#include <cmath>
#include <memory>
#include <string>

#include "desktop/delivery/audio_delivery_options.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/routing/mixer_values.h"
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"

namespace velmora::selfchecks {

namespace {
// Goes through the tempo points, so the same number of bars lasts longer where the tempo is lower.
double endSeconds(const Song& song)
{
    return song.secondsAtTick(song.lengthTicks());
}

// Bars are printed as fractions, so a point that missed its bar line shows: tick 124,800 reads as
// bar 33.500000. The playhead is added because the tempo points are entered where it stands.
std::string describeTempoMap(SixtyBarCheck& check)
{
    std::string text;
    for (const TempoPoint& point : check.song().tempos)
        text +=
            " bar " + std::to_string(static_cast<double>(point.tick) / 3840.0 + 1.0) + "=" + std::to_string(point.bpm);
    return text + " (playhead " + std::to_string(check.w.arrangementEngine().positionSeconds()) + " s).";
}

// The tick must match exactly; only the tempo has a tolerance, for floating-point rounding.
bool hasTempoPoint(const Song& song, std::int64_t tick, double bpm)
{
    for (const TempoPoint& point : song.tempos)
        if (point.tick == tick && std::abs(point.bpm - bpm) < 0.000001)
            return true;
    return false;
}

// Compares the song's width in pixels at the current zoom with the visible width, allowing one
// pixel for rounding.
bool songFitsView(SixtyBarCheck& check)
{
    const juce::Viewport& viewport = timelineViewport(check);
    return viewport.getViewWidth() + 1
        >= static_cast<double>(check.song().lengthTicks()) * check.w.timelineView().pixelsPerTick();
}

// Enters the two tempo changes the way a user does, then compares the result with `t0`, the song
// before them. The engine has to be loaded first, because each change is placed by seeking the
// playhead.
void typeTempoMap(SixtyBarCheck& check, const Song& t0)
{
    desktop::Workspace& w = check.w;
    w.ensureAudioEngineReady();
    check.wait();
    expectSixtyBar(w.arrangementEngine().isLoaded(), "playback could not start for the tempo checks.");
    w.arrangementEngine().seek(check.song().secondsAtTick(122'880));
    w.toolbar().tempoModeChooser.setSelectedId(2, juce::sendNotificationSync);
    check.wait();
    expectSixtyBar(check.song().tempoMode == 1, "the Tempo Map mode did not turn on.");

    struct Typed {
        int barIndex;
        double bpm;
    };
    // Bar indexes count from zero: 32 gives tick 122,880, the start of bar 33, and 40 gives
    // 153,600, the start of bar 41. The second point ends the slow stretch that the first one
    // opens.
    for (const Typed typed : {Typed{32, 90.0}, Typed{40, 120.0}}) {
        const std::int64_t tick = typed.barIndex * sixtyBarTicks;
        // The seconds are worked out anew in each pass, since the seek takes seconds and the point
        // typed before may have changed where a tick falls in time.
        w.arrangementEngine().seek(check.song().secondsAtTick(tick));
        w.showTempoMenu();
        juce::AlertWindow& dialog = requireOptionsDialog("Tempo and time signature");
        if (juce::TextEditor* bpm = dialog.getTextEditor("bpm"))
            bpm->setText(juce::String(typed.bpm, 0), true);
        dialog.exitModalState(1);
        // The tempo change is complete only when the point is in the document and the job runner
        // is idle; the next pass computes its seek from that song.
        waitForSixtyBarJob(
            check, [&] { return hasTempoPoint(check.song(), tick, typed.bpm); },
            "the tempo point at bar " + std::to_string(typed.barIndex + 1));
    }

    const Song& song = check.song();
    // Samples one tick inside each stretch: bar 37 in the slow part, bar 45 after it and bar 21
    // before it.
    expectSixtyBar(std::abs(song.tempoAtTick(138'240) - 90.0) < 0.000001
                       && std::abs(song.tempoAtTick(168'960) - 120.0) < 0.000001
                       && std::abs(song.tempoAtTick(76'800) - 120.0) < 0.000001,
                   "the tempo map is not 120, 90 from bar 33, then 120 from bar 41:" + describeTempoMap(check));
    // Clips are placed in ticks, so a tempo change must leave them equal to those in `t0`. The
    // size test comes first so that a lost track fails the check instead of being indexed.
    for (std::size_t i = 0; i < t0.tracks.size(); ++i)
        expectSixtyBar(i < song.tracks.size() && song.tracks[i].midiClips == t0.tracks[i].midiClips,
                       "the tempo change moved clips off their bars.");
    // With four beats to a bar, eight bars last 16 s at 120 bpm and about 21.3 s at 90 bpm. The
    // gain of about 5.3 s is just above the 5 s asked for.
    expectSixtyBar(endSeconds(song) > endSeconds(t0) + 5.0, "the slower breakdown did not lengthen the song.");
}

void exportFollowingTheMap(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const juce::File mixFile = check.exportFolder.getChildFile("Sixty bars tempo map.wav");
    // Must be set before the export starts: it names the file that the export is to write and that
    // the wait below looks for.
    w.syntheticFileChoice = mixFile;
    w.exportAudioDelivery(false, false, 0, desktop::AudioExportPreset::none, false);
    pressFirstOptionsButton(requireOptionsDialog("Export audio"), "Choose where to save...");
    waitForSixtyBarJob(
        check, [&] { return mixFile.existsAsFile(); }, "Export audio with the tempo map");
    {
        std::unique_ptr<juce::AudioFormatReader> reader(check.formats.createReaderFor(mixFile));
        // The expected length is the song's end under the new map plus a 2 s tail, to within a
        // hundredth of a second. A missing reader fails first, before it is dereferenced.
        expectSixtyBar(reader != nullptr
                           && std::abs(static_cast<double>(reader->lengthInSamples) / reader->sampleRate
                                       - (endSeconds(check.song()) + 2.0))
                               <= 0.01,
                       "the stereo mix does not follow the tempo map's length.");
    }

    const juce::File midiFile = check.exportFolder.getChildFile("Sixty bars tempo map.mid");
    w.exportMidiFile(midiFile);
    waitForSixtyBarJob(
        check, [&] { return midiFile.existsAsFile(); }, "Export MIDI with the tempo map");
    juce::MidiFile midi;
    {
        juce::FileInputStream stream(midiFile);
        expectSixtyBar(stream.openedOk() && midi.readFrom(stream, true), "the tempo-map MIDI file cannot be read.");
    }
    // JUCE converts with the tempo events stored in the file itself, so the times below show
    // whether the map was exported and not only the notes.
    midi.convertTimestampTicksToSeconds();
    const double x = check.song().secondsAtTick(215'040);
    // Finds the earliest note-on from 50 ms before bar 57. The margin lets a slightly early note
    // be caught and reported: one that is 20 ms early is chosen and then fails the 2 ms limit.
    // Without any note `f` stays -1 and fails too.
    double f = -1.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t)) {
            const double time = holder->message.getTimeStamp();
            if (holder->message.isNoteOn() && time > x - 0.05 && (f < 0.0 || time < f))
                f = time;
        }
    expectSixtyBar(std::abs(f - x) < 0.002,
                   "bar 57 in the MIDI file is at " + std::to_string(f) + " s, not " + std::to_string(x) + " s.");
}

// Exports bars 17 to 24 with only the lead soloed and compares the result with the full mix. It
// needs "Sixty bars.wav" in the export folder already.
void exportSoloedHook(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    desktop::WorkspaceControls& controls = w.toolbar();
    // 61,440 is the start of bar 17 and 92,160 the start of bar 25, which makes eight bars.
    expectSixtyBar(w.setTimelineLoop(TimelineLoopRange{61'440, 92'160}, std::nullopt),
                   "the loop range could not be set to the hook.");
    w.selectTrack(check.lead);
    // Setting the state silently and then calling the handler makes it run once, with the toggle
    // already in its new position.
    controls.soloToggle.setToggleState(true, juce::dontSendNotification);
    controls.soloToggle.onClick();
    check.wait();
    const std::string leadId = check.song().tracks[static_cast<std::size_t>(check.lead)].id;
    expectSixtyBar(mixerChannelState(check.song(), leadId).solo, "Solo did not turn on for the lead.");

    const juce::File hookFile = check.exportFolder.getChildFile("Hook.wav");
    w.syntheticFileChoice = hookFile;
    w.exportAudioDelivery(false, false, 0, desktop::AudioExportPreset::loopRange, false);
    pressFirstOptionsButton(requireOptionsDialog("Export audio"), "Choose where to save...");
    waitForSixtyBarJob(
        check, [&] { return hookFile.existsAsFile(); }, "Export loop range");
    {
        const Song& song = check.song();
        std::unique_ptr<juce::AudioFormatReader> hook(check.formats.createReaderFor(hookFile));
        std::unique_ptr<juce::AudioFormatReader> mix(
            check.formats.createReaderFor(check.exportFolder.getChildFile("Sixty bars.wav")));
        const double expected = song.secondsAtTick(92'160) - song.secondsAtTick(61'440) + 2.0;
        expectSixtyBar(hook != nullptr && mix != nullptr
                           && std::abs(static_cast<double>(hook->lengthInSamples) / hook->sampleRate - expected)
                               <= 0.01,
                       "the hook export is not 8 bars plus the tail.");
        // The hook file begins at bar 17, so positions in it are song times less `s0`; the full
        // mix begins at the song's start and takes song times as they are.
        const double s0 = song.secondsAtTick(61'440);
        const double lead = peakBetweenSeconds(*hook, 0.0, song.secondsAtTick(62'400) - s0);
        // Looks at the first sixteenth of bar 18, which lies before the first typed tempo change,
        // in the mix and in the hook.
        const double kick = peakBetweenSeconds(*mix, song.secondsAtTick(65'280), song.secondsAtTick(65'520));
        const double soloed =
            peakBetweenSeconds(*hook, song.secondsAtTick(65'280) - s0, song.secondsAtTick(65'520) - s0);
        // The lead must sound in the hook's first quarter bar, so an empty export cannot pass. The
        // kick must be present in the mix, or its absence from the hook would prove nothing. If
        // the mix peaks at 0.8 there, the hook must stay below 0.4.
        expectSixtyBar(lead > 0.01 && kick > 0.05 && kick * 0.5 > soloed,
                       "the hook export is not the soloed lead (lead " + std::to_string(lead) + ", kick in the mix "
                           + std::to_string(kick) + ", same spot soloed " + std::to_string(soloed) + ").");
    }
    // Solo is part of the song, and the next step measures the drums in that song, so it has to be
    // off again before then.
    controls.soloToggle.setToggleState(false, juce::dontSendNotification);
    controls.soloToggle.onClick();
    check.wait();
    w.clearTimelineLoop();
    check.wait();
}

// Lengthens the song, fills it with drums, draws a note past its end and undoes it all. `z` is a
// full copy and `u` the undo depth at the start; together they define the state to return to.
void thousandBarsAndBack(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const Song z = check.song();
    const std::size_t u = w.session().undoCount();
    const bool set = w.setSongLength(1000);
    // tickAtBar counts from zero, so bar index 1000 is the end of the thousandth bar and must
    // equal the song's length.
    expectSixtyBar(set && check.song().barCount() == 1000 && check.song().tickAtBar(1000) == check.song().lengthTicks(),
                   "Song length did not take the song to 1,000 bars.");
    const MidiClip* c = clipCovering(check.song(), check.drums, 215'040);
    expectSixtyBar(c != nullptr, "there is no drum clip at bar 57 to repeat.");
    w.selectTrack(0);
    w.selectTimelineClip(0, c->id, false);
    check.wait();
    const int added = w.repeatPatternToSongEnd();
    const std::int64_t e = check.song().tickAtBar(1000);
    const MidiClip* last = clipCovering(check.song(), check.drums, 3'836'160);
    // 940 bars follow bar 60, so a four-bar clip needs 235 copies and passes the limit of 200. The
    // last clip must also end exactly on the song's end, with neither a gap nor an overhang.
    expectSixtyBar(added > 200 && last != nullptr && last->startTick + last->lengthTicks == e,
                   "Repeat pattern to song end did not fill the drums to bar 1,000.");
    w.toolbar().barsChooser.setSelectedId(100, juce::sendNotificationSync);
    check.wait();
    expectSixtyBar(songFitsView(check), "Fit song does not show all 1,000 bars.");
    writeSixtyBarReviewImage(w, "thousand-bar-song.png");
    expectSixtyBar(measureEnergyAt(check.song(), 1'920'000) > 0.2 && measureEnergyAt(check.song(), 3'824'640) > 0.2,
                   "the drums are silent at bar 501 or bar 997.");

    openClipInPianoRoll(check, check.drums, 3'836'160);
    const std::int64_t m = checkSixtyBarPianoRoll(check).lengthTicks;
    // Piano roll ticks count from the pattern's start, so this click lands one bar beyond the
    // pattern's end and forces it to grow.
    clickPianoRoll(check, m + 3840, 36);
    const std::int64_t m2 = checkSixtyBarPianoRoll(check).lengthTicks;
    // Tick `e` was the end of the song, so a clip can cover it only after growing. If the pattern
    // goes from 15,360 to 23,040 ticks, the clip must end 7,680 ticks after `e`.
    const MidiClip* d = clipCovering(check.song(), check.drums, e);
    expectSixtyBar(m < m2 && d != nullptr && d->startTick + d->lengthTicks == m2 + e - m
                       && check.song().lengthTicks() >= m2 + e - m,
                   "drawing past the pattern's end near bar 1,000 did not grow the last clip and the song.");
    expectSixtyBar(measureEnergyAt(check.song(), e + 3840) > 0.2, "the note drawn after bar 1,000 is silent.");

    while (w.session().undoCount() > u) {
        const std::size_t before = w.session().undoCount();
        w.toolbar().undoButton.onClick();
        check.wait();
        // An Undo that does not shorten the history would loop forever; leaving here lets the
        // comparison below report it.
        if (w.session().undoCount() >= before)
            break;
    }
    expectSixtyBar(check.song() == z, "Undo did not return to the 60-bar song.");
    // Fits the view again, because the zoom chosen for 1,000 bars does not suit the restored
    // length.
    w.toolbar().barsChooser.setSelectedId(100, juce::sendNotificationSync);
    check.wait();
}
} // namespace

// The order matters: the exports need the typed map, and the 1,000-bar step takes the song it
// finds as the one to restore. `t0` is a copy because check.song() refers to the live document.
void mapSixtyBarTempo(SixtyBarCheck& check)
{
    const Song t0 = check.song();
    typeTempoMap(check, t0);
    exportFollowingTheMap(check);
    exportSoloedHook(check);
    thousandBarsAndBack(check);
}

} // namespace velmora::selfchecks
