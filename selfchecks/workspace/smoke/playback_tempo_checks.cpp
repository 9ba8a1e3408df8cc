// Playback mode, transport display, zoom, tempo and quantize on the fixture workspace.

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/pattern_playback.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// The track as pattern playback should leave it: its own settings, and of its music only
// what the expected song keeps of it (never its audio clips).
Track referenceTrack(const Track& authored, const Song& expected)
{
    Track reference = authored;
    reference.notes.clear();
    reference.controllers.clear();
    reference.phrases.clear();
    reference.audioClips.clear();
    reference.midiClips.clear();
    // A track that the expected song lacks keeps empty music, so the comparison then demands
    // silence there instead of passing the track over.
    if (const Track* kept = expected.findTrack(authored.id)) {
        reference.notes = kept->notes;
        reference.controllers = kept->controllers;
        reference.phrases = kept->phrases;
        reference.midiClips = kept->midiClips;
    }
    return reference;
}

// Builds the expected song with makePatternPlaybackSong before the mode is switched, then compares
// the workspace's preview with it part by part. It needs a selected pattern on entry and leaves
// the workspace in song playback.
void patternPlaybackChecks(Workspace& w)
{
    const Song authored = w.currentSong();
    const MidiPattern* pattern = w.currentPattern();
    requireCheck(pattern != nullptr, "Pattern playback did not isolate the selected pattern.");
    // Copied by value, so the comparison does not depend on how long the workspace keeps the
    // pattern behind the pointer.
    const MidiPattern edited = *pattern;
    const Song expected =
        makePatternPlaybackSong(authored, w.selection().selectedTrackIndex, edited.id, w.selection().primaryClipId);

    w.toolbar().patternPlaybackButton.onClick();
    const Song actual = w.previewPattern();
    checkProjectSerializable(actual);
    // The track counts are matched here first, which is what makes indexing authored.tracks[i]
    // valid in the loop that follows.
    requireCheck(w.isPatternPlayback() && actual.tracks.size() == authored.tracks.size()
                     && actual.lengthTicks() == edited.lengthTicks && actual.tempos == expected.tempos
                     && actual.meters == expected.meters && actual.loopRange == expected.loopRange,
                 "Pattern playback did not isolate the selected pattern.");
    for (std::size_t i = 0; i < actual.tracks.size(); ++i)
        requireCheck(actual.tracks[i] == referenceTrack(authored.tracks[i], expected),
                     "Pattern playback changed an input channel or retained unrelated arranged music.");
    requireCheck(actual.routingNodes == authored.routingNodes && actual.masterGain == authored.masterGain
                     && actual.masterPan == authored.masterPan && actual.masterMuted == authored.masterMuted
                     && actual.masterEffects == authored.masterEffects && w.currentSong() == authored,
                 "Pattern monitoring changed routing, the master channel or the authored project.");

    // In song mode previewPattern has to return the whole current song, so the same call shows the
    // difference between the two modes.
    w.toolbar().songPlaybackButton.onClick();
    requireCheck(!w.isPatternPlayback() && w.previewPattern() == w.currentSong(),
                 "Song playback did not restore the arrangement.");

    // A job that holds until released stands for an operation in progress.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The job's lambda holds its own share of the flag, so the flag outlives this function if an
    // exception leaves it early. The acquire load pairs with the release stores below.
    w.runJob(
        "Playback mode check",
        [release] {
            while (!release->load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [] {});
    // If the call throws, the flag must still be set on the way out. Otherwise the job would loop
    // for ever and the workspace could not become idle again.
    try {
        w.setPatternPlayback(true);
    } catch (...) {
        release->store(true, std::memory_order_release);
        throw;
    }
    // Released before the wait, since the job cannot end until the flag is set. The mode is read
    // once the workspace is idle, so a switch merely postponed until the job ended would fail as
    // well.
    release->store(true, std::memory_order_release);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(!w.isPatternPlayback(), "Playback mode changed while an operation was running.");
}

void displayAndZoomChecks(Workspace& w)
{
    auto& c = w.toolbar();
    // Synchronous notification runs the chooser's listeners before the call returns, so the
    // caption can be read at once without pumping messages.
    c.positionDisplayChooser.setSelectedId(2, juce::sendNotificationSync);
    requireCheck(w.positionCaption.getText() == "MINUTES / SECONDS",
                 "The transport display selector did not change units.");
    c.positionDisplayChooser.setSelectedId(1, juce::sendNotificationSync);

    // The time zoom slider holds a position, not ticks: position 0 must give 3,840 ticks. The two
    // heights are read back as the numbers set here, 16 and 72.
    c.pianoTimeZoomSlider.setValue(0, juce::sendNotificationSync);
    c.noteHeightSlider.setValue(16, juce::sendNotificationSync);
    c.trackHeightSlider.setValue(72, juce::sendNotificationSync);
    // The sliders' own handlers lay the views out again; the track list shows the new rows.
    requireCheck(w.pianoTimeZoomTicks() == 3'840 && w.pianoRowHeightSetting() == 16
                     && w.trackListView().listBox().getRowHeight() == 72,
                 "Editor zoom controls did not update their view geometry.");
    // Later checks start from time zoom 2, note height 8 and track height 48 instead of the values
    // just tested.
    c.pianoTimeZoomSlider.setValue(2, juce::sendNotificationSync);
    c.noteHeightSlider.setValue(8, juce::sendNotificationSync);
    c.trackHeightSlider.setValue(48, juce::sendNotificationSync);
}

void tempoChecks(Workspace& w)
{
    // The tempo edits build on each other: 135 is set in mode 0, then 128 through the picker, and
    // after that the chooser moves the song to mode 1. Each edit is followed by a wait, because
    // the song is read only when the workspace is idle.
    w.resetTransientState();
    w.applyTempoAtPlayhead(135.0, 0);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(w.currentSong().tempoMode == 0 && w.currentSong().tempoAtTick(0) == 135.0,
                 "Tempo dialog did not change audible tempo in Fixed mode.");

    auto& c = w.toolbar();
    c.tempoChooser.setText("128", juce::sendNotificationSync);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(std::abs(w.currentSong().tempoAtTick(0) - 128.0) <= 0.001,
                 "Tempo picker did not change playback tempo.");

    // Chooser ids start at 1 while tempoMode starts at 0, so id 2 has to arrive in the song as
    // mode 1.
    c.tempoModeChooser.setSelectedId(2, juce::sendNotificationSync);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    c.curveChooser.setSelectedId(2, juce::sendNotificationSync);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    const Song& song = w.currentSong();
    requireCheck(song.tempoMode == 1 && !song.tempos.empty()
                     && song.tempos.front().curve == static_cast<std::int32_t>(TempoCurve::Linear),
                 "Tempo map controls did not update the project.");
}

void quantizeCheck(Workspace& w)
{
    const MidiPattern* pattern = w.currentPattern();
    requireCheck(pattern != nullptr, "Piano quantize control did not apply the selected grid.");
    std::vector<Note> notes = pattern->notes;
    // The added note starts 7 ticks after 240, the position expected once the quantize button has
    // run.
    Note offGrid;
    offGrid.startTick = 247;
    offGrid.lengthTicks = 240;
    offGrid.pitch = 36;
    offGrid.velocity = 100;
    notes.push_back(offGrid);
    w.replacePatternNotes(notes);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    w.toolbar().quantizeButton.onClick();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    // The pattern is looked up again because two edits have run since the first pointer was taken.
    // The null and empty tests come before front(), so a lost pattern fails the check instead of
    // being dereferenced.
    const MidiPattern* quantized = w.currentPattern();
    const bool landed = quantized != nullptr && !quantized->notes.empty() && quantized->notes.front().startTick == 240;
    requireCheck(landed, "Piano quantize control did not apply the selected grid.");
}

} // namespace

void playbackTempoChecks(Workspace& w)
{
    // The order matters: the first group compares against the authored project, while the tempo
    // and quantize groups change the project and do not undo it.
    patternPlaybackChecks(w);
    displayAndZoomChecks(w);
    tempoChecks(w);
    quantizeCheck(w);
}

} // namespace velmora::selfchecks
