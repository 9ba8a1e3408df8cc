// Recent MIDI in a real, isolated workspace: the source copy the live engine ties what
// is played to, the one "Keep what I just played" window, and the keep flow, whose
// Keep in Project is one undo step and whose Save Separate leaves the project alone,
// both writing a portable copy into the recording workspace's history folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shell/rules/recording_root.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "engine/live/live_engine_impl.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/live_midi_driver.h"
#include "tests/desktop/open_workspace.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora {
namespace {

// Four quarter notes of 960 ticks, one bar of 4/4; at 120 BPM that lasts two seconds.
constexpr std::int64_t bar = 3840;
// Ending of the status when the keep job itself fails. Refusals made before a job starts have
// their own texts without it.
const std::string stillRetained =
    "\nThe performance remains retained. Reopen Keep what I just played to retry or Save Separate.";

// Builds a performance that passes the destination and clock checks: route and pass name the same
// track, and the pass covers the same ticks as the performance. Tests that need a refusal spoil
// one of these. The document argument decides whether Keep in Project is open to it or just Save
// Separate.
std::shared_ptr<const RetrospectiveMidiRecovery> performanceOn(const Song& source, std::uint64_t document,
                                                               const std::string& track = "keys", std::uint64_t id = 3)
{
    auto performance = std::make_shared<RetrospectiveMidiRecovery>();
    performance->id = id;
    performance->documentIdentity = document;
    performance->startTick = bar;
    performance->endTick = 3 * bar;
    performance->closed = true;
    // Takes its own copy of the song, so edits made in the workspace afterwards do not reach the
    // performance's source.
    performance->song = std::make_shared<const Song>(source);
    RecoveredMidiPass recovered;
    recovered.route.trackId = track;
    recovered.pass.trackId = track;
    recovered.pass.startTick = bar;
    recovered.pass.endTick = 3 * bar;
    // The two clocks go into the key that recognises a performance already kept, together with the
    // document and the performance id. Two results with the same values count as the same
    // performance.
    recovered.pass.startClock = 44100;
    recovered.pass.endClock = 88200;
    // Both notes lie inside the window of ticks 3840 to 11520: the first runs from 4800 to 5280,
    // the second from 7680 to 8640.
    recovered.pass.recorded.notes = {tests::takeNote(bar + 960, 480, 60), tests::takeNote(2 * bar, 960, 64)};
    performance->passes.push_back(recovered);
    return performance;
}

struct RecentDesk : tests::DesktopWorkspace {
    RecentDesk()
    {
        show();
        ws().session().open(tests::clipSong(), std::nullopt, true, nullptr, nullptr);
        ws().refresh();
    }
    std::uint64_t document() { return ws().session().identity(); }
    // Keeps or saves and waits for the job's end.
    void apply(const std::shared_ptr<const RetrospectiveMidiRecovery>& performance, bool separately)
    {
        ws().applyRecentMidi(performance, separately);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with its own checks. When the workspace refuses without starting a job, the condition
        // already holds.
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws().isJobRunning(); }));
        tests::pumpFor(20);
    }
    std::size_t clipsOn(int track)
    {
        return ws().session().document().tracks[static_cast<std::size_t>(track)].midiClips.size();
    }
};

// A copy in "Project History/Unplaced Takes" named by a lower-case UUID and " Recent MIDI.vlmp".
void expectRecoveryCopy(const std::filesystem::path& path)
{
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(path.parent_path().filename(), "Unplaced Takes");
    EXPECT_EQ(path.parent_path().parent_path().filename(), "Project History");
    const std::string name = path.filename().string();
    // An ASSERT, because the lines below rely on the length: substr(36) throws on a shorter name.
    // The UUID text has 36 characters and the ending 17, so the name must have 53.
    ASSERT_EQ(name.size(), 36u + std::string(" Recent MIDI.vlmp").size());
    EXPECT_EQ(name.substr(36), " Recent MIDI.vlmp");
    EXPECT_EQ(juce::String(name.substr(0, 36)).toLowerCase().toStdString(), name.substr(0, 36));
    // The first dash of a UUID follows eight hexadecimal digits.
    EXPECT_EQ(name[8], '-');
}

TEST(RecentMidiKeep, KeepIsOneUndoStepAndASecondKeepWaitsUntilTheFirstIsUndone)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    const auto performance = performanceOn(ws.session().document(), desk.document());
    // Counted here instead of assumed to be zero, so the test does not depend on what opening the
    // song leaves in the undo history.
    const std::size_t undoBefore = ws.session().undoCount();

    desk.apply(performance, false);
    EXPECT_EQ(ws.session().undoCount(), undoBefore + 1);
    EXPECT_EQ(ws.session().undoLabel(), "Keep recent MIDI");
    ASSERT_EQ(desk.clipsOn(0), 1u);
    const MidiClip& clip = ws.session().document().tracks[0].midiClips[0];
    // The clip begins where the performance's window begins, at tick 3840, and not at its first
    // note at 4800; the silence before the note is kept.
    EXPECT_EQ(clip.startTick, bar);
    EXPECT_EQ(ws.selection().primaryClipId, clip.id);
    EXPECT_EQ(ws.selection().selectedTrackIndex, 0);
    // A successful keep lets go of the retained performance, so the window would no longer offer
    // it for a retry.
    EXPECT_EQ(ws.retainedRecentMidi, nullptr);
    expectRecoveryCopy(ws.lastRecentMidiCopy);
    EXPECT_EQ(desk.status(),
              "Recent MIDI added on its original tracks. Undo removes this edit. Recovery copy: "
                  + juce::String::fromUTF8(ws.lastRecentMidiCopy.string().c_str()));

    // The same performance again: a status line only, no job, no step.
    const auto firstCopy = ws.lastRecentMidiCopy;
    // Called directly and not through desk.apply, which waits for a job to end and would hide one
    // that was started by mistake.
    ws.applyRecentMidi(performance, false);
    EXPECT_FALSE(ws.isJobRunning());
    EXPECT_EQ(desk.status(),
              "This recent performance is already in the project. Undo its Keep edit before inserting "
              "it again.");
    EXPECT_EQ(ws.session().undoCount(), undoBefore + 1);
    // The field was null after the successful keep, so the refusal itself has retained the
    // performance again.
    EXPECT_EQ(ws.retainedRecentMidi, performance);

    // Once its clip is undone away it may be kept again, with a fresh copy.
    ws.applyHistory(false);
    ASSERT_EQ(desk.clipsOn(0), 0u);
    // The memory of kept performances is checked against the clips in the song. With the clip gone
    // the key is forgotten, and the same performance object is accepted a second time.
    desk.apply(performance, false);
    EXPECT_EQ(desk.clipsOn(0), 1u);
    EXPECT_EQ(ws.session().undoLabel(), "Keep recent MIDI");
    // The second keep writes under a new UUID, so it does not overwrite the copy from the first.
    EXPECT_NE(ws.lastRecentMidiCopy, firstCopy);
    EXPECT_TRUE(std::filesystem::exists(firstCopy)); // undoing never removes a copy
}

TEST(RecentMidiKeep, AnotherProjectsPerformanceCanOnlyBeSavedSeparately)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    Song played = ws.session().document();
    played.title = "The project it was played in";
    // The song differs from the open one in its title alone, so its tracks would match by id. The
    // refusal must therefore come from the document identity, which is 1000 off.
    const auto foreign = performanceOn(played, desk.document() + 1000);
    const Song before = ws.session().document();
    const std::size_t undoBefore = ws.session().undoCount();

    // Keep is tried first to show that a refusal leaves the performance retained; the separate
    // save then uses the same object.
    desk.apply(foreign, false);
    EXPECT_EQ(desk.status(),
              "This performance belongs to another project. Choose Save Separate to keep its original "
              "tracks and sounds.");
    EXPECT_EQ(ws.retainedRecentMidi, foreign);

    desk.apply(foreign, true);
    // Comparing the whole song and the undo count shows that saving separately neither edits the
    // project nor adds a step.
    EXPECT_EQ(ws.session().document(), before);
    EXPECT_EQ(ws.session().undoCount(), undoBefore);
    expectRecoveryCopy(ws.lastRecentMidiCopy);
    EXPECT_EQ(desk.status(),
              "Recent MIDI saved separately: " + juce::String::fromUTF8(ws.lastRecentMidiCopy.string().c_str()));
    EXPECT_EQ(ws.retainedRecentMidi, nullptr);
}

TEST(RecentMidiKeep, RefusalsAndWorkerFailuresLeaveThePerformanceRetainedAndTheSongUnchanged)
{
    // Each case builds its performance from a fresh desk, because the builder may also edit that
    // desk's project.
    const struct Case {
        const char* name;
        std::function<std::shared_ptr<const RetrospectiveMidiRecovery>(RecentDesk&)> make;
        std::string status;
    } cases[]{
        {"no takes",
         [](RecentDesk& d) {
             // performanceOn returns a pointer to const, so the performance is copied into a
             // mutable one before it is spoiled.
             auto p =
                 std::make_shared<RetrospectiveMidiRecovery>(*performanceOn(d.ws().session().document(), d.document()));
             p->passes.clear();
             return std::shared_ptr<const RetrospectiveMidiRecovery>(p);
         },
         "The retained performance contains no MIDI to keep."},
        {"track deleted since it was played",
         [](RecentDesk& d) {
             // The song is copied before the track is removed, so the performance still names
             // "bass" and its source still has it, while the project no longer does.
             const Song played = d.ws().session().document();
             d.ws().edit([](Song& s) { s.tracks.pop_back(); }); // "bass" goes
             return performanceOn(played, d.document(), "bass");
         },
         "The armed MIDI track no longer exists. The take is retained for recovery." + stillRetained},
        {"clock no longer matches",
         [](RecentDesk& d) {
             auto p =
                 std::make_shared<RetrospectiveMidiRecovery>(*performanceOn(d.ws().session().document(), d.document()));
             // The pass now starts at tick 3841 while the performance starts at 3840; a difference
             // of one tick is enough for the refusal.
             p->passes[0].pass.startTick += 1;
             return std::shared_ptr<const RetrospectiveMidiRecovery>(p);
         },
         "The recent performance no longer matches its original destination or clock." + stillRetained},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecentDesk desk;
        const auto performance = c.make(desk);
        // Taken after the performance is made, so the deleted track counts as part of the starting
        // state and not as a change caused by the keep.
        const Song before = desk.ws().session().document();
        desk.apply(performance, false);
        EXPECT_EQ(desk.status().toStdString(), c.status);
        EXPECT_EQ(desk.ws().session().document(), before);
        EXPECT_EQ(desk.ws().retainedRecentMidi, performance);
    }

    // A busy workspace refuses before anything else.
    RecentDesk desk;
    // Holds a job open until the flag is set to true. The request below asks for Save Separate,
    // which shows that even the path that leaves the project alone is refused meanwhile.
    const auto hold = desk.holdJob();
    desk.ws().applyRecentMidi(performanceOn(desk.ws().session().document(), desk.document()), true);
    EXPECT_EQ(desk.status(), "Finish the current recording or edit, then retry the retained recent performance.");
    hold->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !desk.ws().isJobRunning(); }));

    // The folder of the copies cannot be made (a file stands where it belongs): the
    // system's error names the operation, for Keep in Project and Save Separate alike.
    const auto unplaced = desktop::recordingWorkspaceRoot(true) / "Project History" / "Unplaced Takes";
    const auto aside = unplaced.parent_path() / "Unplaced Takes.aside";
    std::filesystem::create_directories(unplaced.parent_path());
    if (std::filesystem::exists(unplaced))
        std::filesystem::rename(unplaced, aside);
    // The temporary stream creates the file and closes it at the end of the statement. A plain
    // file at this path makes create_directories fail.
    std::ofstream(unplaced) << "not a folder";
    for (const bool separately : {false, true}) {
        SCOPED_TRACE(separately);
        RecentDesk blocked;
        const auto performance = performanceOn(blocked.ws().session().document(), blocked.document());
        const Song before = blocked.ws().session().document();
        blocked.apply(performance, separately);
        const std::string status = blocked.status().toStdString();
        // Finding the text at position 0 means that the status starts with it. The start, the path
        // and the ending are checked separately, since the wording between them belongs to the
        // system.
        EXPECT_EQ(status.rfind("filesystem error: create_directories: ", 0), 0u) << status;
        EXPECT_NE(status.find(unplaced.string()), std::string::npos) << status;
        EXPECT_TRUE(status.ends_with(stillRetained)) << status;
        EXPECT_EQ(blocked.ws().session().document(), before);
        EXPECT_EQ(blocked.ws().retainedRecentMidi, performance);
    }
    // The file has to go before the folder can take its name back. The checks in the loop are
    // EXPECTs, so a failed one does not skip this clean-up.
    std::filesystem::remove(unplaced);
    if (std::filesystem::exists(aside))
        std::filesystem::rename(aside, unplaced);
}

TEST(RecentMidiKeep, ACancelledKeepChangesNothingAndKeepsThePerformanceRetained)
{
    for (const bool separately : {false, true}) {
        SCOPED_TRACE(separately);
        RecentDesk desk;
        auto& ws = desk.ws();
        const auto performance = performanceOn(ws.session().document(), desk.document());
        const Song before = ws.session().document();
        // Called without the helper, whose pumping would let the job finish. Nothing handles
        // messages between this call and the cancel request, so the cancel is in place before the
        // completion is delivered.
        ws.applyRecentMidi(performance, separately);
        ASSERT_TRUE(ws.isJobRunning());
        ws.requestCancel(); // before the completion can run on this thread
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
        tests::pumpFor(20);
        EXPECT_EQ(desk.status(), "Recent MIDI recovery cancelled. The selected performance remains retained.");
        EXPECT_EQ(ws.session().document(), before);
        EXPECT_EQ(ws.retainedRecentMidi, performance);
        // Nothing was kept, so Keep in Project may run again.
        desk.apply(performance, false);
        // Holds after a cancelled Save Separate as well as after a cancelled Keep: a cancelled job
        // must not enter the performance into the memory of kept ones, or this keep would be
        // refused.
        EXPECT_EQ(desk.clipsOn(0), 1u);
    }
}

TEST(RecentMidiSource, PluginCapturesReachTheSourceOnlyWhenCommittedAndStillTheSamePlugin)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    PluginState synth;
    synth.id = "synth";
    synth.name = "Synth";
    synth.format = "Builtin";
    synth.identifier = "velmora.synth";
    synth.descriptionXml = "<PLUGIN name=\"Synth\"/>";
    synth.state = "AAAA";
    synth.instrument = true;
    ws.edit([&](Song& s) { s.tracks[0].instrument = synth; });

    PluginState preset = synth; // another preset and shown name of the same plug-in
    preset.name = "Synth (warm)";
    preset.state = "BBBB";
    PluginState other = synth; // another plug-in in the same slot
    // The identifier is all that differs from synth, so the refusal in the second case rests on it
    // and not on the state or the name.
    other.identifier = "velmora.other";
    // The committed state is put into the project and the captured one is handed to the refresh.
    // In the first case they differ, so the commit check refuses. In the second they agree, but
    // the prepared source still holds synth, so the plug-in check refuses. In the third both
    // checks pass.
    const struct Case {
        const char* name;
        PluginState committed, captured;
        bool taken;
        std::string error;
    } cases[]{
        {"not committed", synth, preset, false, "The captured plug-in state was not committed to this project."},
        {"another plug-in", other, other, false,
         "The captured plug-in no longer matches the prepared recent MIDI source."},
        {"another preset", preset, preset, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts synth back before the source is captured, since the previous case left its own
        // plug-in in the slot. The committed state goes in after the capture, so source and
        // project differ when the refresh runs.
        ws.edit([&](Song& s) { s.tracks[0].instrument = synth; });
        ws.captureRecentMidiSource(ws.session().document());
        ASSERT_NE(ws.recentMidiSource, nullptr);
        ws.edit([&](Song& s) { s.tracks[0].instrument = c.committed; });
        ws.recentMidiError.clear();
        const bool taken = ws.refreshRecentMidiPluginState("keys", "synth", c.captured);
        if (c.taken) {
            ASSERT_NE(ws.recentMidiSource, nullptr);
            EXPECT_EQ(*ws.recentMidiSource->findPluginSlot("keys", "synth"), c.captured);
            // An accepted capture also moves the source's revision up to the project's, so the
            // source counts as current again.
            EXPECT_EQ(ws.recentMidiSourceRevision, ws.session().revision());
        } else {
            EXPECT_FALSE(taken);
            // A refused capture withdraws the whole source instead of leaving the old plug-in
            // state in it.
            EXPECT_EQ(ws.recentMidiSource, nullptr);
            EXPECT_EQ(ws.recentMidiError, c.error);
        }
    }
}

TEST(RecentMidiSource, PatternPlaybackWithdrawsTheSourceAndTheSongBringsItBack)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    ws.edit([](Song& s) { tests::addMidiClip(s, 0, "c1", 0); });
    ws.ensureAudioEngineReady();
    ASSERT_NE(ws.recentMidiSource, nullptr);
    EXPECT_EQ(ws.recentMidiSourceIdentity, desk.document());
    EXPECT_EQ(*ws.recentMidiSource, ws.session().document());

    // The current selection is copied, changed and handed back whole, so fields not named here
    // keep their values.
    desktop::WorkspaceSelection selection = ws.selection();
    selection.selectedTrackIndex = 0;
    selection.primaryClipId = "c1";
    selection.selectedClipIds = {"c1"};
    ws.select(selection);
    ws.setPatternPlayback(true);
    ws.updateEngine(); // the next capture finds the pattern audition playing
    EXPECT_EQ(ws.recentMidiSource, nullptr);
    ws.setPatternPlayback(false);
    // Leaving pattern playback is not checked alone: the source is expected back after this engine
    // update, and it must equal the song.
    ws.updateEngine();
    ASSERT_NE(ws.recentMidiSource, nullptr);
    EXPECT_EQ(*ws.recentMidiSource, ws.session().document());
}

TEST(RecentMidiWindow, OneWindowAtATimeAndNoneWhileEditingIsRefused)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    {
        const auto hold = desk.holdJob();
        ws.showRecentMidi();
        EXPECT_EQ(ws.recentMidiWindowForChecks(), nullptr);
        // Lets the held job end. The wait after it is needed because a job still running would
        // make the next showRecentMidi open nothing.
        hold->store(true);
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
    }
    ws.showRecentMidi();
    auto* window = ws.recentMidiWindowForChecks();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Keep what I just played");
    EXPECT_EQ(window->getWidth(), 580);
    EXPECT_EQ(window->getHeight(), 400);
    ws.showRecentMidi();
    // The same pointer shows that a second request reuses the open window and does not build
    // another.
    EXPECT_EQ(ws.recentMidiWindowForChecks(), window);

    // A retained performance is offered first when the window opens again.
    ws.retainedRecentMidi = performanceOn(ws.session().document(), desk.document());
    ws.recentMidiPanelForChecks()->cancelControl().triggerClick();
    ASSERT_TRUE(tests::pumpUntil([&] { return ws.recentMidiWindowForChecks() == nullptr; }));
    ws.showRecentMidi();
    ASSERT_NE(ws.recentMidiPanelForChecks(), nullptr);
    EXPECT_EQ(ws.recentMidiPanelForChecks()->sectionChooser().getItemText(0),
              "Retained performance - retry or save separately");
    EXPECT_EQ(ws.recentMidiPanelForChecks()->currentPerformance(), ws.retainedRecentMidi);

    // Keep from the window closes it after the job starts; the song gets its clip.
    ws.recentMidiPanelForChecks()->keepControl().triggerClick();
    // Both conditions are needed. No job is running before the posted click is handled, and the
    // window may be gone while the job still works.
    ASSERT_TRUE(tests::pumpUntil([&] { return ws.recentMidiWindowForChecks() == nullptr && !ws.isJobRunning(); }));
    tests::pumpFor(20);
    EXPECT_EQ(desk.clipsOn(0), 1u);
}

// The whole road: a note played on the selected track while the transport is stopped is
// listed in the window, kept from it on that track, and kept only once.
TEST(RecentMidiWindow, ANotePlayedWhileStoppedIsListedAndKeptOnItsTrack)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    ws.selectTrack(0);
    ws.ensureAudioEngineReady();
    // The source has to exist before the first note arrives, since what is played is tied to the
    // copy the engine holds at that time.
    ASSERT_NE(ws.recentMidiSource, nullptr);
    ASSERT_EQ(ws.recentMidiError, "");
    tests::LiveMidiDriver keys(ws, "keys");
    keys.runTo(0.05);
    // 0x90 is a note-on and 0x80 a note-off on the first MIDI channel. Pitch 60 sounds from 0.1 to
    // 0.6, and the run to 1.0 goes past the release so that the note is complete.
    keys.send(0x90, 60, 100, 0.1);
    keys.send(0x80, 60, 0, 0.6);
    keys.runTo(1.0);
    ws.collectRecentMidi();

    ws.showRecentMidi();
    desktop::RecentMidiPanel* panel = ws.recentMidiPanelForChecks();
    ASSERT_NE(panel, nullptr);
    ASSERT_GT(panel->sectionChooser().getNumItems(), 0);
    EXPECT_TRUE(panel->sectionChooser().getItemText(0).startsWith("Stopped / "))
        << panel->sectionChooser().getItemText(0);
    ASSERT_NE(panel->currentPerformance(), nullptr) << panel->summaryText();
    // The summary puts the bare count before "notes", so a single note reads "1 notes".
    EXPECT_TRUE(panel->summaryText().startsWith("1 notes / ")) << panel->summaryText();
    EXPECT_TRUE(panel->summaryText().contains("Original tracks: Keys")) << panel->summaryText();
    // Keeps its own share of the performance, because the panel goes away with the window and the
    // last step of the test needs it again.
    const auto performance = panel->currentPerformance();
    EXPECT_EQ(ws.retainedRecentMidi, performance);

    panel->keepControl().triggerClick();
    ASSERT_TRUE(tests::pumpUntil([&] { return ws.recentMidiWindowForChecks() == nullptr && !ws.isJobRunning(); }));
    tests::pumpFor(20);
    ASSERT_EQ(desk.clipsOn(0), 1u) << desk.status();
    const Song& song = ws.session().document();
    const MidiPattern* pattern = song.findPattern(song.tracks[0].midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->notes.size(), 1u);
    EXPECT_EQ(pattern->notes[0].pitch, 60);
    EXPECT_EQ(pattern->notes[0].velocity, 100);
    // Half a second at the song's 120 BPM.
    EXPECT_NEAR(static_cast<double>(pattern->notes[0].lengthTicks), 960.0, 30.0);

    ws.applyRecentMidi(performance, false);
    EXPECT_EQ(desk.status(),
              "This recent performance is already in the project. Undo its Keep edit before inserting "
              "it again.");
}

// After a take on the armed track the window preselects what was played before Record,
// and neither its preview nor any section it lists holds a note of the take.
TEST(RecentMidiWindow, AfterATakeTheWindowOffersWhatWasPlayedBeforeItAndNoneOfTheTake)
{
    RecentDesk desk;
    auto& ws = desk.ws();
    ws.selectTrack(0);
    ws.ensureAudioEngineReady();
    ws.toggleTrackInput("keys"); // armed
    ASSERT_TRUE(ws.isTrackInputEnabled("keys"));
    tests::LiveMidiDriver keys(ws, "keys");
    keys.runTo(0.05);
    // Pitch 72 is played before the take, and the take uses 48, 50 and 52. A note that leaks from
    // one into the other is recognised by its pitch alone.
    keys.send(0x90, 72, 100, 0.1);
    keys.send(0x80, 72, 0, 0.4);
    keys.runTo(0.6);
    ws.collectRecentMidi();

    ws.beginSingleMidiTake("keys");
    const int taken[] = {48, 50, 52};
    for (int i = 0; i < 3; ++i) {
        // Notes start every 0.25 and last 0.2, so they do not overlap: 0.7 to 0.9, 0.95 to 1.15
        // and 1.2 to 1.4. All are released before the transport stops.
        keys.send(0x90, taken[i], 100, 0.7 + 0.25 * i);
        keys.send(0x80, taken[i], 0, 0.9 + 0.25 * i);
    }
    keys.runTo(1.8);
    ws.stopTransport();
    keys.runTo(2.0);
    ws.live().collectCapturedMidi();
    ws.stopTransport();
    // The take must have been placed in the song and not held back; otherwise the checks below
    // would say nothing about a finished take. Its three notes are expected in the last pattern of
    // the song.
    ASSERT_FALSE(ws.takeHeld) << desk.status();
    ASSERT_EQ(ws.session().document().patterns.back().notes.size(), 3u) << desk.status();
    ws.collectRecentMidi();

    // Gathers the pitches of all passes in order. Comparing the whole list with a single 72 fails
    // on a missing note, a doubled one and one from the take alike.
    const auto pitchesOf = [](const RetrospectiveMidiRecovery& recovery) {
        std::vector<int> pitches;
        for (const RecoveredMidiPass& pass : recovery.passes)
            for (const Note& note : pass.pass.recorded.notes)
                pitches.push_back(note.pitch);
        return pitches;
    };
    // Asks for 120 seconds, the longest choice the panel offers, to give notes of the take the
    // best chance to show up. The loop would also pass with no matching row; the panel checks
    // below rule that out.
    for (const RetrospectiveMidiSegment& row : ws.live().recentMidiSnapshot())
        if (row.recoverable && row.hasNotes)
            EXPECT_EQ(pitchesOf(ws.live().recoverRecentMidi(row.id, 120.0)), std::vector<int>{72}) << row.status;

    ws.showRecentMidi();
    desktop::RecentMidiPanel* panel = ws.recentMidiPanelForChecks();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->currentPerformance(), nullptr) << panel->summaryText();
    // Reads the selected entry and not the first one, because sections that do not qualify may
    // stand before it in the list.
    EXPECT_TRUE(panel->sectionChooser().getText().startsWith("Stopped / ")) << panel->sectionChooser().getText();
    EXPECT_TRUE(panel->summaryText().startsWith("1 notes / ")) << panel->summaryText();
    EXPECT_EQ(pitchesOf(*panel->currentPerformance()), std::vector<int>{72});
}

} // namespace
} // namespace velmora
