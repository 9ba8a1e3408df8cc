#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <juce_events/juce_events.h>

#include "document/document_session.h"
#include "document/freeze/freeze_track.h"
#include "document/freeze/unfreeze_track.h"
#include "engine/freeze/instrument_freeze.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/frozen_pair_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

// One 4/4 bar at 120 BPM: a MIDI track "keys" playing three notes on the fallback
// voices at gain 0.8 and pan 0.3, with a send to return "ret", a volume lane and a
// controller lane, and an audio track "side" whose sidechain send feeds "keys".
Song keysSong()
{
    Song song = tests::oneBarSong();
    RoutingNode ret;
    ret.id = "ret";
    ret.name = "Return";
    ret.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    song.routingNodes.push_back(ret);
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.gain = 0.8f;
    keys.pan = 0.3f;
    for (int k = 0; k < 3; ++k) {
        Note note;
        note.id = "n" + std::to_string(k);
        // A beat is 960 ticks, so the notes start on the first three beats and last half a beat
        // each, at pitches 60, 64 and 68.
        note.startTick = k * 960;
        note.lengthTicks = 480;
        note.pitch = 60 + 4 * k;
        keys.notes.push_back(note);
    }
    Send send;
    send.id = "to-ret";
    send.targetId = "ret";
    send.gain = 0.5f;
    keys.sends.push_back(send);
    Track side = tests::audioTrack("side");
    Send sidechain;
    sidechain.id = "sc";
    sidechain.targetId = "keys";
    sidechain.sidechain = true;
    side.sends.push_back(sidechain);
    song.tracks = {keys, side};
    AutomationLane volume;
    volume.id = "vol";
    volume.targetId = "keys";
    volume.target = static_cast<std::int32_t>(AutomationTarget::Volume);
    volume.points = {AutomationPoint{.tick = 0, .value = 0.8}, AutomationPoint{.tick = 3840, .value = 0.4}};
    // The copy keeps the target track and both points; only the id, the kind of target and the
    // controller number change.
    AutomationLane modulation = volume;
    modulation.id = "mod";
    modulation.target = static_cast<std::int32_t>(AutomationTarget::MidiController);
    modulation.controllerNumber = 1;
    song.automationLanes = {volume, modulation};
    return song;
}

// An interleaved render of zeros, enough for checks that look at channels, rate and length. With
// frames at 0 pcmFloat stays empty, which the freeze refuses just as it refuses a null render.
std::shared_ptr<const AudioAsset> floatRender(int channels, int rate, std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "render";
    asset->channels = channels;
    asset->sampleRate = rate;
    asset->pcmFloat.assign(frames * static_cast<std::uint64_t>(channels), 0.0f);
    return asset;
}

TEST(InstrumentFreeze, RefusesWhatCannotBeFrozen)
{
    const Song song = keysSong();
    const auto validate = [&](Song s, const std::string& id) {
        return refusalOf([&] { validateFreezeSource(s, id); });
    };
    Song empty = song;
    empty.tracks[0].notes.clear();
    Song kit = song;
    kit.tracks[0].sharedKitOwnerId = "drums";
    EXPECT_EQ(validate(song, "gone"), "The freeze source track no longer exists.");
    EXPECT_EQ(validate(song, "side"), "Freeze an instrument track; audio clips are already rendered.");
    EXPECT_EQ(validate(empty, "keys"), "The selected instrument track has no notes to freeze.");
    EXPECT_EQ(validate(kit, "keys"),
              "Shared drum parts use one choke-aware instrument. Bounce the kit or selected "
              "part outputs; keep the editable MIDI tracks.");
    EXPECT_EQ(validate(song, "keys"), "(no refusal)");

    // One bar lasts two seconds, which is 96000 frames at 48 kHz but 88200 at 44.1 kHz, so the
    // shortest accepted render depends on its own rate.
    const std::uint64_t w = 96000;
    const std::string stereo = "Freeze requires a stereo float render of the source instrument.";
    // Copying a render without float samples and filling pcm16 gives a full-length stereo asset
    // that differs from an accepted one in its sample format alone.
    auto pcm16 = std::make_shared<AudioAsset>(*floatRender(2, 48000, 0));
    pcm16->pcm16.assign(w * 2, 0);
    struct Case {
        std::shared_ptr<const AudioAsset> render;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {nullptr, stereo},
        {floatRender(1, 48000, w), stereo},
        {pcm16, stereo},
        {floatRender(2, 48000, 0), stereo}, // no samples at all: not a float render
        {floatRender(2, 4000, w), stereo},
        {floatRender(2, 48000, w - 1), "Frozen audio is shorter than the musical arrangement."},
        {floatRender(2, 44100, 88200), "(no refusal)"},
    };
    for (const Case& c : cases) {
        Song target = song;
        EXPECT_EQ(refusalOf([&] { freezeInstrumentTrack(target, song, "keys", c.render); }), c.expected);
        // A refused freeze must leave the target equal to the song it came from, and an accepted
        // one must change it; one comparison covers both.
        EXPECT_EQ(target == song, c.expected != "(no refusal)");
    }
    Song changed = song;
    // The second argument below is the song that was rendered. Even a gain change on the other
    // track makes the target differ from it, and that is enough to refuse.
    changed.tracks[1].gain = 0.5f;
    EXPECT_EQ(refusalOf([&] { freezeInstrumentTrack(changed, song, "keys", floatRender(2, 48000, w)); }),
              "The project changed while the instrument was freezing. Render it again before applying.");
    Song full = song;
    while (full.tracks.size() < 64)
        full.tracks.push_back(tests::audioTrack("t" + std::to_string(full.tracks.size())));
    // The same song is passed as target and as rendered song, so a difference between them cannot
    // be the reason; 64 tracks leave no place for the audio track.
    EXPECT_EQ(refusalOf([&] { freezeInstrumentTrack(full, full, "keys", floatRender(2, 48000, w)); }),
              "A frozen instrument needs room for its rendered audio track.");
}

TEST(InstrumentFreeze, BuildsThePairAndTheRenderSong)
{
    const Song song = keysSong();
    // The instrument is rendered alone, with neutral gain and pan and without sends or volume
    // lane, because the audio track takes those over and they would otherwise be applied twice.
    // The controller lane stays, since it acts on the instrument itself.
    const Song render = makeFreezeRenderSong(song, "keys");
    ASSERT_EQ(render.tracks.size(), 1u);
    EXPECT_EQ(render.tracks[0].gain, 1.0f);
    EXPECT_EQ(render.tracks[0].pan, 0.0f);
    EXPECT_TRUE(render.tracks[0].sends.empty());
    EXPECT_TRUE(render.routingNodes.empty());
    ASSERT_EQ(render.automationLanes.size(), 1u);
    EXPECT_EQ(render.automationLanes[0].id, "mod");

    Song frozen = song;
    // The 4800 frames beyond the bar are the release tail. The pair records them, while the clip
    // spans just the 96000 frames of the arrangement.
    const std::string pairId = freezeInstrumentTrack(frozen, song, "keys", floatRender(2, 48000, 96000 + 4800));
    ASSERT_EQ(frozen.frozenTracks.size(), 1u);
    const FrozenTrackPair& pair = frozen.frozenTracks[0];
    EXPECT_EQ(pair.id, pairId);
    EXPECT_EQ(pair.id.rfind("freeze-", 0), 0u);
    EXPECT_EQ(pair.releaseTailFrames, 4800u);
    const Track& source = frozen.tracks[0];
    EXPECT_TRUE(source.muted && source.locked && !source.soloed);
    EXPECT_EQ(source.sends, song.tracks[0].sends);
    const Track& audio = frozen.tracks.back();
    EXPECT_EQ(audio.id, pair.audioTrackId);
    EXPECT_EQ(audio.name, "Keys (frozen)");
    EXPECT_EQ(audio.gain, 0.8f);
    ASSERT_EQ(audio.sends.size(), 1u);
    EXPECT_EQ(audio.sends[0].targetId, "ret");
    // The copied send needs an id of its own, since the source track still holds the one called
    // "to-ret".
    EXPECT_EQ(audio.sends[0].id.rfind("frozen-send-", 0), 0u);
    ASSERT_EQ(audio.audioClips.size(), 1u);
    EXPECT_EQ(audio.audioClips[0].frameCount, 96000u);
    // The square root of two undoes the render's centred equal-power pan: that scales each side by
    // cos(pi/4), and 0.7071 * 1.4142 is 1 again before the audio track's own fader and pan apply.
    EXPECT_EQ(audio.audioClips[0].gain, 1.4142135f);
    // The volume lane is cloned onto the audio track; the controller lane stays.
    ASSERT_EQ(frozen.automationLanes.size(), 3u);
    EXPECT_EQ(frozen.automationLanes[2].targetId, audio.id);
    EXPECT_EQ(pair.frozenAutomationLinks, (std::vector<FrozenLink>{{"vol", frozen.automationLanes[2].id}}));
    // The sidechain send of "side" now feeds the audio track.
    EXPECT_EQ(frozen.tracks[1].sends[0].targetId, audio.id);
    // The pair keeps track, send and former target, which is what it takes to point the sidechain
    // back at "keys".
    EXPECT_EQ(pair.frozenSendTargets, (std::vector<FrozenSendTarget>{{"side", "sc", "keys"}}));
}

TEST(InstrumentFreeze, FreezeUnfreezeAndUndoRestoreTheSongAndTheFrozenTrackSoundsTheSame)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    Song song = keysSong();
    song.automationLanes.pop_back(); // the fallback voices ignore controller 1 anyway
    song.tracks[1].sends.clear(); // an inactive detector connection is a warning, which stops renders
    DocumentSession session(song, std::nullopt, false, nullptr, nullptr);
    // Rendered before the freeze, as the reference for the frozen song over the whole bar.
    const RenderedStereoAudio live = renderSongRangeToMemory(song, 48000.0, 0, 96000, 0, true);

    const std::string pairId = freezeInstrumentTrackNow(session, "keys", {});
    EXPECT_EQ(session.undoLabel(), "Freeze Instrument");
    EXPECT_EQ(session.undoCount(), 1u);
    const Song frozen = session.document();
    ASSERT_EQ(frozen.frozenTracks.size(), 1u);
    // 480000 frames are ten seconds of tail at 48 kHz, five times the length of the bar.
    EXPECT_EQ(frozen.frozenTracks[0].releaseTailFrames, 480000u);
    const RenderedStereoAudio played = renderSongRangeToMemory(frozen, 48000.0, 0, 96000, 0, true);
    ASSERT_EQ(played.left.size(), live.left.size());
    float peak = 0.0f;
    for (std::size_t i = 0; i < live.left.size(); ++i) {
        ASSERT_NEAR(played.left[i], live.left[i], 2e-6f) << i;
        ASSERT_NEAR(played.right[i], live.right[i], 2e-6f) << i;
        peak = std::max(peak, std::abs(live.left[i]));
    }
    // Two silent renders would also agree, so the comparison means something only if the reference
    // is audible.
    EXPECT_GT(peak, 0.01f);

    // Unfreezing works on a copy, so the session still holds the frozen song and undo is tested on
    // its own. Both ways must end at a song equal to the first one.
    Song unfrozen = frozen;
    unfreezeTrack(unfrozen, pairId);
    EXPECT_TRUE(unfrozen == song);
    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(session.document() == song);
}

TEST(InstrumentFreeze, ADocumentChangedDuringTheRenderIsNotCommitted)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    const Song song = keysSong();
    DocumentSession session(song, std::nullopt, false, nullptr, nullptr);
    InstrumentFreezeJob job = beginInstrumentFreeze(session, "keys");
    renderInstrumentFreeze(job, {});
    Song moved = session.document();
    moved.tracks[1].gain = 0.5f;
    // This edit lands between render and commit, so the audio no longer belongs to the current
    // document. The commit must throw, keep the edit and add no undo step: the one counted below
    // is the gain change.
    session.commit(moved, session.beginEdit(), "Gain");
    EXPECT_ANY_THROW(commitInstrumentFreeze(session, job));
    EXPECT_TRUE(session.document() == moved);
    EXPECT_EQ(session.undoCount(), 1u);
}

} // namespace
} // namespace velmora
