/*
 * Follows a finished take through two steps: runTakePublication prepares the edit through service
 * callbacks and leaves the outcome in the TakePublication, then completeTakePublication hands that
 * outcome to a host. Both sides are fakes here: FakeTakeCode supplies the services and notes the
 * saves, FakeHost records what it is told. The steps must run in this order, because completion
 * reads what preparation stored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording_rules/take_publication.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora::tests {
namespace {

// The fake planner adds this sentence to the notes and the expected status repeats it, which shows
// that planner notes reach the status.
const std::string noCommonPass = "No pass contains all armed audio and MIDI destinations. All captured originals "
                                 "are retained; no incomplete group was made audible.";

// Left unnamed, a group stands for one this take has just made; publication gives it its name.
RecordingGroup group(const std::string& id, RecordingGroupKind kind, const std::string& name = {})
{
    RecordingGroup g;
    g.id = id;
    g.kind = kind;
    g.name = name;
    return g;
}

// The take code as the publication sees it: a materialisation with one earlier group and
// this take's audio and MIDI groups, saves that only record their labels, and comps that
// add a track each.
struct FakeTakeCode {
    bool sources = true;
    bool proposes = true;
    // With -1 it never appears; with 1 the originals are saved and the edit is not.
    int cancelAfterSaves = -1; // the cancel request appears after this many saves
    std::vector<std::string> saved;
    RecordingSessionState lastSavedSession;

    // Callbacks that capture this object read its fields when called, so it must outlive them, and
    // a test sets the fields before the publication runs.
    TakePublicationServices services()
    {
        TakePublicationServices s;
        s.recoveryFolder = [] { return std::filesystem::path("/recovery"); };
        s.materialize = [this](const std::filesystem::path&) {
            RecordingMaterialization m;
            m.session = std::make_shared<RecordingSessionState>();
            m.session->state = RecordingState{};
            m.session->state->groups = {group("old", RecordingGroupKind::audio, "Recording earlier | Audio"),
                                        group("ga", RecordingGroupKind::audio), group("gm", RecordingGroupKind::midi)};
            // The group "old" is in the session but not in this list, which sets the take's own
            // groups apart from earlier ones.
            m.groupIds = {"ga", "gm"};
            m.hasSources = sources;
            m.notes = {"materialised"};
            return m;
        };
        s.planTakeGroups = [this](RecordingMaterialization& m) {
            if (!proposes) {
                m.notes.push_back(noCommonPass);
                return false;
            }
            m.proposedCompIds = {"comp-audio", "comp-midi"};
            return true;
        };
        // Nothing is written to disk: the label is noted and a path made up from it, which the
        // recovery status then shows. The label "Original recorded takes" under /recovery gives
        // /recovery/Project History/Original recorded takes.vlmp.
        s.saveHistory = [this](const Song&, const RecordingSessionState& session, const std::filesystem::path& folder,
                               const std::string& label) {
            saved.push_back(label);
            lastSavedSession = session;
            return folder / "Project History" / (label + ".vlmp");
        };
        // One track per comp lets a test count the applied comps by counting tracks.
        s.applyComp = [](Song& song, std::shared_ptr<RecordingSessionState>&, const std::string& compId) {
            song.tracks.push_back(unityMidiTrack(compId, compId));
        };
        s.cancelled = [this] { return cancelAfterSaves >= 0 && static_cast<int>(saved.size()) >= cancelAfterSaves; };
        return s;
    }
};

struct FakeHost final : TakePublicationHost {
    bool current = true;
    bool cancel = false;
    bool refuseCommit = false;
    std::string inputRefusal;
    // Starts at 6 so that a completion which leaves the state alone can be told from one that sets
    // 5.
    int state = 6;
    std::string status, tooltip, label;
    std::optional<Song> committed;
    bool forgotten = false, boxShown = false, checkpoint = false;

    bool isCurrentTake() override { return current; }
    void setTakeState(int s) override { state = s; }
    bool cancelRequested() override { return cancel; }
    void setStatus(const std::string& text) override { status = text; }
    void setStatusTooltip(const std::string& text) override { tooltip = text; }
    void forgetTake() override { forgotten = true; }
    void applyTrackInputs() override
    {
        if (!inputRefusal.empty())
            throw std::runtime_error(inputRefusal);
    }
    void refresh() override {}
    void showRecoveryBox(const std::string&, const std::filesystem::path&) override { boxShown = true; }
    bool commit(Song song, std::shared_ptr<RecordingSessionState>, const std::string& undoLabel) override
    {
        // Throws before anything is stored, so committed stays empty after a refusal.
        if (refuseCommit)
            throw std::runtime_error("The project changed since this edit began.");
        committed = std::move(song);
        label = undoLabel;
        return true;
    }
    void registerEditCheckpoint() override { checkpoint = true; }
    void updateEngine() override {}
};

TEST(TakePublication, EachOutcomeEndsInItsStatusLabelAndState)
{
    const std::string retry = " Captured originals remain retained. Press Finish take to retry, or use Transport > "
                              "Save retained recording recovery.";
    // The defaults describe an ordinary take with sources and a proposal, so a case names just
    // what differs.
    struct Case {
        const char* name;
        bool sources = true, proposes = true, recovery = false;
        int cancelAfterSaves = -1;
        std::string stopReason;
        std::string status;
        std::string label; // empty: nothing committed
        bool forgotten = false;
        std::vector<std::string> saves;
    };
    // Notes follow the fixed sentence in order: the take's capture notes, then the
    // materialisation's, then the planner's. A failure commits nothing and keeps the take so that
    // it can be retried. The stop reason appears in the failed recovery's status but not in the
    // successful one's. A recovery ends after saving the originals, with no edit saved or
    // committed.
    const Case cases[] = {
        {.name = "linked takes applied",
         .status = "Latest common take added. All originals retained; one Undo. capture note materialised",
         .label = "Record linked takes",
         .forgotten = true,
         .saves = {"Original recorded takes", "Recorded take edit"}},
        {.name = "no pass holds every destination",
         .proposes = false,
         .status = "Original passes retained. No incomplete linked group was made audible. capture note materialised "
             + noCommonPass,
         .label = "Retain recorded takes",
         .forgotten = true,
         .saves = {"Original recorded takes", "Recorded take edit"}},
        {.name = "nothing retained",
         .sources = false,
         .status = "This recording contains no retained take sources." + retry},
        {.name = "cancelled after the originals were saved",
         .cancelAfterSaves = 1,
         .status = "Keeping the recording was cancelled." + retry,
         .saves = {"Original recorded takes"}},
        {.name = "recovery save",
         .recovery = true,
         .stopReason = "The input vanished.",
         .status = "Recording recovery saved: /recovery/Project History/Original recorded takes.vlmp",
         .forgotten = true,
         .saves = {"Original recorded takes"}},
        {.name = "failed recovery with a stop reason",
         .sources = false,
         .recovery = true,
         .stopReason = "The input vanished.",
         .status = "This recording contains no retained take sources. Capture stopped because: The input vanished. "
                   "Captured originals remain retained. Resolve the reported storage error if needed, then press "
                   "Finish take to retry recovery."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTakeCode code;
        code.sources = c.sources;
        code.proposes = c.proposes;
        code.cancelAfterSaves = c.cancelAfterSaves;
        TakePublication take;
        take.takeName = "12:00";
        take.stopReason = c.stopReason;
        take.captureNotes = {"capture note"};
        // Failures do not escape from here, whether sources are lacking or the take was cancelled;
        // they wait in the take until completion reports them.
        runTakePublication(take, clipSong(), code.services(), c.recovery);
        FakeHost host;
        host.cancel = c.cancelAfterSaves >= 0;
        completeTakePublication(take, host, c.recovery);
        EXPECT_EQ(host.status, c.status);
        EXPECT_EQ(host.label, c.label);
        EXPECT_EQ(host.committed.has_value(), !c.label.empty());
        // State 5 follows success and failure alike; forgotten tells the two apart.
        EXPECT_EQ(host.state, 5);
        EXPECT_EQ(host.forgotten, c.forgotten);
        EXPECT_EQ(code.saved, c.saves);
        // The box follows a recovery that succeeded, not one that failed.
        EXPECT_EQ(host.boxShown, c.recovery && c.forgotten);
        if (!c.label.empty()) {
            // Two comps add a track each when the plan succeeds; retaining the passes commits the
            // song with no track added.
            EXPECT_EQ(host.committed->tracks.size(), clipSong().tracks.size() + (c.proposes ? 2 : 0));
            EXPECT_TRUE(host.checkpoint);
        }
        if (!c.forgotten)
            EXPECT_EQ(host.tooltip, host.status);
    }
}

TEST(TakePublication, NewGroupsAreNamedAfterTheTakeAndEarlierOnesKeepTheirs)
{
    FakeTakeCode code;
    TakePublication take;
    take.takeName = "12:00";
    runTakePublication(take, clipSong(), code.services(), false);
    ASSERT_TRUE(take.preparedSession && take.preparedSession->state);
    std::vector<std::string> names;
    for (const RecordingGroup& g : take.preparedSession->state->groups)
        names.push_back(g.name);
    // Groups stay in session order: "old" keeps its name, while "ga" and "gm" are named from the
    // take name and their kind.
    EXPECT_EQ(
        names,
        (std::vector<std::string>{"Recording earlier | Audio", "Recording 12:00 | Audio", "Recording 12:00 | MIDI"}));
    EXPECT_TRUE(take.linkedTakeApplied);
}

TEST(TakePublication, ACompletionThatCannotCommitKeepsTheTake)
{
    struct Case {
        const char* name;
        bool current, dropPrepared, refuseCommit;
        std::string refusal;
        int state;
    };
    // A take that is no longer current is left alone: no exception, and the state stays 6. In the
    // other two cases the exception reaches the caller, yet the state has already moved to 5. In
    // all three the take is kept, with nothing committed and no status set.
    const Case cases[] = {
        {"another take is current", false, false, false, "", 6},
        {"the prepared edit is missing", true, true, false,
         "The prepared recording edit is unavailable; captured originals remain retained.", 5},
        {"the document moved on", true, false, true, "The project changed since this edit began.", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTakeCode code;
        TakePublication take;
        runTakePublication(take, clipSong(), code.services(), false);
        // Takes away what preparation stored, which completion must notice before it commits.
        if (c.dropPrepared)
            take.preparedSong.reset();
        FakeHost host;
        host.current = c.current;
        host.refuseCommit = c.refuseCommit;
        EXPECT_EQ(refusalText([&] { completeTakePublication(take, host, false); }), c.refusal);
        EXPECT_EQ(host.state, c.state);
        EXPECT_FALSE(host.forgotten);
        EXPECT_FALSE(host.committed.has_value());
        EXPECT_TRUE(host.status.empty());
    }

    // A recovery whose inputs cannot re-apply still stands and says so.
    FakeTakeCode code;
    TakePublication take;
    runTakePublication(take, clipSong(), code.services(), true);
    FakeHost host;
    host.inputRefusal = "Reconnect the interface.";
    // The saved recovery counts as a success: the input refusal must not escape, and is appended
    // to the tooltip instead.
    completeTakePublication(take, host, true);
    EXPECT_TRUE(host.forgotten);
    EXPECT_TRUE(host.tooltip.ends_with("\n\nThe input still needs attention: Reconnect the interface."));
    EXPECT_TRUE(host.tooltip.starts_with("Captured originals were saved for recovery."));
}

} // namespace
} // namespace velmora::tests
