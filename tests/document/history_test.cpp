// The undo and redo history: the 256-step cap, the 256 MiB budget with its trim
// order, shared snapshots counted once, and the labels of changes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/document_history.h"
#include "tests/document/session_fixtures.h"

namespace velmora {
namespace {

using namespace session_tests;

// Unsigned 64-bit, so that products such as 300 * MiB have the same type as the estimates they are
// compared with.
constexpr std::uint64_t MiB = 1024 * 1024;

// A song whose estimate is about `bytes`: the capacity of a note list counts in
// full, and untouched reserved pages cost the test no real memory.
Song songOfEstimatedSize(const Song& base, std::uint64_t bytes, std::int64_t noteTick)
{
    Song song = base;
    // The extra note makes the new song differ from its base, and it gives this version a note
    // list of its own instead of one shared with the base.
    song.tracks[0].notes.push_back(noteAt(noteTick));
    // The division rounds down, so the reserved list may fall short of the requested size by less
    // than one note. The rest of the song comes on top, hence "about".
    song.tracks[0].notes.reserve(bytes / sizeof(Note));
    return song;
}

// Builds on the current document, so notes pile up from commit to commit. The empty label leaves
// it to the session to name the step from what changed.
bool commitSized(DocumentSession& session, std::uint64_t bytes, std::int64_t tick)
{
    return session.commit(songOfEstimatedSize(session.document(), bytes, tick), session.beginEdit(), "");
}

TEST(DocumentHistory, ThreeHundredCommitsKeepTheNewest256Steps)
{
    // Steps 0 to 299 are committed and the cap lets 256 of them stay, so steps 0 to 43 fall off
    // the old end and step 44 becomes the oldest one that can be undone.
    DocumentSession session = openSession();
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(commitNoteEdit(session, i * 10, "Step " + std::to_string(i)));
    EXPECT_EQ(session.undoCount(), 256u);
    EXPECT_EQ(session.undoLabel(), "Step 299");
    int undone = 0;
    // undo() returns false once no step is left, which ends the loop, so the counter holds the
    // number of steps that could really be taken back.
    while (session.undo())
        ++undone;
    EXPECT_EQ(undone, 256);
    // Each step added one note. Taking back 256 of 300 leaves the 44 notes of steps 0 to 43, which
    // can no longer be undone.
    EXPECT_EQ(session.document().tracks[0].notes.size(), 299u - 255u) << "the state before step 44";
    EXPECT_EQ(session.redoLabel(), "Step 44");
    int redone = 0;
    while (session.redo())
        ++redone;
    EXPECT_EQ(redone, 256);
    EXPECT_EQ(session.document().tracks[0].notes.size(), 300u);
    // Steps lost to the cap are not added to trimmedSteps, so the message does not claim that
    // memory was released.
    EXPECT_EQ(session.trimmedSteps(), 0u) << "the step cap is not the memory trim";
    EXPECT_STREQ(historyBudgetMessage(session.trimmedSteps()),
                 "Next action first. Undo and Redo work one edit at a time.");
}

TEST(DocumentHistory, CommitTrimsOldestUndoStepsToStayWithinTheBudget)
{
    DocumentSession session = openSession();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(commitSized(session, 100 * MiB, i * 960));
    // Undo held the opening song and three 100 MiB songs: two oldest steps went.
    EXPECT_EQ(session.undoCount(), 2u);
    // Releasing the small opening song alone leaves about 300 MiB, still above 256 MiB, so the
    // first 100 MiB song goes too and about 200 MiB stay. The fourth song is current and does not
    // count towards the history.
    EXPECT_EQ(session.trimmedSteps(), 2u);
    EXPECT_LE(session.historyBytes(), historyMemoryLimit);
    EXPECT_STREQ(historyBudgetMessage(session.trimmedSteps()), "Older edits were released to stay within the budget.");

    // A single step above the limit is kept: the newest undo step is never dropped.
    ASSERT_TRUE(commitSized(session, 300 * MiB, 5 * 960));
    // The previous commit only made the 300 MiB song current. This one pushes it onto the undo
    // stack, where it exceeds the limit by itself: the older steps are released, and it stays as
    // the newest.
    ASSERT_TRUE(commitNoteEdit(session, 6 * 960));
    EXPECT_EQ(session.undoCount(), 1u);
    EXPECT_GT(session.historyBytes(), historyMemoryLimit);
    EXPECT_EQ(session.undoLabel(), "Add notes");
}

TEST(DocumentHistory, UndoAboveTheBudgetMayReleaseTheLastUndoStepButKeepsRedo)
{
    DocumentSession session = openSession();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    ASSERT_TRUE(commitSized(session, 300 * MiB, 960));
    // Both steps are small here, the opening song and the song with one note. The 300 MiB song is
    // current and therefore outside the budget.
    ASSERT_EQ(session.undoCount(), 2u);
    ASSERT_TRUE(session.undo());
    // Redo now holds the 300 MiB song; the oldest undo steps went first, then the last one.
    EXPECT_EQ(session.redoCount(), 1u);
    // Undo used up one step, and the trim took the other, the opening song. It goes although it
    // frees next to nothing, because the redo step just made has to stay.
    EXPECT_EQ(session.undoCount(), 0u);
    EXPECT_EQ(session.trimmedSteps(), 1u);
    EXPECT_FALSE(session.undo());
    // The large song comes back complete, with one note from each of the two commits. If the trim
    // had taken the redo step, the user's undone work would be lost.
    EXPECT_TRUE(session.redo());
    EXPECT_EQ(session.document().tracks[0].notes.size(), 2u);
}

TEST(DocumentHistory, TrimDropsSecondStackFirstThenFirstStackDownToItsNewest)
{
    const Song base = sessionSong();
    // Every call builds a song with its own 100 MiB note list. The four snapshots therefore share
    // no large list and add up to about 400 MiB.
    const auto big = [&](int tick) { return makeHistorySnapshot(songOfEstimatedSize(base, 100 * MiB, tick)); };
    DocumentHistoryStack first;
    DocumentHistoryStack second;
    const auto a1 = big(1), a2 = big(2), b1 = big(3), b2 = big(4);
    pushHistoryStep(first, a1, nullptr, nullptr, "a1");
    pushHistoryStep(first, a2, nullptr, nullptr, "a2");
    pushHistoryStep(second, b1, nullptr, nullptr, "b1");
    pushHistoryStep(second, b2, nullptr, nullptr, "b2");
    // Two releases bring 400 MiB down to 200 MiB. Each stack gives up its oldest step and keeps
    // its newest, so the trim does not empty the second stack while the first still has an older
    // step to give.
    EXPECT_EQ(trimDocumentHistory(first, second), 2u);
    EXPECT_EQ(second.labels, std::vector<std::string>{"b2"});
    EXPECT_EQ(first.labels, std::vector<std::string>{"a2"});

    DocumentHistoryStack huge;
    DocumentHistoryStack small;
    pushHistoryStep(huge, makeHistorySnapshot(songOfEstimatedSize(base, 300 * MiB, 5)), nullptr, nullptr, "huge");
    pushHistoryStep(small, makeHistorySnapshot(base), nullptr, nullptr, "small");
    // Neither stack has an older step to spare here, and the total is above 300 MiB. The only step
    // of the second stack goes, while the newest of the first stays even though the limit is still
    // exceeded.
    EXPECT_EQ(trimDocumentHistory(huge, small), 1u);
    EXPECT_TRUE(small.empty());
    EXPECT_EQ(huge.size(), 1u);
}

TEST(DocumentHistory, ASnapshotSharedBySeveralStepsCountsOnce)
{
    // A large asset of the song: a plug-in state of 20 MiB held by one snapshot.
    Song song = sessionSong();
    PluginState state;
    state.id = "slot-1";
    state.name = "Big";
    state.format = "Velmora";
    state.identifier = "velmora.stock.eq";
    state.descriptionXml = "<PLUGIN name=\"Big\"/>";
    // The state is what makes the song large, so a second count of the same snapshot would show up
    // as a jump of 20 MiB.
    state.state.assign(20 * MiB, 'A');
    song.tracks[0].effects.push_back(state);
    const auto snapshot = makeHistorySnapshot(song);
    const std::uint64_t one = snapshotBytes(snapshot);
    EXPECT_GT(one, 20 * MiB);

    DocumentHistoryStack undo;
    DocumentHistoryStack redo;
    // The same pointer goes into both stacks, eleven times in all. Counted per step that would be
    // more than 220 MiB instead of about 20 MiB.
    for (int i = 0; i < 10; ++i)
        pushHistoryStep(undo, snapshot, nullptr, nullptr, "Edit track folders");
    pushHistoryStep(redo, snapshot, nullptr, nullptr, "Edit track folders");
    const std::uint64_t total = historyMemoryBytes(undo, redo);
    EXPECT_GE(total, one);
    // The margin of 1 MiB leaves room for what steps hold besides the song, such as their labels,
    // but is far too small to hide a second copy.
    EXPECT_LT(total, one + MiB) << "ten undo steps and a redo step share one snapshot";

    // This snapshot is built from a copy of the song with its own 20 MiB text. Equal content is
    // not enough to count once; the memory itself must be shared.
    pushHistoryStep(redo, makeHistorySnapshot(song), nullptr, nullptr, "Copy");
    EXPECT_GE(historyMemoryBytes(undo, redo), 2 * one) << "an equal but separate snapshot counts again";

    // Through the session: folder-only commits share the current song.
    DocumentSession session(song, std::nullopt, false, nullptr,
                            std::make_shared<const TrackFolderState>(makeTrackFolderState(song)));
    for (int i = 0; i < 12; ++i) {
        // A copy is edited, because the state the session holds may also belong to history steps
        // and must not change under them.
        TrackFolderState folders = *session.currentFolders();
        // Swapping the first two roots makes each commit a real change of the folders while the
        // song stays as it was.
        std::swap(folders.roots[0], folders.roots[1]);
        ASSERT_TRUE(session.commitTrackFolders(std::move(folders), session.beginEdit(), ""));
    }
    // The undo moves one step to the redo side, so the bound below covers sharing across both
    // stacks: eleven undo steps and one redo step.
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.undoCount(), 11u);
    EXPECT_LT(session.historyBytes(), one + MiB);
}

TEST(DocumentHistory, VersionsSharingTheirListsCountEachListOnce)
{
    // Eight tracks of 8 MiB of notes each: every undo step would count 56 MiB or more,
    // and the 256 MiB budget would keep four steps, if shared lists counted per version.
    Song song = sessionSong(8);
    for (Track& track : song.tracks) {
        track.notes.push_back(noteAt(0));
        // Eight lists of 8 MiB give 64 MiB for the opening version. The lists hold one note each,
        // so it is their capacity that makes them large.
        track.notes.reserve(8 * MiB / sizeof(Note));
    }
    DocumentSession session = openSession(std::move(song));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(commitNoteEdit(session, 960 * (i + 1)));
    // Counted per version, twenty steps would come to at least 20 * 56 = 1120 MiB and most would
    // be trimmed. With shared lists counted once, none has to go.
    EXPECT_EQ(session.undoCount(), 20u);
    EXPECT_EQ(session.trimmedSteps(), 0u);
    EXPECT_GE(session.historyBytes(), 64 * MiB) << "the opening version's lists count once";
    // An edited track gets a new list in each version, but that copy does not take over the 8 MiB
    // reserve. The small lists of the later versions fit into the 1 MiB left above the opening 64
    // MiB.
    EXPECT_LT(session.historyBytes(), 65 * MiB);

    // Lists that are not shared still count per version.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(commitSized(session, 100 * MiB, 960 * (30 + i)));
    // Each of the six commits gives the first track its own 100 MiB list. Five of these songs
    // reach the undo stack, the sixth being current, so about 500 MiB have to be cut back to the
    // limit.
    EXPECT_LE(session.historyBytes(), historyMemoryLimit);
    EXPECT_GT(session.trimmedSteps(), 0u);
}

TEST(DocumentHistory, SnapshotDisposalStoresTheEstimate)
{
    Song song = sessionSong();
    song.tracks[1].notes.reserve(1000);
    // The estimate must be taken before the song is moved into the snapshot, since the moved-from
    // song no longer has its contents.
    const std::uint64_t expected = estimateSongBytes(song);
    // Moving keeps the reserved capacity of 1000 notes. A copy could drop it, and the stored
    // estimate would then differ from the expected one.
    const auto snapshot = makeHistorySnapshot(std::move(song));
    // The estimate travels in the deleter of the shared pointer, so it need not be computed again
    // for each sum. std::get_deleter gives null when the pointer has a deleter of another type.
    const auto* disposal = std::get_deleter<SnapshotDisposal>(snapshot);
    ASSERT_NE(disposal, nullptr);
    EXPECT_EQ(disposal->estimatedBytes, expected);
    EXPECT_GE(expected, sizeof(Song) + 1000 * sizeof(Note));
    // A song made elsewhere is estimated on the spot.
    const auto plain = std::make_shared<const Song>(sessionSong());
    // make_shared attaches no SnapshotDisposal, so there is no stored number to read and
    // snapshotBytes has to walk the song.
    EXPECT_EQ(snapshotBytes(plain), estimateSongBytes(*plain));
}

// A step is one entry at the same index in the snapshots, labels, recordings and folders. Pushing,
// dropping, copying and clearing must treat the four lists alike, or a step would get the label or
// folders of another.
TEST(DocumentHistory, StackOperationsKeepTheFourListsTogether)
{
    DocumentHistoryStack stack;
    const auto snapshot = makeHistorySnapshot(sessionSong());
    for (int i = 0; i < 300; ++i)
        pushHistoryStep(stack, snapshot, nullptr, nullptr, std::to_string(i));
    // The push itself enforces the cap: labels "0" to "43" are gone after 300 pushes, and the
    // front of each list is the oldest step.
    EXPECT_EQ(stack.size(), 256u);
    EXPECT_EQ(stack.labels.front(), "44");
    dropOldestHistoryStep(stack);
    EXPECT_EQ(stack.labels.front(), "45");
    // The folders pushed were null, yet they take a slot each. Leaving null entries out would
    // shift the indexes against the other lists.
    EXPECT_EQ(stack.folders.size(), 255u);
    const auto copy = copyHistoryStack(stack.snapshots, stack.labels, stack.recordings, stack.folders);
    EXPECT_EQ(copy.labels, stack.labels);
    // 254 labels against 255 entries in the other lists. A single missing entry must already be
    // refused.
    std::vector<std::string> shortLabels(stack.labels.begin(), stack.labels.end() - 1);
    try {
        copyHistoryStack(stack.snapshots, shortLabels, stack.recordings, stack.folders);
        FAIL() << "inconsistent lists were accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Document history snapshots are inconsistent.");
    }
    clearHistoryStack(stack);
    EXPECT_TRUE(stack.empty());
    // Zero capacity shows that the buffer was given back. A plain clear() would empty the list and
    // keep its memory.
    EXPECT_EQ(stack.labels.capacity(), 0u);
}

// undoLabelFor compares two songs and returns the label of the first check that finds a
// difference. When an edit touches several things, the order of the checks decides the name, so
// moving one can change labels without an error.
TEST(DocumentHistory, LabelsNameTheEarliestMatchingChange)
{
    struct Case {
        const char* expected;
        std::function<void(Song&)> change;
    };
    // Added tracks come from a larger fixture song, so they are not repeats of tracks already
    // present. Cases with two changes fix the precedence between checks; the others fix the label
    // of one change.
    const std::vector<Case> cases{
        {"Add track", [](Song& s) { s.tracks.push_back(sessionSong(4).tracks[3]); }},
        {"Add tracks",
         [](Song& s) {
             auto extra = sessionSong(5);
             s.tracks.push_back(extra.tracks[3]);
             s.tracks.push_back(extra.tracks[4]);
         }},
        {"Delete tracks", [](Song& s) { s.tracks.resize(0); }},
        {"Delete track", [](Song& s) { s.tracks.pop_back(); }},
        {"Add track",
         [](Song& s) {
             s.tracks.push_back(sessionSong(4).tracks[3]);
             // The note in another track must not win: a changed set of tracks is named before
             // changed notes.
             s.tracks[0].notes.push_back(noteAt(0));
         }},
        {"Change track freeze", [](Song& s) { s.frozenTracks.push_back({}); }},
        {"Change tempo",
         [](Song& s) {
             s.settings.baseTempo = 90.0;
             // Tempo also comes before notes, so this is not called "Add notes".
             s.tracks[0].notes.push_back(noteAt(0));
         }},
        {"Change tempo", [](Song& s) { s.tempoMode = 0; }},
        {"Change time signature",
         [](Song& s) {
             s.meters.push_back({0, 3, 4, {}});
         }},
        {"Edit automation", [](Song& s) { s.automationLanes.push_back({}); }},
        {"Reorder tracks", [](Song& s) { std::swap(s.tracks[0], s.tracks[2]); }},
        {"Edit tracks",
         [](Song& s) {
             std::swap(s.tracks[0], s.tracks[2]);
             // A swap alone is "Reorder tracks". With a changed gain as well, the tracks are no
             // longer the same ones in another order, so the broader label applies.
             s.tracks[1].gain = 0.2f;
         }},
        {"Change instrument", [](Song& s) { s.tracks[1].program = 3; }},
        {"Change instrument", [](Song& s) { s.tracks[1].role = 2; }},
        {"Edit sampler", [](Song& s) { s.tracks[1].sampler = SamplerSettings{}; }},
        {"Edit plug-ins", [](Song& s) { s.masterEffects.push_back({}); }},
        {"Edit routing", [](Song& s) { s.routingNodes.push_back({}); }},
        {"Edit routing", [](Song& s) { s.tracks[2].midiChannel = 4; }},
        {"Add audio clips", [](Song& s) { s.tracks[0].audioClips.push_back({}); }},
        {"Edit MIDI clips", [](Song& s) { s.tracks[0].midiClips.push_back({}); }},
        {"Add notes", [](Song& s) { s.tracks[0].notes.push_back(noteAt(0)); }},
        {"Edit MIDI expression", [](Song& s) { s.tracks[0].controllers.push_back({}); }},
        {"Edit patterns", [](Song& s) { s.patterns.push_back({}); }},
        {"Change volume", [](Song& s) { s.masterGain = 0.5f; }},
        {"Change pan", [](Song& s) { s.tracks[0].pan = 0.5f; }},
        {"Change mute", [](Song& s) { s.masterMuted = true; }},
        {"Change solo", [](Song& s) { s.tracks[0].soloed = true; }},
        {"Change track lock", [](Song& s) { s.tracks[0].locked = true; }},
        {"Rename track", [](Song& s) { s.tracks[0].name = "Bass"; }},
        {"Edit arrangement", [](Song& s) { s.arrangementBars = 20; }},
        {"Edit markers", [](Song& s) { s.markers.push_back({}); }},
        {"Change loop range",
         [](Song& s) {
             s.loopRange = TimelineLoopRange{0, 3840};
         }},
        {"Change key or scale", [](Song& s) { s.settings.minor = false; }},
        {"Edit harmony", [](Song& s) { s.harmonyLocked = true; }},
        {"Change project settings", [](Song& s) { s.settings.swing = 0.3f; }},
        {"Rename project", [](Song& s) { s.title = "Other"; }},
        {"Edit project", [](Song& s) { s.engineVersion = "2"; }},
        {"Edit project", [](Song& s) { s.masterRevision = 9; }},
        {"Edit project", [](Song& s) { s.generationHistory.push_back({}); }},
    };
    const Song before = sessionSong();
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so the change of one case cannot decide the label of
        // the next.
        Song after = before;
        c.change(after);
        EXPECT_EQ(undoLabelFor(before, after), c.expected);
    }

    Song withNotes = before;
    withNotes.tracks[0].notes = {noteAt(0), noteAt(10)};
    Song fewer = withNotes;
    // The number of notes picks the verb: two notes down to one is a deletion, one more is "Add
    // notes", and an equal number with other content is "Edit notes".
    fewer.tracks[0].notes.pop_back();
    EXPECT_EQ(undoLabelFor(withNotes, fewer), "Delete notes");
    Song moved = withNotes;
    moved.tracks[0].notes[1].pitch = 62;
    moved.tracks[1].gain = 0.1f;
    EXPECT_EQ(undoLabelFor(withNotes, moved), "Edit notes") << "a volume change with a note change";
    Song nan = before;
    nan.settings.baseTempo = std::numeric_limits<double>::quiet_NaN();
    // The same song is passed twice. NaN is not equal to itself, so the tempo check reports a
    // difference where there is none to see.
    EXPECT_EQ(undoLabelFor(nan, nan), "Change tempo") << "unordered values count as different";
}

TEST(DocumentHistory, UndoAndRedoCarryTheLabelOfTheChange)
{
    DocumentSession session = openSession();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    Song renamed = session.document();
    renamed.title = "Renamed";
    ASSERT_TRUE(session.commit(renamed, session.beginEdit(), ""));
    // The session lists labels newest first, the reverse of the lists inside a history stack,
    // whose front is the oldest step.
    EXPECT_EQ(session.undoHistoryLabels(), (std::vector<std::string>{"Rename project", "Add notes"}));
    ASSERT_TRUE(session.undo());
    // The label names the change and not the state, so it moves with the step from undo to redo
    // and back.
    EXPECT_EQ(session.redoLabel(), "Rename project");
    EXPECT_EQ(session.redoHistoryLabels().front(), "Rename project");
    EXPECT_EQ(session.undoLabel(), "Add notes");
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.undoLabel(), "Rename project");
    // With nothing to redo the label is an empty string, not an error.
    EXPECT_EQ(session.redoLabel(), "");
}

} // namespace
} // namespace velmora
