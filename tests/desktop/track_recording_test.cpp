/*
 * Checks recording onto tracks from Record through capture to the published take, with synthetic
 * input in place of an audio device. Rig plays the host that the recording code calls back: it
 * holds the current take, a document session, an engine and a live input, and runs jobs inside the
 * call. Tests start a take, tick the Rig block by block until capture ends, then read the states,
 * status texts, song and undo history. Without a publication folder a captured take is retained in
 * state 5; with one it is saved and, if nothing went wrong, committed to the song.
 */
#include "desktop/takes/take_grouping.h"
#include "desktop/takes/recording/track_recording.h"
#include "engine/live/live_engine_impl.h"
#include "engine/live/recent_midi_recovery.h"
#include "model/song.h"
#include "platform/text/sha256.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::desktop {
namespace {
using tests::refusalOf;

constexpr double rate = 8'000.0; // the self-checks' synthetic device rate
// One bar lasts 4 * 0.5 s = 2 s, hence 2 * 8000 = 16000 frames. Tests measure capture time in this
// unit.
constexpr int barFrames = 16'000; // 4/4 at 120 BPM

// The media storage keeps its private folder inside the temporary folder for the
// life of the process.
const tests::ScratchTemporaryFolder& temporaryFolder()
{
    // Built on the first call and destroyed when the process ends, so the Rigs of all tests share
    // one folder.
    static const tests::ScratchTemporaryFolder folder;
    return folder;
}

Song takeSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    Track voice;
    voice.id = "voice";
    voice.name = "Voice";
    // Kind 1 makes an audio track; keys keeps the default kind and takes MIDI. The locked vault is
    // copied from voice, so the two differ in id, name and lock only.
    voice.kind = 1;
    Track vault = voice;
    vault.id = "vault";
    vault.name = "Vault";
    vault.locked = true;
    song.tracks = {keys, voice, vault};
    // The loop covers 3840 ticks, one bar of the eight, so a loop pass is barFrames long.
    song.loopRange = TimelineLoopRange{0, 3'840};
    return song;
}

// A workspace stand-in: a real document session, a deterministic engine on a
// synthetic two-input interface and a live engine routing the computer keys to "keys". Jobs run
// at once; the audio input of a track is "Synthetic interface" channel 0 when armed.
class Rig : public TrackRecordingHost {
public:
    explicit Rig(Song song = takeSong()) : session(song, std::nullopt, true, nullptr, nullptr)
    {
        temporaryFolder();
        engine.load(song, false, rate);
        engine.setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic interface", "synthetic-1");
        live.beginSyntheticSession();
        live.setMidiInputRouting(&engine, {{"keys", "", 0, true, true}});
        inputs.midiArmed = [this](const Track& t) { return armed.contains(t.id); };
        // With withInterface off, a track reports an empty interface name, which is how the
        // refusal cases imitate a missing device.
        inputs.audioInput = [this](const Track& t) {
            return TrackAudioInput{armed.contains(t.id), withInterface ? "Synthetic interface" : "", 0, -1};
        };
        inputs.setAudioInput = [this](const Track& t, const TrackAudioInput&) { armed.insert(t.id); };
        inputs.armMidi = [this](const Track& t) { armed.insert(t.id); };
        // This is the same session identity that inputMapToken() returns, so the settings and the
        // input map name the same project.
        settings.projectToken = session.identity();
        pump(256);
    }

    DocumentSession& documentSession() override { return session; }
    ArrangementEngine& arrangement() override { return engine; }
    LiveEngine& liveInput() override { return live; }
    // As long as a take exists, even a retained one in state 5, editing is refused.
    bool canEditNow() const override { return current == nullptr; }
    // Work and completion run one after the other inside the call. The state is noted first,
    // because a state such as 6 may already be over when the caller gets control back.
    void runTakeJob(const std::string&, std::function<void()> work, std::function<void()> done) override
    {
        note();
        work();
        done();
    }
    bool jobRunning() const override { return false; }
    // A test sets cancelJob to answer a job's cancel question with yes; requestJobCancel() itself
    // changes nothing here.
    bool jobCancelRequested() const override { return cancelJob; }
    void requestJobCancel() override {}
    void setStatusText(const std::string& text, bool) override
    {
        note();
        status = text;
        statuses.push_back(text);
    }
    void reportError(const std::exception& failure) override { errors.push_back(failure.what()); }
    std::shared_ptr<TrackRecording>& take() override { return current; }
    void setRecordingFlag(bool on) override { recording = on; }
    void refreshWorkspace() override {}
    void prepareForRecording() override {}
    // The track is looked up by id in the current document on each call, since an edit can change
    // the document. An empty selection matches no track and gives null.
    const Track* selectedTrack() const override
    {
        for (const Track& track : session.document().tracks)
            if (track.id == selected)
                return &track;
        return nullptr;
    }
    bool loopButtonOn() const override { return loop; }
    int countInItemId() const override { return countIn; }
    RecordingSettings& recordingSettings() override { return settings; }
    std::uint64_t audioInputGeneration() const override { return 1; }
    std::uint64_t inputMapToken() const override { return session.identity(); }
    TrackInputJoins& trackInputs() override { return inputs; }
    bool exists() const override { return true; }
    // Without a publication folder the take stays retained, as when the recording
    // workspace is unavailable.
    std::filesystem::path recordingFolder() override
    {
        return publishFolder.empty() ? TrackRecordingHost::recordingFolder() : publishFolder;
    }
    void registerRecordingCheckpoint(const RecordingProjectPublication& publication) override
    {
        registered.push_back(publication);
    }
    void setStatusTooltip(const std::string& text) override { tooltip = text; }
    // With refuseCommit set this throws in place of the real commit, so a test can have a finished
    // take refused without editing the document. Otherwise the base class commits as usual.
    bool commitRecordedTake(Song song, std::shared_ptr<RecordingSessionState> state, const EditContext& context,
                            const std::string& label) override
    {
        if (refuseCommit)
            throw StaleEdit("The document changed while this edit was being prepared. Try again.");
        return TrackRecordingHost::commitRecordedTake(std::move(song), std::move(state), context, label);
    }
    // Counts the times the song's loop went back to the engine once no take held it.
    void syncLoopToEngine() override { loopSyncsWithoutTake += current == nullptr ? 1 : 0; }

    // Input A is the Rig's variable level, input B a constant -0.5. The voice track records
    // channel 0, so a captured -0.5 would reveal the wrong channel.
    void pump(int frames) { pumpSyntheticInput(engine, live, frames, hostTime, inputA, -0.5f, liveClockSeconds); }
    // One timer tick: a block of input, then a poll, noting every new state.
    void tick(int frames = 256)
    {
        pump(frames);
        pollTrackRecording(*this);
        note();
    }
    // Repeated states are folded, so the list holds the changes in order. A state is seen only if
    // it is current at a tick, a status text, a job start or a direct call.
    void note()
    {
        if (current != nullptr && (states.empty() || states.back() != current->state))
            states.push_back(current->state);
    }
    // Note on and note off are stamped 50 and 100 ms after the current host time, which is 400 and
    // 800 frames at 8000 Hz. They therefore fall inside the input pumped next, so a test has to
    // tick after calling this.
    void play(int note)
    {
        live.sendSyntheticMidi("", 0x90, note, 100, hostTime + 0.05);
        live.sendSyntheticMidi("", 0x80, note, 0, hostTime + 0.10);
    }
    // Runs until the capture engine lets the take go to state 5 (or away).
    bool settle()
    {
        // True means either that the take is gone, after publication or a cancel, or that it is
        // retained in state 5; callers check current to tell which. Each turn pumps a block and
        // sleeps 1 ms, giving work outside this thread real time to finish. False means the
        // deadline passed.
        const auto end = std::chrono::steady_clock::now() + tests::eventDeadline;
        while (current != nullptr && current->state != 5) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    DocumentSession session;
    ArrangementEngine engine;
    LiveEngine live;
    TrackInputJoins inputs;
    RecordingSettings settings;
    std::shared_ptr<TrackRecording> current;
    std::set<std::string> armed;
    std::string selected;
    bool withInterface = true;
    bool loop = true;
    int countIn = 2;
    bool recording = false;
    std::string status;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    std::vector<std::int32_t> states;
    double hostTime = 0.0;
    float inputA = 0.125f;
    bool cancelJob = false;
    std::filesystem::path publishFolder;
    std::vector<RecordingProjectPublication> registered;
    std::string tooltip;
    int loopSyncsWithoutTake = 0;
    bool refuseCommit = false;
};

TEST(TrackRecording, RefusalsLeaveNoTake)
{
    struct Case {
        const char* name;
        std::vector<std::string> armed;
        std::string selected;
        bool interface;
        std::string refusal;
    };
    const Case cases[] = {
        {"nothing armed or selected", {}, "", true, "Select or arm a track before recording."},
        {"a selected audio track without an interface",
         {},
         "voice",
         false,
         "Choose an interface and mono or stereo input on the audio track before recording."},
        {"an armed audio track without an interface",
         {"voice"},
         "",
         false,
         "Choose an interface and physical input channels for every armed audio track."},
        {"a locked armed track", {"keys", "vault"}, "", true, "Unlock this audio track before enabling its input."},
    };
    // A new Rig for each case keeps one refusal from affecting the next. In the locked case keys
    // is armed as well and could record alone, yet vault makes the whole take fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.armed = {c.armed.begin(), c.armed.end()};
        rig.selected = c.selected;
        rig.withInterface = c.interface;
        EXPECT_EQ(refusalOf<std::exception>([&] { beginTrackRecording(rig); }), c.refusal);
        EXPECT_EQ(rig.current, nullptr);
        EXPECT_FALSE(rig.recording);
    }
}

TEST(TrackRecording, LoopTakeOfAudioAndMidiCapturesEveryPassUntilStop)
{
    Rig rig;
    rig.armed = {"keys", "voice"};
    beginTrackRecording(rig);
    rig.note();
    ASSERT_NE(rig.current, nullptr);
    // This second pointer keeps the take readable even if the Rig lets go of it.
    const std::shared_ptr<TrackRecording> take = rig.current;
    EXPECT_TRUE(rig.recording);
    // Count-in item 2, the Rig's default, means one bar. The take name holds the time of
    // recording, so its length of 23 characters is compared and not its text.
    EXPECT_EQ(take->countInBars, 1);
    EXPECT_EQ(take->takeName.size(), std::string("2026-03-01 14:05:09.007").size());
    EXPECT_EQ(rig.status, "Recording 1 MIDI + 1 audio tracks | loop, up to 256 passes - Stop to finish");

    rig.tick(barFrames); // the count-in
    for (int pass = 0; pass < 2; ++pass) {
        rig.play(60 + pass);
        // Blocks of 1024 do not divide a bar. Pass 0 runs 16 blocks, 16384 frames, and pass 1 runs
        // 14, which makes 30720 together. That is 1280 short of two bars, so the second pass is
        // incomplete when Stop comes.
        for (int done = 0; done < barFrames - (pass == 1 ? 2'048 : 0); done += 1'024)
            rig.tick(1'024);
    }
    cancelRecordingPreparation(rig); // Stop during the second pass
    rig.note();
    ASSERT_TRUE(rig.settle());
    // Publication starts at once (6) and, without a recording folder, leaves the take retained (5).
    EXPECT_EQ(rig.states, (std::vector<std::int32_t>{0, 1, 2, 3, 6, 5}));
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(take->failureText.empty());

    ASSERT_EQ(take->audioPasses.size(), 2u);
    for (float sample : passMidpointSamples(take->audioPasses))
        EXPECT_FLOAT_EQ(sample, 0.125f); // input A, pass by pass
    EXPECT_TRUE(take->audioPasses[0].complete);
    EXPECT_FALSE(take->audioPasses[1].complete);
    ASSERT_EQ(take->midiTakes.size(), 2u);

    // The capture groups as publication will group it.
    tests::ScratchFolder recovery;
    TakePublicationRequest request;
    // Start and target are the same song, so no change since Record gets in the way and the
    // grouping alone is tested.
    request.startSong = request.targetSong = take->startContext->base;
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"voice"};
    request.midiDestinations = take->midiDestinations;
    request.audioPasses = take->audioPasses;
    request.midiTakes = take->midiTakes;
    request.captureComplete = true;
    TakeGroupingJoins joins;
    joins.recoveryFolder = recovery.path;
    // Puts the recorded notes straight on the track at the given index. The checks below look at
    // groups and passes, so no clip or pattern has to be made.
    joins.placeMidiTake = [](Song& song, Track track, const RecordedMidi& recorded, std::int64_t, std::size_t i) {
        track.notes = recorded.notes;
        song.tracks[i] = track;
    };
    const CapturedTakeGroups groups = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
    // There is one group per destination track, with a pass for each time round the loop; the pass
    // cut off by Stop is marked partial. Both audio passes refer to a single source.
    ASSERT_EQ(groups.session->state->groups.size(), 2u);
    for (const RecordingGroup& group : groups.session->state->groups) {
        ASSERT_EQ(group.passes.size(), 2u);
        EXPECT_EQ(group.passes[0].name, "Take 1");
        EXPECT_EQ(group.passes[1].name, "Take 2 (partial)");
    }
    EXPECT_EQ(groups.session->state->audioSources.size(), 1u);
}

TEST(TrackRecording, ASingleTakeNearTheSongEndAnnouncesWhereItStops)
{
    struct Case {
        const char* name;
        double playheadSeconds; // a bar is two seconds
        std::string preparing;
    };
    // Eight bars of 2 s end at 16 s, the start of bar 9. From 0 s exactly eight bars remain and
    // the plain text is shown; from 2 s only seven remain, so the text names the stop.
    const Case cases[] = {
        {"exactly eight bars before the end", 0.0, "Preparing all armed recording tracks..."},
        {"less than eight bars before the end", 2.0,
         "Preparing recording. It stops at the song end (bar 9); press +8 bars first for a longer take."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.armed = {"keys"};
        rig.loop = false;
        rig.countIn = 1;
        rig.engine.seek(c.playheadSeconds);
        beginTrackRecording(rig);
        ASSERT_NE(rig.current, nullptr);
        EXPECT_TRUE(rig.current->bounds.stopAtRangeEnd); // MIDI only, neither punched nor looped
        ASSERT_EQ(rig.statuses.size(), 2u);
        EXPECT_EQ(rig.statuses[0], c.preparing);
        EXPECT_EQ(rig.statuses[1],
                  "Recording 1 MIDI + 0 audio tracks | single take, stops at bar 9 (song end) - Stop "
                  "to finish");
        // No input has been pumped since Record, so the take may disappear or be retained;
        // settle() accepts both.
        cancelRecordingPreparation(rig);
        EXPECT_TRUE(rig.settle() || rig.current == nullptr);
    }
}

TEST(TrackRecording, AFailedAudioCaptureKeepsItsMidiForRecoveryWithTheReason)
{
    Rig rig;
    rig.armed = {"keys", "voice"};
    rig.countIn = 1;
    beginTrackRecording(rig);
    ASSERT_NE(rig.current, nullptr);
    const std::shared_ptr<TrackRecording> take = rig.current;
    // With count-in item 1 the note is played straight away. It ends by frame 800, well inside the
    // 8 blocks (8192 frames) pumped before the failure, so the MIDI side has something to keep.
    rig.play(60);
    for (int done = 0; done < barFrames / 2; done += 1'024)
        rig.tick(1'024);
    // A broken input sample fails the audio capture.
    pumpSyntheticInput(rig.engine, rig.live, 256, rig.hostTime, std::nanf(""), 0.0f, liveClockSeconds);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(take->state, 5);
    EXPECT_NE(take->failureText.find(" Incomplete audio is unavailable for recovery and was not added to the project."),
              std::string::npos)
        << take->failureText;
    // The audio is dropped as a whole, including the good half bar before the failure, while the
    // MIDI take survives.
    EXPECT_TRUE(take->audioPasses.empty());
    EXPECT_EQ(take->midiTakes.size(), 1u);
    EXPECT_NE(std::find(rig.statuses.begin(), rig.statuses.end(),
                        take->failureText + " Saving the retained originals for recovery..."),
              rig.statuses.end());
    EXPECT_EQ(rig.current, take); // retained
}

TEST(TrackRecording, RecordDuringTheCountInCancelsAndLeavesNoTake)
{
    Rig rig;
    rig.armed = {"keys", "voice"};
    beginTrackRecording(rig);
    ASSERT_NE(rig.current, nullptr);
    ASSERT_EQ(rig.current->state, 2);
    // This is half of the one-bar count-in, so the second Record comes before anything is
    // captured. It then cancels the take instead of starting another.
    rig.tick(barFrames / 2);
    beginTrackRecording(rig); // Record again
    EXPECT_EQ(rig.status, "Cancelling count-in; waiting for input cleanup...");
    const auto end = std::chrono::steady_clock::now() + tests::eventDeadline;
    // settle() would also stop at state 5. Here the take has to disappear, so the loop waits for
    // null.
    while (rig.current != nullptr && std::chrono::steady_clock::now() < end)
        rig.tick();
    EXPECT_EQ(rig.current, nullptr);
    EXPECT_FALSE(rig.recording);
    EXPECT_EQ(rig.status, "Recording cancelled before capture.");
    EXPECT_GE(rig.loopSyncsWithoutTake, 1); // the take's pass loop gives way to the song's
}

// A take applies the track inputs with device changes and the armed tracks routed, so an
// armed track that is not monitored gets its channels opened on the device.
TEST(TrackRecording, ATakeOpensTheArmedInputsOnTheDevice)
{
    Rig rig;
    std::vector<std::pair<bool, bool>> applied; // (device changes, armed tracks routed)
    // Set before Record so that the first call is caught. Only that first call is compared below;
    // later ones, made while the take ends, are left open.
    rig.inputs.applyTrackInputs = [&](bool device, bool armed) { applied.emplace_back(device, armed); };
    rig.armed = {"voice"};
    beginTrackRecording(rig);
    ASSERT_NE(rig.current, nullptr);
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.front(), std::make_pair(true, true));

    beginTrackRecording(rig); // Record again cancels the count-in
    const auto end = std::chrono::steady_clock::now() + tests::eventDeadline;
    while (rig.current != nullptr && std::chrono::steady_clock::now() < end)
        rig.tick();
    EXPECT_EQ(rig.current, nullptr);
}

TEST(TrackRecording, ATakeWithNothingCapturedEndsWithItsSentenceAndTheSongUnchanged)
{
    Rig rig;
    rig.armed = {"keys"};
    rig.countIn = 1;
    // With a limit of one pass the loop take ends by itself, without Stop. No note is played and
    // no audio track is armed, so it ends with nothing captured.
    rig.settings.passLimit = 1;
    const Song before = rig.session.document();
    beginTrackRecording(rig);
    ASSERT_NE(rig.current, nullptr);
    const auto end = std::chrono::steady_clock::now() + tests::eventDeadline;
    while (rig.current != nullptr && std::chrono::steady_clock::now() < end)
        rig.tick(1'024);
    EXPECT_EQ(rig.current, nullptr);
    EXPECT_EQ(rig.status, "The take contained no recordable events or audio frames.");
    EXPECT_EQ(rig.session.document(), before);
}

// --- Publication ---------------------------------------------------------------------
std::vector<std::string> historyEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // With an error code a missing folder gives an empty list here instead of an exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Project History", ignored))
        if (entry.path().filename().string().front() != '.') // the store's private work folders
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified. Sorted, "Original recorded takes" comes before "Recorded
    // take edit", which lets the tests address them as entries 0 and 1.
    std::sort(names.begin(), names.end());
    return names;
}

// The digests of every file inside a saved package.
std::set<std::string> fileDigests(const std::filesystem::path& package)
{
    std::set<std::string> digests;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package))
        if (entry.is_regular_file()) {
            // Binary mode reads the bytes exactly as stored; any line-end conversion would change
            // the digest.
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            digests.insert(sha256Hex(bytes));
        }
    return digests;
}

const AudioClip* onlyClip(const Song& song, const std::string& trackId)
{
    // Null stands for a missing track as well as for a track with no clip or several. The pointer
    // leads into the given song and is valid only as long as that song's clips stay in place.
    const Track* track = song.findTrack(trackId);
    return track != nullptr && track->audioClips.size() == 1 ? &track->audioClips[0] : nullptr;
}

// Records a loop take of "keys" and "voice": input A 0.125 in the first pass, 0.5 in
// the second, then Stop a quarter into the third.
void recordTwoPasses(Rig& rig)
{
    rig.armed = {"keys", "voice"};
    beginTrackRecording(rig);
    rig.note();
    // A failed assertion returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their own test too.
    ASSERT_NE(rig.current, nullptr);
    rig.tick(barFrames); // the count-in
    const float inputs[] = {0.125f, 0.5f};
    for (int pass = 0; pass < 2; ++pass) {
        rig.inputA = inputs[pass];
        rig.play(60 + pass);
        // Sixteen blocks of 1000 frames fill a bar exactly, so inputA changes on the pass
        // boundary. Blocks of 1024 would carry the first level 384 frames into the second pass.
        for (int done = 0; done < barFrames; done += 1'000)
            rig.tick(1'000);
    }
    // Four blocks, 4000 frames, begin a third pass that stays partial and holds no note. The
    // second pass is therefore the latest one complete on both tracks.
    for (int done = 0; done < barFrames / 4; done += 1'000)
        rig.tick(1'000);
    cancelRecordingPreparation(rig); // Stop
    rig.note();
    ASSERT_TRUE(rig.settle());
}

TEST(TakePublication, AFinishedTakeIsOneUndoStepWithTheLatestCommonPassAudible)
{
    tests::ScratchFolder folder;
    Rig rig;
    rig.publishFolder = folder.path;
    const Song before = rig.session.document();
    ASSERT_NO_FATAL_FAILURE(recordTwoPasses(rig));

    // The Rig runs jobs inside the call, so by the time settle() returns the take has been saved,
    // committed and released.
    EXPECT_EQ(rig.current, nullptr);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.status.rfind("Latest common take added. All originals retained; one Undo.", 0), 0u) << rig.status;
    EXPECT_EQ(rig.session.undoCount(), 1u);
    EXPECT_EQ(rig.session.undoLabel(), "Record linked takes");

    const Song& song = rig.session.document();
    const AudioClip* clip = onlyClip(song, "voice");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "Latest complete take");
    // The second pass is audible: its middle frame reads input A of that pass.
    EXPECT_EQ(clipPairMidpointSamples(*clip, *clip)[0], 0.5f);
    const Track* keys = song.findTrack("keys");
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->midiClips.size(), 1u);
    EXPECT_EQ(keys->midiClips[0].id, "comp-clip-1");
    const MidiPattern* pattern = song.findPattern(keys->midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->id, "comp-pattern-1");
    ASSERT_EQ(pattern->notes.size(), 1u);
    EXPECT_EQ(pattern->notes[0].pitch, 61); // the note of the second pass

    const RecordingSessionStatePointer recording = rig.session.currentRecording();
    ASSERT_NE(recording, nullptr);
    ASSERT_TRUE(recording->state.has_value());
    ASSERT_EQ(recording->state->groups.size(), 2u);
    for (const RecordingGroup& group : recording->state->groups) {
        EXPECT_EQ(group.name.rfind("Recording ", 0), 0u);
        EXPECT_TRUE(group.activeCompId.has_value());
    }

    // Two packages are saved, the untouched originals and the project with the take in it. Only
    // the second is registered as a recording checkpoint.
    const std::vector<std::string> history = historyEntries(folder.path);
    ASSERT_EQ(history.size(), 2u) << ::testing::PrintToString(history);
    EXPECT_EQ(history[0].rfind("Original recorded takes ", 0), 0u);
    EXPECT_EQ(history[1].rfind("Recorded take edit ", 0), 0u);
    ASSERT_EQ(rig.registered.size(), 1u);
    EXPECT_EQ(rig.registered[0].path.filename().string(), history[1]);
    EXPECT_TRUE(rig.registered[0].confirmed);
    // Both saved projects hold the recorded PCM, file for file as their digests say.
    ASSERT_FALSE(recording->state->audioSources.empty());
    for (const std::string& name : history) {
        const std::set<std::string> digests = fileDigests(folder.path / "Project History" / name);
        for (const RecordingAudioSource& source : recording->state->audioSources)
            EXPECT_TRUE(digests.contains(source.sha256)) << name << " lacks " << source.sha256;
    }

    // A single undo removes the audio clip, the MIDI clip and its pattern together and brings back
    // the song from before Record.
    ASSERT_TRUE(rig.session.undo());
    EXPECT_EQ(rig.session.document(), before);
}

// Keep what I just played offers none of what Record captured, pass after pass of a
// loop take with audio and a count-in; a note played before Record is still offered.
TEST(TakePublication, KeepWhatIJustPlayedOffersNoneOfTheTakesNotes)
{
    tests::ScratchFolder folder;
    Rig rig;
    rig.publishFolder = folder.path;
    rig.live.attachRetrospectiveSource(rig.session.document(), rig.session.identity(), nullptr);
    rig.play(48);
    // 2048 frames run past the note's end at frame 800, so note 48 is complete before Record
    // begins.
    rig.tick(2'048);
    ASSERT_NO_FATAL_FAILURE(recordTwoPasses(rig)); // notes 60 and 61
    ASSERT_EQ(rig.session.undoLabel(), "Record linked takes");

    // A multiset also catches a note that is offered twice, which a plain set would hide.
    std::multiset<int> offered;
    for (const RetrospectiveMidiSegment& row : rig.live.recentMidiSnapshot())
        if (row.recoverable && row.hasNotes)
            for (const RecoveredMidiPass& pass : rig.live.recoverRecentMidi(row.id, 120.0).passes)
                for (const Note& note : pass.pass.recorded.notes)
                    offered.insert(note.pitch);
    EXPECT_EQ(offered, (std::multiset<int>{48}));
    // Asking with id 0 instead of a listed row must lead to the same note: one pass holding 48,
    // not the take's 61, although that was played later.
    const RetrospectiveMidiRecovery latest = rig.live.recoverRecentMidi(0, 120.0);
    ASSERT_EQ(latest.passes.size(), 1u);
    ASSERT_EQ(latest.passes[0].pass.recorded.notes.size(), 1u);
    EXPECT_EQ(latest.passes[0].pass.recorded.notes[0].pitch, 48);
}

TEST(TakePublication, AFailedOrCancelledPublicationKeepsTheTakeRetained)
{
    {
        SCOPED_TRACE("a capture failure saves the originals for recovery only");
        tests::ScratchFolder folder;
        Rig rig;
        rig.publishFolder = folder.path;
        rig.armed = {"keys", "voice"};
        rig.countIn = 1;
        const Song before = rig.session.document();
        beginTrackRecording(rig);
        ASSERT_NE(rig.current, nullptr);
        rig.play(60);
        for (int done = 0; done < barFrames / 2; done += 1'024)
            rig.tick(1'024);
        pumpSyntheticInput(rig.engine, rig.live, 256, rig.hostTime, std::nanf(""), 0.0f, liveClockSeconds);
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(rig.current, nullptr);
        const std::vector<std::string> history = historyEntries(folder.path);
        // Only the originals are saved. There is no "Recorded take edit" package, and the song and
        // its undo history stay as they were.
        ASSERT_EQ(history.size(), 1u) << ::testing::PrintToString(history);
        EXPECT_EQ(history[0].rfind("Original recorded takes ", 0), 0u);
        EXPECT_EQ(rig.status, "Recording recovery saved: " + (folder.path / "Project History" / history[0]).string());
        EXPECT_NE(rig.tooltip.find("Captured originals were saved for recovery."), std::string::npos);
        EXPECT_EQ(rig.session.document(), before);
        EXPECT_EQ(rig.session.undoCount(), 0u);
        EXPECT_GE(rig.loopSyncsWithoutTake, 1);
    }
    {
        SCOPED_TRACE("a cancel returns to state 5 and Finish take publishes");
        tests::ScratchFolder folder;
        Rig rig;
        rig.publishFolder = folder.path;
        // The flag is set before recording but stops publication, not capture: the take still ends
        // up with three audio passes, two full and one partial.
        rig.cancelJob = true;
        ASSERT_NO_FATAL_FAILURE(recordTwoPasses(rig));
        ASSERT_NE(rig.current, nullptr);
        EXPECT_EQ(rig.current->state, 5);
        EXPECT_NE(rig.status.find(" Captured originals remain retained. Press Finish take to retry"), std::string::npos)
            << rig.status;
        EXPECT_EQ(rig.session.undoCount(), 0u);
        EXPECT_EQ(rig.current->audioPasses.size(), 3u);

        rig.cancelJob = false;
        // The call that stops a running capture also retries publication once the take is in state
        // 5. The jobs run inside it, so no settle() is needed before the checks.
        cancelRecordingPreparation(rig); // Finish take
        EXPECT_EQ(rig.current, nullptr);
        EXPECT_EQ(rig.session.undoLabel(), "Record linked takes");
    }
    {
        SCOPED_TRACE("a project changed after capture is saved for recovery, the song untouched");
        tests::ScratchFolder folder;
        Rig rig;
        rig.publishFolder = folder.path;
        rig.cancelJob = true;
        ASSERT_NO_FATAL_FAILURE(recordTwoPasses(rig));
        ASSERT_NE(rig.current, nullptr);
        // The edit goes straight to the session, past canEditNow(), which is false while the take
        // is retained.
        const EditContext context = rig.session.beginEdit();
        Song edited = rig.session.document();
        edited.masterGain = 0.5f;
        ASSERT_TRUE(rig.session.commit(edited, context, "Master gain"));
        rig.cancelJob = false;
        cancelRecordingPreparation(rig); // Finish take
        EXPECT_EQ(rig.current, nullptr);
        EXPECT_EQ(rig.status.rfind("Recording recovery saved: ", 0), 0u) << rig.status;
        EXPECT_NE(rig.tooltip.find("Recording stopped: The project changed after capture. The original take must be "
                                   "recovered separately."),
                  std::string::npos)
            << rig.tooltip;
        EXPECT_EQ(rig.session.document(), edited);
        // "Master gain" still on top of the history shows that the recovery added no undo step of
        // its own.
        EXPECT_EQ(rig.session.undoLabel(), "Master gain");
    }
    {
        SCOPED_TRACE("a refused commit is the commit's own error and keeps the finished take");
        tests::ScratchFolder folder;
        Rig rig;
        rig.publishFolder = folder.path;
        rig.cancelJob = true;
        ASSERT_NO_FATAL_FAILURE(recordTwoPasses(rig));
        ASSERT_NE(rig.current, nullptr);
        const std::string before = rig.status;
        rig.cancelJob = false;
        rig.refuseCommit = true;
        // The commit's exception passes through cancelRecordingPreparation() to its caller. The
        // take must go back to state 5 with its captured material, or the second attempt below
        // would have nothing to publish.
        EXPECT_EQ(refusalOf([&] { cancelRecordingPreparation(rig); }), // Finish take
                  "The document changed while this edit was being prepared. Try again.");
        ASSERT_NE(rig.current, nullptr);
        EXPECT_EQ(rig.current->state, 5);
        EXPECT_EQ(rig.status, before); // the error reports it, not a retry sentence
        EXPECT_EQ(rig.session.undoCount(), 0u);
        rig.refuseCommit = false;
        cancelRecordingPreparation(rig); // Finish take again
        EXPECT_EQ(rig.current, nullptr);
        EXPECT_EQ(rig.session.undoLabel(), "Record linked takes");
    }
}

} // namespace
} // namespace velmora::desktop
