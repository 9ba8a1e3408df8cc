// A tempo edit through the document session: the edit renders the stale
// tempo-following clip before commit, and undo brings the earlier render back
// with nothing left to render.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "document/document_session.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora {
namespace {

// Two seconds of a 440 Hz tone at 48 kHz, four beats at 120 BPM.
std::shared_ptr<const AudioAsset> tone()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-tone";
    asset->name = "Tone";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcm16.resize(96000);
    for (std::size_t i = 0; i < asset->pcm16.size(); ++i)
        asset->pcm16[i] = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
    return asset;
}

bool commitTempo(DocumentSession& session, double bpm)
{
    const EditContext context = session.beginEdit();
    Song copy = session.document();
    copy.tempos = {TempoPoint{.tick = 0, .bpm = bpm}};
    refreshTempoAudioClips(copy, {});
    return session.commit(std::move(copy), context, "Tempo");
}

TEST(TempoFollowRefresh, UndoBringsTheEarlierRenderBack)
{
    Song song = tests::audioSong(8);
    song.tempos = {TempoPoint{.tick = 0, .bpm = 120.0}};
    AudioClip clip = tests::audioClip("clip-a", tone(), 0, 96000);
    clip.tempoFollow = tests::followState(clip.asset, 3840);
    song.tracks[1].audioClips.push_back(clip);
    refreshTempoAudioClips(song, {});
    DocumentSession session(std::move(song), std::nullopt, false, nullptr, nullptr);

    ASSERT_TRUE(commitTempo(session, 90.0));
    const AudioClip slow = session.document().tracks[1].audioClips[0];
    EXPECT_EQ(slow.frameCount, 128000u);
    ASSERT_TRUE(commitTempo(session, 100.0));
    EXPECT_EQ(session.document().tracks[1].audioClips[0].frameCount, 115200u);

    ASSERT_TRUE(session.undo());
    // The 90 BPM render is back and current: a refresh asks nothing and changes nothing.
    Song current = session.document();
    EXPECT_EQ(current.tracks[1].audioClips[0].asset, slow.asset);
    bool asked = false;
    refreshTempoAudioClips(current, [&] {
        asked = true;
        return false;
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(current, session.document());
}

} // namespace
} // namespace velmora
