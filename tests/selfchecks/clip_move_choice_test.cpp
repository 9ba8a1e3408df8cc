// The track the clip-move check drags: a drum part is a track that names a kit owner,
// so the starter song's drum kit itself (channel 10) is the first candidate.

#include <gtest/gtest.h>

#include <string>

#include "desktop/workspace/projects/starter_song.h"
#include "selfchecks/workspace/shortcuts/clip_move_choice.h"

namespace velmora::tests {
namespace {

using selfchecks::shortcuts::chooseClipToMove;

TEST(ClipMoveChoice, TakesTheFirstMovableTrackThatNamesNoKitOwner)
{
    const Song starter = desktop::makeModernSynthPopSong();
    ASSERT_GE(starter.tracks.size(), 2u);
    ASSERT_EQ(starter.tracks[0].midiChannel, 9); // the kit: a drum sound, not a drum part
    ASSERT_TRUE(starter.tracks[0].sharedKitOwnerId.empty());
    ASSERT_FALSE(starter.tracks[0].midiClips.empty());
    ASSERT_EQ(starter.tracks[1].name, "Bass / 808");

    struct Case {
        const char* name;
        void (*change)(Song&);
        int chosen; // the index of the chosen track, or -1 for none
    };
    const Case cases[] = {
        {"starter song", [](Song&) {}, 0},
        {"kit track is a drum part", [](Song& s) { s.tracks[0].sharedKitOwnerId = s.tracks[1].id; }, 1},
        {"kit track locked", [](Song& s) { s.tracks[0].locked = true; }, 1},
        {"kit track without clips", [](Song& s) { s.tracks[0].midiClips.clear(); }, 1},
        {"kit track is audio", [](Song& s) { s.tracks[0].kind = 1; }, 1},
        {"every track locked",
         [](Song& s) {
             for (Track& t : s.tracks)
                 t.locked = true;
         },
         -1},
    };
    for (const Case& c : cases) {
        Song song = starter;
        c.change(song);
        const auto chosen = chooseClipToMove(song);
        if (c.chosen < 0) {
            EXPECT_FALSE(chosen.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(chosen.has_value()) << c.name;
        EXPECT_EQ(chosen->trackIndex, c.chosen) << c.name;
        EXPECT_EQ(chosen->clip, song.tracks.at(static_cast<std::size_t>(c.chosen)).midiClips.front()) << c.name;
    }
}

} // namespace
} // namespace velmora::tests
