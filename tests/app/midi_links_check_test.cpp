// The MIDI controller links check on the workspace the editing shortcuts check gives
// it (a fresh "Modern synth-pop" song, first track selected): it passes, leaves the
// linked edits in the song and puts the caller's links back; it skips locked tracks,
// names a song it cannot check, and reports the faults that spoil its fixture.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/workflow/midi_links.h"
#include "desktop/workspace/projects/starter_song.h"
#include "document/routing/mixer_values.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/panels/midi_links_check.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

struct LinksCheckFixture {
    tests::DesktopWorkspace desk;

    explicit LinksCheckFixture(Song song = desktop::makeModernSynthPopSong())
    {
        desk.ws().session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        desk.ws().selectTrack(0);
        desk.ws().refresh();
    }
    desktop::Workspace& ws() { return desk.ws(); }
    MixerChannelState channel(const std::string& id) { return mixerChannelState(ws().session().document(), id); }
};

// Links the caller already had: one of this song and one of a saved project elsewhere.
std::vector<desktop::MidiLink> callersLinks(desktop::Workspace& ws)
{
    desktop::MidiLink play;
    play.device = "studio-keys";
    play.deviceName = "Studio Keys";
    play.channel = 3;
    play.number = 64;
    play.target = ws.makeMidiLearnTarget(desktop::MidiLearnAction::play, {}, {}, {}, {});
    desktop::MidiLink solo = play;
    solo.number = 65;
    solo.target.action = desktop::MidiLearnAction::solo;
    solo.target.owner = "lead";
    solo.target.project = "/home/user/Other.vlmp";
    solo.target.label = "Lead solo";
    return {play, solo};
}

// Each link as a readable line, so that a difference shows which link moved.
std::vector<std::string> described(const std::vector<desktop::MidiLink>& links)
{
    std::vector<std::string> lines;
    for (const desktop::MidiLink& link : links)
        lines.push_back(desktop::midiLinkText(link) + " -> " + link.target.label + " @" + link.target.project);
    return lines;
}

Song fixedTempo(Song song)
{
    song.tempoMode = 0;
    return song;
}

TEST(MidiLinksCheck, PassesLeavesItsEditsAndPutsTheCallersLinksBack)
{
    struct Case {
        const char* name;
        Song song;
        bool tempoExamined;
    };
    const Case cases[] = {
        {"tempo map", desktop::makeModernSynthPopSong(), false},
        {"fixed tempo", fixedTempo(desktop::makeModernSynthPopSong()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinksCheckFixture f(c.song);
        const std::string first = f.ws().selectedTrack()->id;
        const std::string second = c.song.tracks[1].id;
        const std::vector<desktop::MidiLink> before = callersLinks(f.ws());
        f.ws().replaceMidiLinks(before);
        const std::size_t undoBefore = f.ws().session().undoCount();

        EXPECT_EQ(tests::checkFailureOf([&] { midiLinkChecks(f.ws()); }), "");

        EXPECT_EQ(described(f.ws().midiLinkList()), described(before));
        EXPECT_TRUE(f.ws().midiLinkList() == before); // devices and owners too
        EXPECT_FALSE(f.ws().isMidiLearning());
        // The last level the check set by hand, the pan its knob turned fully left, the
        // second fader's last move and the mute pressed on and off again.
        EXPECT_FLOAT_EQ(f.channel(first).gain, 0.5f);
        EXPECT_EQ(f.channel(first).pan, -1.0f);
        EXPECT_NEAR(f.channel(second).gain, 32.0 / 127.0, 1e-6);
        EXPECT_FALSE(f.channel(first).mute);
        EXPECT_FALSE(f.channel(second).mute);
        EXPECT_GT(f.ws().session().undoCount(), undoBefore); // the caller's to undo
        if (c.tempoExamined)
            EXPECT_EQ(f.ws().session().document().settings.baseTempo, 93.0);
    }
}

TEST(MidiLinksCheck, ASecondFaderSkipsLockedTracksAndASongWithoutEnoughTracksIsNamed)
{
    const auto withTrack = [](Song song, const char* id, bool locked) {
        Track track;
        track.id = id;
        track.name = id;
        track.locked = locked;
        song.tracks.push_back(track);
        return song;
    };
    const Song blank = makeBlankSong("Links", SongSettings{});
    struct Case {
        const char* name;
        Song song;
        int selectedTrack; // -1: none
        const char* failure;
        const char* secondFader; // the track the second fader must reach
    };
    const Case cases[] = {
        {"no selected track", withTrack(blank, "free", false), -1, "MIDI learn checks need a track.", nullptr},
        {"one track", blank, 0, "MIDI learn checks need a second track.", nullptr},
        {"only a locked second track", withTrack(blank, "held", true), 0, "MIDI learn checks need a second track.",
         nullptr},
        {"a locked track before a free one", withTrack(withTrack(blank, "held", true), "free", false), 0, "", "free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinksCheckFixture f(c.song);
        desktop::WorkspaceSelection selection = f.ws().selection();
        selection.selectedTrackIndex = c.selectedTrack;
        f.ws().select(selection);
        EXPECT_EQ(tests::checkFailureOf([&] { midiLinkChecks(f.ws()); }), c.failure);
        if (c.secondFader != nullptr) {
            EXPECT_NEAR(f.channel(c.secondFader).gain, 32.0 / 127.0, 1e-6);
            EXPECT_EQ(f.channel("held").gain, c.song.tracks[1].gain);
        }
    }
}

TEST(MidiLinksCheck, SpoiledFixturesAreReportedAndAFailedRunKeepsItsOwnLinks)
{
    struct Case {
        const char* fault;
        const char* failure;
        bool linksLearned; // whether the run got as far as learning on the workspace
    };
    const Case cases[] = {
        {"midi-links.valid-channel", "Damaged MIDI links were accepted.", false},
        {"midi-links.same-project", "A link from another project changed this one.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        LinksCheckFixture f;
        const std::vector<desktop::MidiLink> before = callersLinks(f.ws());
        f.ws().replaceMidiLinks(before);
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        EXPECT_EQ(tests::checkFailureOf([&] { midiLinkChecks(f.ws()); }), c.failure);
        if (c.linksLearned) {
            // Volume, pan, second volume, mute, tempo and the other project's pan.
            EXPECT_EQ(f.ws().midiLinkList().size(), 6u);
            EXPECT_NE(described(f.ws().midiLinkList()), described(before));
        } else {
            EXPECT_EQ(described(f.ws().midiLinkList()), described(before));
        }
    }
}

} // namespace
} // namespace velmora::selfchecks
