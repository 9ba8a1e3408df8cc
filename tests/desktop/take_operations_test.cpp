// Using, auditioning and comping retained takes through the workspace: each is one
// undo step (or none), prepared on the job thread, and the music the clip plays is
// read back from the clip's own audio.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "desktop/takes/comp_draft_editing.h"
#include "desktop/takes/take_grouping.h"
#include "desktop/workspace/project_storage.h"
#include "engine/arrangement/arrangement_engine.h"
#include "platform/sha256.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

constexpr std::int64_t passTicks = 7'680; // two bars at 120 BPM: four seconds
constexpr std::int64_t passFrames = 32'000; // at 8 kHz

Song voiceSong()
{
    Song song;
    song.explicitLengthTicks = 8 * 3'840;
    song.tempos = {TempoPoint{}};
    Track audio;
    audio.id = "audio-1";
    audio.name = "Voice";
    audio.kind = 1;
    song.tracks = {audio};
    return song;
}

// A two-pass loop take on one audio track: input 0.125 in pass 1, 0.5 in pass 2.
std::shared_ptr<const RecordingSessionState> twoPassTake(const Song& song, const std::filesystem::path& folder)
{
    TakePublicationRequest request;
    request.startSong = request.targetSong = std::make_shared<const Song>(song);
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"audio-1"};
    request.captureComplete = true;
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "capture-asset-1";
    asset->name = "Voice capture";
    asset->sampleRate = 8'000;
    asset->channels = 1;
    asset->pcmFloat.assign(static_cast<std::size_t>(passFrames), 0.125f);
    asset->pcmFloat.resize(static_cast<std::size_t>(2 * passFrames), 0.5f);
    // The real digest: saving the retained original proves it.
    std::vector<std::uint8_t> bytes(audioAssetByteCount(*asset));
    readAudioAssetBytes(*asset, 0, bytes.size(), bytes.data());
    Sha256Context digest;
    digest.add(bytes.data(), bytes.size());
    asset->sha256 = digest.finishHex();
    for (int k = 0; k < 2; ++k) {
        RecordedAudioPass pass;
        pass.trackId = "audio-1";
        pass.media = asset;
        pass.passIndex = static_cast<std::uint32_t>(k);
        pass.sourceOffset = k * passFrames;
        pass.length = passFrames;
        pass.startClock = 1'000 + static_cast<std::uint64_t>(k * passFrames);
        pass.endClock = pass.startClock + static_cast<std::uint64_t>(passFrames);
        pass.endTick = passTicks;
        pass.complete = true;
        request.audioPasses.push_back(pass);
    }
    TakeGroupingJoins joins;
    joins.recoveryFolder = folder;
    const CapturedTakeGroups grouped = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
    // The proposed comp is the active one, not yet placed in the song.
    for (RecordingGroup& group : grouped.session->state->groups)
        for (const RecordingComp& comp : grouped.session->state->comps)
            if (comp.groupId == group.id)
                group.activeCompId = comp.id;
    return grouped.session;
}

struct TakeOperationsFixture : ::testing::Test {
    tests::ScratchFolder folder;
    tests::DesktopWorkspace open;
    RecordingGroup group;

    void SetUp() override
    {
        open.show();
        const Song song = voiceSong();
        const auto session = twoPassTake(song, folder.path);
        ASSERT_TRUE(session && session->state && session->state->groups.size() == 1);
        group = session->state->groups[0];
        open.ws().session().open(song, std::nullopt, true, session, nullptr);
        open.ws().refresh();
        tests::pumpFor(20);
    }
    Workspace& ws() { return open.ws(); }
    TakeOperations& ops() { return *ws().takeOperations; }
    const std::string& pass(int k) { return group.passes[static_cast<std::size_t>(k)].id; }
    bool settle() { return tests::pumpUntil([this] { return !ws().isJobRunning(); }, 20'000); }
    std::string status() { return open.status().toStdString(); }
    const RecordingState& state() { return *ws().session().currentRecording()->state; }
    const RecordingComp& activeComp()
    {
        const RecordingGroup& g = state().groups[0];
        for (const RecordingComp& comp : state().comps)
            if (g.activeCompId && comp.id == *g.activeCompId)
                return comp;
        throw std::runtime_error("no active comp");
    }
    // The first channel of the track's only clip, frame by frame.
    std::vector<float> clipAudio()
    {
        const Track& track = ws().session().document().tracks.at(0);
        EXPECT_EQ(track.audioClips.size(), 1u);
        if (track.audioClips.empty() || track.audioClips[0].asset == nullptr)
            return {};
        const AudioClip& clip = track.audioClips[0];
        const AudioAsset& asset = *clip.asset;
        std::vector<float> samples;
        for (std::uint64_t f = 0; f < clip.frameCount; ++f)
            samples.push_back(asset.pcmFloat[(clip.sourceStartFrame + f) * asset.channels]);
        return samples;
    }
};

TEST_F(TakeOperationsFixture, UsingATakeOrAPhraseIsOneUndoStepWithACrossfadeAtTheSeam)
{
    ops().useRecordingTake(group.id, pass(0), 0, 0, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "Take applied to its original track. Alternatives retained; one Undo.");
    EXPECT_EQ(ws().session().undoLabel(), "Use recording take");
    std::vector<float> audio = clipAudio();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(passFrames));
    EXPECT_FLOAT_EQ(audio.front(), 0.125f);
    EXPECT_FLOAT_EQ(audio.back(), 0.125f);
    EXPECT_EQ(ws().selection().primaryClipId, ws().session().document().tracks[0].audioClips[0].id);

    ops().useRecordingTake(group.id, pass(0), 0, 0, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "This take is already active.");

    // Pass 2 over the second half: 0.125 then 0.5, a 5 ms linear crossfade at the seam.
    const std::uint64_t seam = passFrames / 2;
    ws().useRecordingTake(group.id, pass(1), static_cast<std::int64_t>(seam), passFrames, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(ws().session().undoLabel(), "Choose recording phrase");
    const RecordingComp& comp = activeComp();
    ASSERT_EQ(comp.transitions.size(), 1u);
    const std::uint64_t fade = static_cast<std::uint64_t>(std::llround(0.005 * 8'000));
    EXPECT_EQ(comp.transitions[0].lengthFrames, fade);
    EXPECT_EQ(comp.transitions[0].boundary, seam);
    audio = clipAudio();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(passFrames));
    EXPECT_FLOAT_EQ(audio[seam - fade - 10], 0.125f);
    EXPECT_FLOAT_EQ(audio[seam + fade + 10], 0.5f);
    // Inside the crossfade the two passes blend: strictly between, rising.
    std::size_t between = 0;
    for (std::uint64_t f = seam - fade; f < seam + fade; ++f)
        if (audio[f] > 0.126f && audio[f] < 0.499f)
            ++between;
    EXPECT_GE(between, fade / 2);

    // One undo returns the whole pass 1.
    ws().session().undo();
    ws().refresh();
    audio = clipAudio();
    ASSERT_FALSE(audio.empty());
    EXPECT_FLOAT_EQ(audio.back(), 0.125f);
}

TEST_F(TakeOperationsFixture, PreviewPlaysThePassAndStopReturnsToThePriorPlayhead)
{
    ws().ensureAudioEngineReady();
    ArrangementEngine& engine = ws().arrangementEngine();
    ASSERT_TRUE(engine.isLoaded());
    engine.seek(1.25);
    const auto before = ws().session().revision();

    ws().toggleTakePreview(group.id, pass(1));
    EXPECT_TRUE(ws().isTakePreviewPreparing());
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "Previewing the take through its original track. Stop Preview returns to the prior playhead.");
    EXPECT_TRUE(ws().isPreviewingTake(group.id, pass(1)));
    EXPECT_FALSE(ws().isPreviewingTake(group.id, pass(0)));
    EXPECT_EQ(ws().session().revision(), before);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_NEAR(ops().previewEndSeconds() - ops().previewStartSeconds(), 4.0, 1e-9);
    // The workspace's own loop does not take the preview's over.
    ws().syncLoopToEngine();
    EXPECT_TRUE(ws().isTakePreviewActive());

    ws().toggleTakePreview(group.id, pass(1));
    EXPECT_FALSE(ws().isTakePreviewActive());
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.positionSeconds(), 1.25, 1e-6);
    EXPECT_EQ(ws().session().revision(), before);
}

TEST_F(TakeOperationsFixture, ApplyingACompKeepsAProjectHistoryCopyAndRefusesStaleDrafts)
{
    EXPECT_EQ(tests::refusalOf<StaleEdit>([&] { ws().applyRecordingComp(activeComp()); }),
              "Reopen Take Lanes & Comp before applying this draft.");
    ops().setTakeEditorContext(ws().session().beginEdit({}, true));
    const RecordingComp draft =
        assignCompPhrase(state(), activeComp(), 0, passFrames / 2, pass(0), [] { return newTakeEditIdentity(); });
    ws().applyRecordingComp(draft);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "Take comp applied. Undo restores the previous music and take choices.");
    EXPECT_EQ(ws().session().undoLabel(), "Apply take comp");
    const std::vector<float> audio = clipAudio();
    ASSERT_EQ(audio.size(), static_cast<std::size_t>(passFrames));
    EXPECT_FLOAT_EQ(audio.front(), 0.125f);
    EXPECT_FLOAT_EQ(audio.back(), 0.5f);

    bool candidate = false;
    const auto history = recordingWorkspaceDirectory(true) / "Project History";
    for (const auto& entry : std::filesystem::directory_iterator(history)) {
        const std::string name = entry.path().filename().string();
        candidate = candidate || (name.rfind("Comp edit ", 0) == 0 && name.ends_with("-project.vlmp"));
    }
    EXPECT_TRUE(candidate);

    ws().applyRecordingComp(activeComp());
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "The comp is already applied.");

    // A draft made before the document moved on is refused before any work starts.
    ops().setTakeEditorContext(ws().session().beginEdit({}, true));
    ws().session().undo();
    EXPECT_EQ(tests::refusalOf<StaleEdit>([&] { ws().applyRecordingComp(activeComp()); }),
              "The project or its takes changed. Reload project choices before applying the comp.");
}

} // namespace
} // namespace velmora::desktop
