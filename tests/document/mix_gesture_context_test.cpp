// A controller's level or pan move survives unrelated edits and stops at a change of its channel.

#include <gtest/gtest.h>

#include "document/routing/mixer_values.h"
#include "tests/document/session_fixtures.h"

namespace velmora {
namespace {

using session_tests::sessionSong;

// Each case records the channel's state and an edit context, commits an optional edit in between
// and then asks for renewal. Renewal depends on whether the channel still matches the recorded
// state, not on whether the document changed.
TEST(MixGestureContext, UnrelatedEditsRenewAndChangesOfTheChannelRefuse)
{
    struct Case {
        const char* what;
        // Null stands for no edit at all, so that case commits nothing.
        void (*edit)(Song&);
        bool renewed;
    };
    const Case cases[] = {
        {"nothing changed", nullptr, true},
        {"another track renamed", [](Song& s) { s.tracks[1].name = "Renamed"; }, true},
        {"another track's level", [](Song& s) { s.tracks[1].gain = 0.25f; }, true},
        {"the channel's own level", [](Song& s) { s.tracks[0].gain = 0.25f; }, false},
        {"the channel locked", [](Song& s) { s.tracks[0].locked = true; }, false},
        {"the channel removed", [](Song& s) { s.tracks.erase(s.tracks.begin()); }, false},
    };
    for (const Case& c : cases) {
        DocumentSession session(sessionSong(2), std::nullopt, true, nullptr, nullptr);
        const std::string owner = "track-0";
        const MixerChannelState base = mixerChannelState(session.document(), owner);
        // Both the base and the context must be taken before the edit, since they stand for the
        // moment the move began.
        EditContext context = session.beginEdit();
        if (c.edit != nullptr) {
            Song copy = session.document();
            c.edit(copy);
            ASSERT_TRUE(session.commit(copy, session.beginEdit(), "Edit")) << c.what;
        }
        EXPECT_EQ(session.renewMixGestureContext(context, owner, base), c.renewed) << c.what;
        // Renewal updates the context in place, so it must be current again and ready for a
        // commit.
        if (c.renewed)
            EXPECT_TRUE(session.isCurrent(context)) << c.what;
    }
}

TEST(MixGestureContext, AContextOfAnotherDocumentIsNeverRenewed)
{
    DocumentSession session(sessionSong(2), std::nullopt, true, nullptr, nullptr);
    const MixerChannelState base = mixerChannelState(session.document(), "");
    EditContext context = session.beginEdit();
    // The master channel reads the same in both documents, so comparing values would let the move
    // continue. Only the document's identity can stop it from writing into the newly opened song.
    session.open(sessionSong(2), std::nullopt, true, nullptr, nullptr); // same content, new identity
    EXPECT_FALSE(session.renewMixGestureContext(context, "", base));
    EXPECT_FALSE(session.isCurrent(context));
}

} // namespace
} // namespace velmora
