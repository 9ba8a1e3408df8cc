/*
 * Checks the rules that tie a frozen instrument track to its rendered audio track within a song.
 * The main test is a table: each case changes a fresh valid song, the validator runs over it, and
 * the sentence it throws is compared with the expected one. Since the text is compared and not
 * just the exception type, a case with several faults also shows which rule answers first.
 * Separate tests cover the limit on pairs and the lookup of a track by id.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/audio/frozen_track_rules.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace tests;

// The empty string is the result when validation throws nothing, so one comparison serves both
// accepted and refused songs.
std::string refusalOf(const Song& song)
{
    return tests::refusalOf<std::invalid_argument>([&] { validateFrozenTracks(song); }, "");
}

const std::string disjoint = "Frozen track links must have unique IDs and disjoint source/audio tracks.";
const std::string retain = "A frozen pair must retain its muted locked MIDI source and rendered audio.";
const std::string alignment =
    "Frozen clip source alignment or release-tail metadata is invalid. Unfreeze before changing its audio clip.";

// The target is a track id, which decides whether a lane belongs to the source or to the rendered
// track.
AutomationLane lane(const std::string& id, const std::string& target)
{
    return AutomationLane{.id = id, .targetId = target};
}

TEST(FrozenTrackRules, ThirtyTwoPairsAtMost)
{
    Song song = frozenSong();
    song.tracks.clear();
    song.frozenTracks.clear();
    for (int i = 0; i < 32; ++i) {
        const std::string n = std::to_string(i);
        // Each pair has its own tracks and ids, so all 32 are valid and the song sits exactly at
        // the limit.
        song.tracks.push_back(frozenSource("src" + n));
        song.tracks.push_back(frozenAudioTrack("frz" + n));
        song.frozenTracks.push_back(frozenPair("freeze-" + n, "src" + n, "frz" + n));
    }
    EXPECT_EQ(refusalOf(song), "");
    song.frozenTracks.push_back(frozenPair("", "", "")); // broken, but the count decides first
    EXPECT_EQ(refusalOf(song), "The project contains too many frozen track pairs.");
}

TEST(FrozenTrackRules, EachRuleRefusesWithItsSentence)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        std::string message; // empty: valid
    };
    const auto second = [](Song& s, const std::string& id, const std::string& source, const std::string& audio) {
        s.frozenTracks.push_back(frozenPair(id, source, audio));
    };
    // In the fixture track 0 is the source "src" and track 1 the rendered "frz", so removing the
    // last track takes away the audio side, which gets the same sentence as a missing source.
    const std::vector<Case> cases = {
        {"the fixture", [](Song&) {}, ""},
        {"an empty pair identity", [](Song& s) { s.frozenTracks[0].id.clear(); }, disjoint},
        {"a repeated pair identity",
         [&](Song& s) {
             // Both new tracks are valid, which leaves the repeated pair id as the sole reason for
             // the refusal.
             s.tracks.push_back(frozenSource("src2"));
             s.tracks.push_back(frozenAudioTrack("frz2"));
             second(s, "freeze-1", "src2", "frz2");
         },
         disjoint},
        {"two pairs with one source",
         [&](Song& s) {
             s.tracks.push_back(frozenAudioTrack("frz2"));
             second(s, "freeze-2", "src", "frz2");
         },
         disjoint},
        {"an audio track that is another pair's source",
         [&](Song& s) {
             // The new pair's source is an audio track as well, but the overlap on "src" is what
             // gets reported.
             s.tracks.push_back(frozenAudioTrack("frz2"));
             second(s, "freeze-2", "frz2", "src");
         },
         disjoint},
        {"one track in both roles", [](Song& s) { s.frozenTracks[0].audioTrackId = "src"; }, disjoint},
        {"a missing source", [](Song& s) { s.frozenTracks[0].sourceTrackId = "gone"; },
         "The freeze source track no longer exists."},
        {"a missing audio track", [](Song& s) { s.tracks.pop_back(); }, "The freeze source track no longer exists."},
        {"an unlocked source", [](Song& s) { s.tracks[0].locked = false; }, retain},
        {"an unmuted source", [](Song& s) { s.tracks[0].muted = false; }, retain},
        {"an audio source", [](Song& s) { s.tracks[0].kind = 1; }, retain},
        {"a MIDI render track", [](Song& s) { s.tracks[1].kind = 0; }, retain},
        {"no rendered clip", [](Song& s) { s.tracks[1].audioClips.clear(); }, retain},
        {"a split clip", [](Song& s) { s.tracks[1].audioClips.push_back(s.tracks[1].audioClips[0]); },
         "Unfreeze this instrument before changing its frozen clip structure."},
        {"a moved clip", [](Song& s) { s.tracks[1].audioClips[0].startTick = 960; }, alignment},
        {"a trimmed start", [](Song& s) { s.tracks[1].audioClips[0].sourceStartFrame = 10; }, alignment},
        {"a reversed clip", [](Song& s) { s.tracks[1].audioClips[0].reversed = true; }, alignment},
        {"an unlocked clip", [](Song& s) { s.tracks[1].audioClips[0].locked = false; }, alignment},
        {"no asset", [](Song& s) { s.tracks[1].audioClips[0].asset.reset(); }, alignment},
        {"a tail that does not match", [](Song& s) { s.frozenTracks[0].releaseTailFrames = 4799; }, alignment},
        {"a clip longer than its asset",
         [](Song& s) { s.tracks[1].audioClips[0].frameCount = frozenClipFrames + frozenTailFrames + 1; }, alignment},
        {"a tail of exactly ten seconds",
         [](Song& s) {
             // Track and pair change together so that their tails agree; 480,000 frames are ten
             // seconds at 48 kHz, and the limit is inclusive.
             s.tracks[1] = frozenAudioTrack("frz", 480000);
             s.frozenTracks[0].releaseTailFrames = 480000;
         },
         ""},
        {"a tail one frame longer",
         [](Song& s) {
             s.tracks[1] = frozenAudioTrack("frz", 480001);
             s.frozenTracks[0].releaseTailFrames = 480001;
         },
         alignment},
        {"an empty clone reference", [](Song& s) { s.frozenTracks[0].clonedAutomation = {""}; },
         "Frozen automation references are duplicated."},
        {"a repeated clone reference",
         [](Song& s) {
             s.frozenTracks[0].clonedAutomation = {"c", "c"};
         },
         "Frozen automation references are duplicated."},
        {"a deleted clone", [](Song& s) { s.frozenTracks[0].clonedAutomation = {"c"}; }, ""},
        {"a clone on another track",
         [](Song& s) {
             s.frozenTracks[0].clonedAutomation = {"c"};
             // The clone would have to target the rendered track "frz". A clone id without a lane,
             // as in the case above, is accepted as deleted.
             s.automationLanes = {lane("c", "src")};
         },
         "A frozen automation clone targets another track."},
        {"a send link without its copy",
         [](Song& s) {
             s.frozenTracks[0].frozenSendLinks = {{"s", ""}};
         },
         "Frozen send mappings must be unique and nonempty."},
        {"two send links to one copy",
         [](Song& s) {
             // The sends differ; sharing the copy "f" is enough to be refused.
             s.frozenTracks[0].frozenSendLinks = {{"s1", "f"}, {"s2", "f"}};
         },
         "Frozen send mappings must be unique and nonempty."},
        {"send links one to one",
         [](Song& s) {
             s.frozenTracks[0].frozenSendLinks = {{"s1", "f1"}, {"s2", "f2"}};
         },
         ""},
        {"two automation links from one lane",
         [](Song& s) {
             // The lane exists and targets the source, so either link would pass on its own and
             // the repeated "v" is what is wrong.
             s.automationLanes = {lane("v", "src")};
             s.frozenTracks[0].frozenAutomationLinks = {{"v", "c1"}, {"v", "c2"}};
         },
         "Frozen automation mappings must be unique and nonempty."},
        {"an automation link from a missing lane",
         [](Song& s) {
             // A missing source lane is refused, while a missing clone lane is accepted in a later
             // case: the source must be retained, the clone may be deleted.
             s.frozenTracks[0].frozenAutomationLinks = {{"v", "c"}};
         },
         "Frozen automation mapping does not belong to its retained source."},
        {"an automation link from another track's lane",
         [](Song& s) {
             s.automationLanes = {lane("v", "frz")};
             s.frozenTracks[0].frozenAutomationLinks = {{"v", "c"}};
         },
         "Frozen automation mapping does not belong to its retained source."},
        {"an automation link to a lane of another track",
         [](Song& s) {
             // Lane "v" is right for the source side; "c" targets "src" instead of "frz", so the
             // check of the clone side answers.
             s.automationLanes = {lane("v", "src"), lane("c", "src")};
             s.frozenTracks[0].frozenAutomationLinks = {{"v", "c"}};
         },
         "Frozen automation mapping does not belong to its rendered track."},
        {"an automation link whose clone was deleted",
         [](Song& s) {
             s.automationLanes = {lane("v", "src")};
             s.frozenTracks[0].frozenAutomationLinks = {{"v", "c"}};
         },
         ""},
        {"a sidechain entry without its send",
         [](Song& s) {
             s.frozenTracks[0].frozenSendTargets = {{"t1", "", "src"}};
         },
         "Frozen sidechain restoration metadata is invalid."},
        {"a sidechain entry for another source",
         [](Song& s) {
             // The third value must name the pair's own source, "src".
             s.frozenTracks[0].frozenSendTargets = {{"t1", "sc", "frz"}};
         },
         "Frozen sidechain restoration metadata is invalid."},
    };
    for (const Case& c : cases) {
        // Rebuilding the song for each case keeps one change from leaking into the next.
        Song song = frozenSong();
        c.change(song);
        EXPECT_EQ(refusalOf(song), c.message) << c.name;
    }
}

TEST(FrozenTrackRules, Lookups)
{
    Song song = frozenSong();
    // Comparing addresses shows that the lookup returns a reference to the song's own track and
    // not to a copy.
    EXPECT_EQ(&requireFreezeSource(song, "frz"), &song.tracks[1]);
    EXPECT_EQ(&requireFrozenTrack(song, "src"), &song.tracks[0]);
    EXPECT_THROW(
        {
            try {
                requireFrozenTrack(song, "gone");
            } catch (const std::invalid_argument& failure) {
                EXPECT_STREQ(failure.what(), "The frozen source/audio track no longer exists.");
                // The message has been checked by now, but EXPECT_THROW must still see the
                // exception to check its type, so swallowing it here would fail the test.
                throw;
            }
        },
        std::invalid_argument);
}

} // namespace
} // namespace velmora
