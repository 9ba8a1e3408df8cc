/*
 * Checks how the step rows react to a track that holds a Sound Lab instrument: which pitches get a
 * row and what each row is called. The mode comes from the saved state if there is one and from
 * the preset otherwise, and only a readable, active Drums mode gives pad rows. The last test
 * reaches the same decision through a drum part, which takes its names from the instrument of its
 * kit owner.
 */
#include <gtest/gtest.h>

#include "instruments/sound_lab/sound_lab_state_text.h"
#include "patterns/step_rows.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Builds the plugin slot by which a Sound Lab is recognized. With an empty state the preset in the
// description decides the mode; a state that is present takes its place.
PluginState soundLab(const std::string& preset, const std::string& state = {})
{
    PluginState slot;
    slot.format = "Velmora";
    slot.identifier = "velmora.instrument.aisynth";
    slot.instrument = true;
    slot.descriptionXml = "<VELMORA soundVersion=\"2\" instrument=\"aisynth\" preset=\"" + preset + "\"/>";
    slot.state = state;
    return slot;
}

// Pads 36 to 51 in ascending order, with an optional row after them. The extra pitch is simply
// appended, so it must be above 51 to match the sorted rows; -1 means none.
std::vector<std::int32_t> drumRows(std::int32_t extra = -1)
{
    std::vector<std::int32_t> rows;
    for (std::int32_t p = 36; p <= 51; ++p)
        rows.push_back(p);
    if (extra >= 0)
        rows.push_back(extra);
    return rows;
}

// The Steps editor shows a Sound Lab in Drums mode as sixteen named pads, and any
// other Sound Lab state (another mode, bypassed, unreadable) as a melodic instrument.
TEST(SoundLabStepRows, DrumModeDecidesPadRowsAndNames)
{
    SoundLabPatch savedDrums = makeSoundLabFactoryPatch(4);
    savedDrums.parameters["mode"] = 0.0f;
    PluginState bypassed = soundLab("aisynth-1");
    bypassed.bypassed = true;
    PluginState otherPlugin = soundLab("aisynth-1");
    otherPlugin.format = "VST3";
    struct Case {
        const char* what;
        PluginState slot;
        bool drums;
    };
    // A saved state overrides the preset in both directions. A damaged state does not fall back to
    // the preset: aisynth-1 alone would give drum pads, but with unreadable text the track counts
    // as melodic.
    const Case cases[] = {
        {"drum factory preset", soundLab("aisynth-2"), true},
        {"808 factory preset", soundLab("aisynth-3"), false},
        {"saved patch in Drums mode over a bass preset", soundLab("aisynth-5", writeSoundLabState(savedDrums)), true},
        {"saved synth patch over a drum preset", soundLab("aisynth-1", writeSoundLabState(makeSoundLabFactoryPatch(7))),
         false},
        {"bypassed", bypassed, false},
        {"not a Sound Lab", otherPlugin, false},
        {"damaged state", soundLab("aisynth-1", "Zm9vY"), false},
        {"unknown preset", soundLab("aisynth-9"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song = songWithBars(4);
        auto& track = addMidiTrack(song, "lab");
        track.instrument = c.slot;
        // Pitch 60 lies outside the pads. In Drums mode the note therefore adds a seventeenth row,
        // and that row keeps its note name C4 because no pad name exists for it.
        track.notes = {makeNote(0, 10, 60)};
        const Track& lab = song.tracks.back();
        EXPECT_EQ(isSoundLabDrumInstrument(lab), c.drums);
        if (c.drums) {
            EXPECT_EQ(channelRackRowPitches(song, lab, nullptr), drumRows(60));
            EXPECT_EQ(stepRowName(song, lab, 36), "Kick");
            EXPECT_EQ(stepRowName(song, lab, 46), "Open Hat");
            EXPECT_EQ(stepRowName(song, lab, 51), "Ride");
        } else {
            EXPECT_EQ(channelRackRowPitches(song, lab, nullptr).size(), 128u);
            EXPECT_EQ(stepRowName(song, lab, 36), "C2");
        }
        EXPECT_EQ(stepRowName(song, lab, 60), "C4");
    }
}

TEST(SoundLabStepRows, PadNamesMatchTheSoundLabTable)
{
    Song song = songWithBars(4);
    auto& track = addMidiTrack(song, "lab");
    track.instrument = soundLab("aisynth-1");
    const auto& names = soundLabPadNames();
    for (std::int32_t pad = 0; pad < 16; ++pad)
        EXPECT_EQ(stepRowName(song, song.tracks.back(), 36 + pad), names[static_cast<std::size_t>(pad)]);
}

TEST(SoundLabStepRows, DrumPartNamesThroughItsSoundLabOwner)
{
    Song song = songWithBars(4);
    auto& kit = addMidiTrack(song, "kit");
    // The kit is set up completely before the next track is added, since adding one may move the
    // tracks and invalidate this reference. Later changes go through song.tracks.
    kit.instrument = soundLab("aisynth-1");
    kit.sharedKit = true;
    auto& snare = addMidiTrack(song, "snare");
    snare.sharedKitOwnerId = "kit";
    snare.kitPadNote = 38;
    EXPECT_EQ(stepRowName(song, song.tracks[1], 38), "Snare");
    // Bypassing the owner's instrument changes the part's name as well, from "Snare" to the plain
    // note name of pitch 38.
    song.tracks[0].instrument->bypassed = true;
    EXPECT_EQ(stepRowName(song, song.tracks[1], 38), "D2");
}

} // namespace
} // namespace velmora
