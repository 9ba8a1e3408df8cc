/*
 * Checks the listening solo of buses and returns, from the workspace call and the Mixer's button
 * to the solo set, the button states and the status text. A fixture opens a song with one bus and
 * one return in a desktop workspace. The tests then toggle these nodes and check that the document
 * and its undo history stay as they were.
 */
#include <string>

#include <gtest/gtest.h>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/mixer_strip.h"
#include "document/routing/routing_edits.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

struct SoloFixture : tests::DesktopWorkspace {
    std::string bus, ret;

    SoloFixture()
    {
        // Both nodes are added before the song is opened, so the session's document has them from
        // the start; the Mixer is synced last, which gives them strips to look up.
        Song song = makeBlankSong("Listening solo", SongSettings{});
        bus = addBusOrReturn(song, 0, "Bus");
        ret = addBusOrReturn(song, 1, "Return");
        ws().session().open(song, std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        ws().mixerPanel().sync();
    }
    // The strip still belongs to the panel; the result is null when no strip has this channel.
    Mixer::Strip* strip(const std::string& id)
    {
        for (const auto& s : ws().mixerPanel().trackStrips())
            if (s->channel() == id)
                return s.get();
        return nullptr;
    }
};

TEST(RoutingSoloJoins, ToggleListensWithoutTouchingTheProjectAndSaysSo)
{
    SoloFixture f;
    const Song before = f.ws().session().document();
    // The rows run in order on one workspace, and each starts from the set the row before left:
    // bus, both, return alone, none. The status changes only when the last solo goes.
    struct Case {
        std::string node;
        bool busSoloed, returnSoloed;
        const char* status;
    } const cases[] = {
        {f.bus, true, false, "Bus/return Solo is for listening only; it is not saved or included in exports."},
        {f.ret, true, true, "Bus/return Solo is for listening only; it is not saved or included in exports."},
        {f.bus, false, true, "Bus/return Solo is for listening only; it is not saved or included in exports."},
        {f.ret, false, false, "Bus/return listening Solo cleared."},
    };
    for (const Case& c : cases) {
        f.ws().toggleRoutingSolo(c.node);
        EXPECT_EQ(f.ws().isRoutingSoloed(f.bus), c.busSoloed);
        EXPECT_EQ(f.ws().isRoutingSoloed(f.ret), c.returnSoloed);
        EXPECT_EQ(f.status(), c.status);
        // The Mixer is synced at once: the strips' Solo buttons show the set.
        EXPECT_EQ(f.strip(f.bus)->soloButton.getToggleState(), c.busSoloed);
        EXPECT_EQ(f.strip(f.ret)->soloButton.getToggleState(), c.returnSoloed);
    }
    EXPECT_TRUE(f.ws().session().document() == before);
    // No undo step may appear either, as the solo is not an edit.
    EXPECT_EQ(f.ws().session().undoCount(), 0u);
}

TEST(RoutingSoloJoins, RefusesAGoneNodeAndWaitsForARunningJob)
{
    SoloFixture f;
    f.ws().toggleRoutingSolo("bus-that-never-was");
    EXPECT_EQ(f.status(), "That bus or return is no longer in this project.");
    EXPECT_TRUE(f.ws().arrangementEngine().soloAudition().empty());

    // The held job keeps the workspace busy, so the toggle must leave the set alone. Storing true
    // at the end lets the job finish.
    auto release = f.holdJob();
    f.ws().toggleRoutingSolo(f.bus);
    EXPECT_FALSE(f.ws().isRoutingSoloed(f.bus));
    release->store(true);
}

TEST(RoutingSoloJoins, TheMixersSoloButtonReachesTheSet)
{
    SoloFixture f;
    auto* strip = f.strip(f.ret);
    ASSERT_NE(strip, nullptr);
    // Calls the handler directly, so the button's own toggle state has not been flipped by a click
    // beforehand.
    strip->soloButton.onClick();
    EXPECT_TRUE(f.ws().isRoutingSoloed(f.ret));
    EXPECT_TRUE(f.ws().mixerPanel().master()->soloStatusLabel.isVisible());
}

} // namespace
} // namespace velmora::desktop
