// Every control of the four workflow editors (cleanup, pitch, groove, timing), their
// shared Close button and the cells of their tables explains itself in a tooltip.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/workflow/cleanup_panel.h"
#include "desktop/workflow/groove_panel.h"
#include "desktop/workflow/pitch_panel.h"
#include "desktop/workflow/timing_panel.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/control_tooltips.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora {
namespace {

// Two sung notes (A4 and C5), 0.4 s each after 0.1 s of silence: enough for the pitch
// editor's table to hold rows.
std::shared_ptr<const AudioAsset> twoNoteVoice()
{
    // The buffer lasts 1.1 s. The second note starts at 0.1 + 0.5 = 0.6 s and ends at 1.0 s, so
    // the writes below stay inside it with about 0.1 s to spare.
    constexpr int rate = 44100;
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "two-notes";
    asset->name = "Two notes";
    asset->sampleRate = rate;
    asset->channels = 1;
    // Filling with zeros first makes the lead-in, the 0.1 s gap between the notes and the tail
    // silent, because the loop writes only the sung frames.
    asset->pcmFloat.assign(static_cast<std::size_t>(1.1 * rate), 0.0f);
    const double hz[] = {440.0, 523.25};
    for (int note = 0; note < 2; ++note) {
        // Start frame of the note: 0.1 s for the first, 0.6 s for the second. The phase below
        // counts from this frame, so each tone begins at a zero crossing.
        const auto first = static_cast<std::size_t>((0.1 + 0.5 * note) * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.4 * rate); ++i)
            asset->pcmFloat[first + i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hz[note] * i / rate));
    }
    return asset;
}

// The song together with the ids an editor is opened with: the panels look their source up by
// track id and clip id, not by index.
struct TooltipSong {
    std::shared_ptr<Song> song;
    std::string audioTrack;
    std::string clip;
};

// One audio track with the two-note clip and one MIDI track "lead" whose pattern "p" holds four notes.
TooltipSong tooltipSong()
{
    TooltipSong made;
    made.song = std::make_shared<Song>(makeBlankSong("", SongSettings{}));
    Song& song = *made.song;
    song.arrangementBars = 8;
    const int track = addAudioTrack(song, "Voice");
    made.clip = addAudioClip(song, track, twoNoteVoice(), 0, 0, 0);
    // The id is copied out as a string while the index is at hand. The later push_back of the lead
    // track may move the tracks in memory, but the copy stays valid.
    made.audioTrack = song.tracks[static_cast<std::size_t>(track)].id;
    Track lead;
    lead.id = "lead";
    lead.name = "Lead";
    MidiPattern pattern;
    pattern.id = "p";
    pattern.name = "Lead 1";
    pattern.lengthTicks = 3840;
    for (int i = 0; i < 4; ++i) {
        Note n;
        // The notes start at ticks 30, 990, 1950 and 2910, each 30 ticks past a multiple of 960.
        // The last one ends at 3030, inside the pattern's 3840 ticks.
        n.startTick = i * 960 + 30;
        n.lengthTicks = 120;
        n.pitch = 60;
        n.velocity = 100;
        n.id = "tip-note-" + std::to_string(i);
        pattern.notes.push_back(n);
    }
    song.patterns.push_back(pattern);
    // The clip refers to the pattern by its id "p" and is as long as the pattern, 3840 ticks.
    lead.midiClips.push_back(MidiClip{"clip", "p", 0, 3840, 0, false, 0});
    song.tracks.push_back(lead);
    return made;
}

TEST(WorkflowEditorTooltips, EveryControlAndTableCellHasATooltip)
{
    // Declared first so that it outlives every panel built below.
    tests::GuiSession gui;
    const TooltipSong source = tooltipSong();
    const std::shared_ptr<const Song> snapshot = source.song;
    // `make` builds the panel only when its case is reached, so one editor exists at a time and a
    // failure while building it is reported under that case's name.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<desktop::workflow_detail::Panel>()> make;
        // Ids count rows from 0 while the tooltips count from 1: "pitch.use.1" belongs to
        // "detected note 2", and "groove.cell.0.2" to "groove step 1".
        std::vector<const char*> ids; // controls the walk must find, table cells among them
        std::vector<tests::GivenTooltip> given;
    } cases[]{
        {"cleanup",
         [&] {
             return std::make_unique<desktop::CleanupPanel>(snapshot, source.audioTrack, source.clip,
                                                            desktop::WorkflowEditorCallbacks{});
         },
         {"cleanup.frequency", "cleanup.noise-only", "cleanup.apply", "workflow.close"},
         {{"cleanup.frequency", "The mains frequency of the hum: 50 Hz or 60 Hz."}}},
        {"pitch, analysed",
         [&] {
             // The pitch table has rows only after an analysis, so this case runs one before
             // handing the panel over. Without it the walk would find no note rows to check.
             auto pitch = std::make_unique<desktop::PitchPanel>(snapshot, source.audioTrack, source.clip,
                                                                desktop::WorkflowEditorCallbacks{});
             dynamic_cast<juce::Button*>(tests::controlById(*pitch, "pitch.analyze"))->triggerClick();
             // The click and the analysis both need the message loop. The result of the wait is
             // not checked here: if it runs out, the missing "pitch.use.0" fails in the loop at
             // the end.
             tests::pumpUntil([&] { return tests::controlById(*pitch, "pitch.use.0") != nullptr; });
             return pitch;
         },
         {"pitch.formants", "pitch.notes", "pitch.use.0", "pitch.cell.0.4", "pitch.cell.1.5", "workflow.close"},
         {{"pitch.formants", "Preserve formants when correcting pitch, so a voice or instrument keeps its character."},
          {"pitch.use.1", "Use detected note 2 when correcting pitch or creating MIDI."},
          {"pitch.contour", "Drag a note up or down to change its target note. The note table holds the exact values."},
          {"pitch.cell.1.5", "Target MIDI note of note 2, a whole number from 0 to 127."}}},
        {"groove, MIDI",
         [&] {
             // The groove editor opens on a MIDI source here, so it gets the ids of the lead track
             // and of its pattern instead of an audio clip.
             return std::make_unique<desktop::GroovePanel>(snapshot, "lead", "p", std::set<std::uint64_t>{}, false,
                                                           desktop::WorkflowEditorCallbacks{});
         },
         {"groove.name", "groove.points", "groove.cell.0.2", "groove.use.1.5", "groove.timing", "workflow.close"},
         {{"groove.cell.0.2", "Offset ticks for groove step 1"}}},
        {"timing",
         [&] {
             // At 120 BPM a beat lasts 0.5 s, so the beats at 0.5 s and 1.0 s fall inside the 1.1
             // s clip.
             auto timing = std::make_unique<desktop::TimingPanel>(snapshot, source.audioTrack, source.clip,
                                                                  desktop::WorkflowEditorCallbacks{});
             // A regular grid at 120 BPM gives the 1.1 s clip two interior beats, whose cells are editable.
             dynamic_cast<juce::TextEditor*>(tests::controlById(*timing, "timing.bpm"))->setText("120", true);
             dynamic_cast<juce::Button*>(tests::controlById(*timing, "timing.linear"))->triggerClick();
             // More than two markers means that the grid has interior beats. Marker rows such as
             // "timing.pin.1" are needed by the checks below.
             tests::pumpUntil([&] { return timing->draftMarkers().size() > 2; });
             return timing;
         },
         {"timing.bpm", "timing.markers", "timing.cell.0.2", "timing.cell.1.3", "timing.pin.1", "workflow.close"},
         {{"timing.pin.1", "Keep marker 2 fixed when applying groove."},
          {"timing.cell.1.3", "Target beat of marker 2; beats start at 1."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto panel = c.make();
        // This check comes before the walk for missing tooltips, which would also report nothing
        // for a table that was never filled.
        for (const char* id : c.ids)
            EXPECT_NE(tests::controlById(*panel, id), nullptr) << id;
        // Both helpers return text that is empty when there is nothing to report, so a failed
        // comparison prints the offending controls.
        EXPECT_EQ(tests::controlsWithoutTooltip(*panel), "");
        EXPECT_EQ(tests::tooltipsDifferingFrom(*panel, c.given), "");
    }
}

} // namespace
} // namespace velmora
