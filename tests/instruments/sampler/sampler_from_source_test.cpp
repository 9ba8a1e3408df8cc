/*
 * Tests makeSamplerFromSource, which turns an audio asset and a root note into sampler settings. A
 * resident asset is kept by pointer and its bytes join the resident total, while a disk-backed one
 * is replaced by a resident copy with explicit bounds. Refused input must raise
 * std::invalid_argument with the exact wording, so any other exception type also fails the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/sampler_validation.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

namespace velmora {
namespace {

// Interleaved values climb from 0 to 0.999 and restart every 1000 samples, so a copy shifted by a
// few samples no longer matches. For 4410 frames in stereo this makes 8820 floats.
std::shared_ptr<AudioAsset> rampAsset(std::size_t frames, int channels)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-ramp";
    asset->name = "Ramp";
    asset->sampleRate = 44100;
    asset->channels = channels;
    asset->pcmFloat.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < asset->pcmFloat.size(); ++i)
        asset->pcmFloat[i] = static_cast<float>(i % 1000) / 1000.0f;
    return asset;
}

TEST(SamplerFromSource, RefusesANullSourceAndABadRootNote)
{
    try {
        makeSamplerFromSource(nullptr, 60);
        FAIL() << "a null source was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "Choose a source sample.");
    }
    try {
        makeSamplerFromSource(rampAsset(100, 1), 128);
        FAIL() << "root note 128 was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "Sampler tuning, gain, pan or root note is invalid.");
    }
}

TEST(SamplerFromSource, AResidentSourceIsKeptAndCountedInSampleMemory)
{
    std::shared_ptr<const AudioAsset> asset = rampAsset(4410, 2);
    // Read once the asset already exists, so the growth checked below has to come from
    // makeSamplerFromSource: 4410 * 2 * 4 = 35280 bytes.
    const auto before = residentAudioTotal();
    const SamplerSettings sampler = makeSamplerFromSource(asset, 33);

    EXPECT_EQ(sampler.source.asset, asset);
    EXPECT_GE(residentAudioTotal(), before + 4410 * 2 * sizeof(float));
    EXPECT_EQ(sampler.type, 0);
    EXPECT_EQ(sampler.source.rootNote, 33);
    EXPECT_EQ(sampler.source.startFrame, 0u);
    EXPECT_EQ(sampler.source.endFrame, 0u);
    EXPECT_FLOAT_EQ(sampler.source.attack, 0.001f);
    EXPECT_FLOAT_EQ(sampler.source.decay, 0.05f);
    EXPECT_FLOAT_EQ(sampler.source.sustain, 1.0f);
    EXPECT_FLOAT_EQ(sampler.source.release, 0.08f);
    EXPECT_FLOAT_EQ(sampler.portamento, 0.08f);
    EXPECT_EQ(sampler.voices, 64);
    EXPECT_TRUE(sampler.pads.empty());
    EXPECT_FALSE(sampler.mono);
    EXPECT_FALSE(sampler.legato);
}

TEST(SamplerFromSource, AFileBackedSourceBecomesAResidentCopyOfItsWindow)
{
    auto resident = rampAsset(3000, 1);
    // Copied before boundAudioAsset runs, because that call moves the samples out to the file.
    const std::vector<float> expected = resident->pcmFloat;
    boundAudioAsset(resident, 0); // forces the samples into a private PCM file
    ASSERT_TRUE(resident->isDiskBacked());

    const SamplerSettings sampler = makeSamplerFromSource(resident, 60);
    const auto& copy = sampler.source.asset;
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isDiskBacked());
    EXPECT_EQ(sampler.source.startFrame, 0u);
    // The copy gets an explicit end of 3000, unlike the resident case, where endFrame stays 0.
    EXPECT_EQ(sampler.source.endFrame, 3000u);
    EXPECT_EQ(sampler.source.loopStart, 0u);
    EXPECT_EQ(sampler.source.loopEnd, 0u);
    EXPECT_EQ(audioAssetFrameCount(*copy), 3000u);
    EXPECT_NO_THROW(validateSampler(sampler));
    if (!copy->pcmFloat.empty())
        EXPECT_EQ(copy->pcmFloat, expected);
}

} // namespace
} // namespace velmora
