#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

using Ids = std::vector<std::string>;

// keys (MIDI): k1 at 0 and k2 at 7,680; vox (audio): v1 at 0, v2 at 3,840, v3 at
// 7,680; bass (MIDI): b1 at 3,840. Every clip lasts one bar or one second.
struct ClipWorkspace : tests::DesktopWorkspace {
    ClipWorkspace()
    {
        workspace->isKeyDown = [](int) { return false; };
        Song song = tests::clipSong();
        tests::addMidiClip(song, 0, "k1", 0);
        tests::addMidiClip(song, 0, "k2", 7680);
        tests::addAudio(song, 1, "v1", 0);
        tests::addAudio(song, 1, "v2", 3840);
        tests::addAudio(song, 1, "v3", 7680);
        tests::addMidiClip(song, 2, "b1", 3840, "p2");
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        show();
    }
    const Song& song() { return workspace->currentSong(); }
    void settle()
    {
        ASSERT_TRUE(tests::pumpUntil([&] { return !workspace->isJobRunning(); }));
        tests::pumpFor(30);
    }
    void select(int track, const Ids& ids)
    {
        for (std::size_t i = 0; i < ids.size(); ++i)
            workspace->selectTimelineClip(track, ids[i], i > 0);
    }
};

TEST(DuplicateClips, CopiesLandRightAfterTheSelectionAndAreSelected)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    w.select(0, {"k1", "k2"});
    const std::size_t steps = ws.session().undoCount();
    ws.clipCommands.duplicateSelectedClips();
    w.settle();
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    const Ids copies = ws.selectedClipsInOrder();
    ASSERT_EQ(copies.size(), 2u);
    const std::int64_t starts[] = {11520, 19200};
    for (std::size_t i = 0; i < 2; ++i) {
        const MidiClip* copy = w.song().findMidiClip({"keys", copies[i]});
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->startTick, starts[i]);
        // A linked placement of the same pattern, named as placements are; only
        // audio copies take the "duplicate-" identities (below).
        EXPECT_EQ(copy->patternId, "p1");
    }
    EXPECT_EQ(ws.selection().primaryClipId, copies[0]);

    // Duplicating again ends after bar 8: the song grows by whole bars, undo shrinks it.
    ws.clipCommands.duplicateSelectedClips();
    w.settle();
    EXPECT_EQ(w.song().barCount(), 9);
    ws.applyHistory(false);
    EXPECT_EQ(w.song().barCount(), 8);

    // Across tracks every copy stays on its track, all shifted alike.
    ws.setTimelineClipSelection({{"vox", "v2"}, {"bass", "b1"}}, {"bass", "b1"});
    ASSERT_TRUE(ws.selectionSpansTracks());
    ws.clipCommands.duplicateSelectedClips();
    w.settle();
    const auto refs = ws.selectedTimelineClipRefs();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].trackId, "vox");
    EXPECT_EQ(refs[1].trackId, "bass");
    EXPECT_EQ(w.song().findMidiClip({"bass", refs[1].clipId})->startTick, 3840 + 3840);
    bool found = false;
    for (const AudioClip& clip : w.song().tracks[1].audioClips)
        if (clip.id == refs[0].clipId) {
            found = true;
            EXPECT_EQ(clip.startTick, 3840 + 3840);
            EXPECT_EQ(clip.id.rfind("duplicate-", 0), 0u);
        }
    EXPECT_TRUE(found);
}

TEST(JoinClips, JoinsOneTrackOrSaysWhatToSelect)
{
    ClipWorkspace w;
    Workspace& ws = w.ws();
    struct Refusal {
        const char* what;
        std::vector<TimelineClipRef> refs;
        const char* status;
    };
    const Refusal refusals[] = {
        {"one clip", {{"vox", "v1"}}, "Shift-click at least two clips on one track, then choose Join selected clips."},
        {"two tracks",
         {{"vox", "v1"}, {"keys", "k1"}},
         "This edit works on clips within one track. Use Bounce / combine selected clips for a selection across "
         "tracks."},
    };
    for (const Refusal& r : refusals) {
        ws.setTimelineClipSelection(r.refs, r.refs.front());
        const Song before = w.song();
        ws.clipCommands.joinSelectedClips();
        w.settle();
        EXPECT_EQ(w.status(), juce::String(r.status)) << r.what;
        EXPECT_EQ(w.song(), before) << r.what;
    }

    // Three audio clips become one, selected, from the earliest start.
    w.select(1, {"v1", "v2", "v3"});
    const std::size_t steps = ws.session().undoCount();
    ws.clipCommands.joinSelectedClips();
    w.settle();
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    ASSERT_EQ(w.song().tracks[1].audioClips.size(), 1u);
    const AudioClip& joined = w.song().tracks[1].audioClips[0];
    EXPECT_EQ(joined.startTick, 0);
    EXPECT_EQ(ws.selectedClipsInOrder(), (Ids{joined.id}));

    // Two MIDI clips: one clip over their span; the old pattern stays.
    w.select(0, {"k1", "k2"});
    ws.clipCommands.joinSelectedClips();
    w.settle();
    const auto& keys = w.song().tracks[0].midiClips;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].startTick, 0);
    EXPECT_EQ(keys[0].lengthTicks, 11520);
    EXPECT_EQ(ws.selectedClipsInOrder(), (Ids{keys[0].id}));
    EXPECT_NE(w.song().findPattern("p1"), nullptr);
}

} // namespace
} // namespace velmora::desktop
