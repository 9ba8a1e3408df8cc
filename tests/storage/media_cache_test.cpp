#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/media_cache.h"
#include "tests/storage/storage_test_support.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

using tests::ScratchFolder;
using tests::testSample;

// Disk assets over files of the test signal, and the worker pause for looking
// at requests before the prefetch worker takes them.
class MediaCache : public ::testing::Test {
protected:
    void TearDown() override { media_detail::setWorkersPaused(false); }

    std::shared_ptr<AudioAsset> diskAsset(const std::string& name, int channels, std::uint64_t frames, int sampleRate)
    {
        const auto path = folder / name;
        tests::writeWholeFile(path, tests::bytesOf(tests::testSignal(frames * static_cast<std::uint64_t>(channels))));
        auto asset = std::make_shared<AudioAsset>();
        asset->channels = channels;
        asset->sampleRate = sampleRate;
        asset->source = openDiskPcmSource(path, channels, true, frames, sampleRate, true);
        return asset;
    }

    static std::uint64_t slot(const AudioAsset& asset, std::uint64_t block)
    {
        return asset.source->impl().requestSlots[block % media_detail::requestSlotCount].load();
    }

    static bool cached(const AudioAsset& asset, std::uint64_t block)
    {
        auto& impl = asset.source->impl();
        const auto* entry = impl.blockTable[block].load();
        return entry != nullptr && (entry->state.load() & 1) != 0 && entry->owner.load() == impl.identityNumber
            && entry->block.load() == block;
    }

    ScratchFolder folder;
};

// Crash tests fork processes that save; a child forked while a worker held a
// media lock would wait for it forever. Children here take the cache and
// registry locks the workers take on every pass.
TEST_F(MediaCache, AForkedChildFindsEveryMediaLockFree)
{
    std::vector<std::shared_ptr<AudioAsset>> assets;
    for (int i = 0; i < 8; ++i)
        assets.push_back(diskAsset("fork" + std::to_string(i), 2, 200000, 48000));
    for (int round = 0; round < 200; ++round) {
        for (const auto& asset : assets)
            audioAssetSample(*asset, static_cast<std::uint64_t>(round) * 997 % 200000, 0); // keep requests coming
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            prefetchPcmBlocks(*assets[0]->source, 0, 1); // the cache lock
            auto extra = diskAsset("fork-child", 1, 16, 8000); // the registry lock
            ::_exit(extra->source ? 0 : 1);
        }
        int status = 0;
        pid_t done = 0;
        tests::waitUntil([&] { return (done = ::waitpid(child, &status, WNOHANG)) != 0; });
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "round " << round << ": the child waited for a media lock";
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
}

TEST_F(MediaCache, AMissReturnsSilenceAtOnceAndTheSampleArrivesAfterTheReadAhead)
{
    media_detail::setWorkersPaused(true);
    auto asset = diskAsset("pcm", 2, 3 * 65536 + 100, 8000);
    const std::uint64_t frame = 2 * 65536 + 1000; // block 2, never prefetched, away from its ends
    const float expected = testSample(frame * 2 + 1);
    ASSERT_NE(expected, 0.0f);

    const auto missesBefore = mediaStatistics().missCount;
    EXPECT_EQ(audioAssetSample(*asset, frame, 1), 0.0f);
    EXPECT_EQ(slot(*asset, 2), 3u); // block + 1, in slot block mod 64
    EXPECT_EQ(asset->source->impl().missCount.load(), 1u);
    EXPECT_EQ(mediaStatistics().missCount, missesBefore + 1);

    media_detail::setWorkersPaused(false);
    EXPECT_TRUE(tests::waitUntil([&] { return audioAssetSample(*asset, frame, 1) == expected; }));
    // The request read about two seconds before the block and past its end as well.
    EXPECT_TRUE(tests::waitUntil([&] { return cached(*asset, 1) && cached(*asset, 3); }));
    EXPECT_EQ(audioAssetSample(*asset, 3 * 65536 + 99, 0), testSample((3 * 65536 + 99) * 2));
}

// With a source registered but nothing read, the prefetch worker sleeps instead of
// passing over the sources every few milliseconds; a miss while it sleeps wakes it.
TEST_F(MediaCache, ThePrefetchWorkerSleepsUntilARequestWakesIt)
{
    auto asset = diskAsset("pcm", 1, 3 * 65536, 8000);
    // Quiet: no pass over three looks 20 ms apart (the open's own wake may still be served).
    std::uint64_t passes = media_detail::prefetchPassCount();
    int quietLooks = 0;
    for (int look = 0; look < 100 && quietLooks < 3; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uint64_t now = media_detail::prefetchPassCount();
        quietLooks = now == passes ? quietLooks + 1 : 0;
        passes = now;
    }
    ASSERT_EQ(quietLooks, 3) << "the prefetch worker kept passing with nothing requested";

    const std::uint64_t frame = 2 * 65536 + 1000;
    const float expected = testSample(frame);
    ASSERT_NE(expected, 0.0f);
    std::thread reader([&] { EXPECT_EQ(audioAssetSample(*asset, frame, 0), 0.0f); });
    reader.join();
    EXPECT_TRUE(tests::waitUntil([&] { return audioAssetSample(*asset, frame, 0) == expected; }));
    EXPECT_GT(media_detail::prefetchPassCount(), passes);
}

TEST_F(MediaCache, OutsideTheSourceReadsAsSilenceWithoutARequest)
{
    media_detail::setWorkersPaused(true);
    auto asset = diskAsset("pcm", 1, 1000, 8000);
    EXPECT_EQ(audioAssetSample(*asset, 1000, 0), 0.0f);
    EXPECT_EQ(audioAssetSample(*asset, 0, 1), 0.0f);
    EXPECT_EQ(slot(*asset, 0), 0u);
    EXPECT_EQ(asset->source->impl().missCount.load(), 0u);
    asset->requestBlockAt(1000); // outside: nothing
    EXPECT_EQ(slot(*asset, 0), 0u);
    asset->requestBlockAt(999);
    EXPECT_EQ(slot(*asset, 0), 1u);
}

TEST_F(MediaCache, ReadsNearTheEndsOfACachedBlockKeepTheReadAheadGoing)
{
    media_detail::setWorkersPaused(true);
    auto asset = diskAsset("pcm", 1, 2 * 65536, 8000);
    asset->prefetch(0, 65536);
    ASSERT_TRUE(cached(*asset, 0));

    struct Case {
        std::uint64_t frame;
        bool posts;
    };
    const Case cases[] = {{0, true}, {255, true}, {256, false}, {65280, false}, {65281, true}, {65535, true}};
    for (const auto& c : cases) {
        asset->source->impl().requestSlots[0].store(0);
        EXPECT_EQ(audioAssetSample(*asset, c.frame, 0), testSample(c.frame)) << c.frame;
        EXPECT_EQ(slot(*asset, 0), c.posts ? 1u : 0u) << c.frame;
    }
    EXPECT_EQ(asset->source->impl().missCount.load(), 0u);
}

TEST_F(MediaCache, ARequestForTheFirstBlockStartsAtFrameZero)
{
    media_detail::setWorkersPaused(true);
    const int rate = 8000; // 4 * rate + 65,536 = 97,536 frames: blocks 0 and 1, not 2
    auto asset = diskAsset("pcm", 1, 4 * 65536, rate);
    media_detail::postBlockRequest(*asset->source, 0);
    prefetchPcmBlocks(*asset->source, -1, 0);
    EXPECT_TRUE(cached(*asset, 0));
    EXPECT_TRUE(cached(*asset, 1));
    EXPECT_FALSE(cached(*asset, 2));
    EXPECT_EQ(slot(*asset, 0), 0u);

    // A request for block 3 starts two seconds before it: block 2 and 3.
    media_detail::postBlockRequest(*asset->source, 3);
    prefetchPcmBlocks(*asset->source, -1, 0);
    EXPECT_TRUE(cached(*asset, 2));
    EXPECT_TRUE(cached(*asset, 3));
}

TEST_F(MediaCache, SixteenBitSourcesAreCachedAsFloats)
{
    media_detail::setWorkersPaused(true);
    const std::vector<std::int16_t> samples{-32768, 32767, 16384, -1};
    tests::writeWholeFile(folder / "s16", tests::bytesOf(samples));
    AudioAsset asset;
    asset.channels = 2;
    asset.source = openDiskPcmSource(folder / "s16", 2, false, 2, 8000, false);
    asset.prefetch(0, 2);
    EXPECT_EQ(audioAssetSample(asset, 0, 0), -1.0f);
    EXPECT_EQ(audioAssetSample(asset, 1, 0), 0.5f);
    EXPECT_EQ(audioAssetSample(asset, 1, 1), -1.0f / 32768.0f);
}

TEST_F(MediaCache, ResidentSamples)
{
    AudioAsset floats;
    floats.channels = 1;
    floats.pcmFloat = {0.5f, -0.25f};
    AudioAsset shorts;
    shorts.channels = 2;
    shorts.pcm16 = {16384, -32768, 1, 2};
    EXPECT_EQ(audioAssetSample(floats, 1, 0), -0.25f);
    EXPECT_EQ(audioAssetSample(floats, 2, 0), 0.0f);
    EXPECT_EQ(audioAssetSample(floats, 0, 1), 0.0f);
    EXPECT_EQ(audioAssetSample(shorts, 0, 1), -1.0f);
    EXPECT_EQ(audioAssetSample(shorts, 0, 0), 0.5f);
}

TEST_F(MediaCache, TheOldestReadyEntryIsEvictedButNeverOneBeingRead)
{
    media_detail::setWorkersPaused(true);
    // One block more than the cache holds; mono 16-bit keeps the file small.
    const std::uint64_t blocks = media_detail::cacheEntryCount + 1;
    const auto path = folder / "long";
    {
        std::vector<std::int16_t> samples(blocks * 65536);
        for (std::uint64_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i / 65536 + 1); // the block number, plus one
        tests::writeWholeFile(path, tests::bytesOf(samples));
    }
    AudioAsset asset;
    asset.channels = 1;
    asset.sampleRate = 8000;
    asset.source = openDiskPcmSource(path, 1, false, blocks * 65536, 8000, false);

    // Fill every entry (other tests in this process may already hold some).
    for (std::uint64_t k = 0; k < media_detail::cacheEntryCount; ++k)
        asset.prefetch(k * 65536, 1);
    for (std::uint64_t k = 0; k < media_detail::cacheEntryCount; ++k)
        ASSERT_TRUE(cached(asset, k)) << k;
    EXPECT_GE(mediaStatistics().mediaBytes, media_detail::cacheEntryCount * 524288u);

    // Block 0 is the oldest; a reader is inside it, so block 1 goes instead.
    auto* oldest = asset.source->impl().blockTable[0].load();
    oldest->state.fetch_add(2);
    asset.prefetch(media_detail::cacheEntryCount * 65536, 1);
    EXPECT_TRUE(cached(asset, media_detail::cacheEntryCount));
    EXPECT_TRUE(cached(asset, 0));
    EXPECT_FALSE(cached(asset, 1));
    oldest->state.fetch_sub(2);
    EXPECT_EQ(audioAssetSample(asset, 5, 0), 1.0f / 32768.0f);
    EXPECT_EQ(audioAssetSample(asset, media_detail::cacheEntryCount * 65536 + 5, 0),
              static_cast<float>(blocks) / 32768.0f);

    asset.prefetch(2 * 65536, 1); // a hit refreshes the use time of block 2
    asset.prefetch(65536, 1); // block 1 again evicts block 0, now the oldest
    EXPECT_FALSE(cached(asset, 0));
    asset.prefetch(0, 1); // block 0 evicts block 3, not the refreshed block 2
    EXPECT_TRUE(cached(asset, 0));
    EXPECT_TRUE(cached(asset, 1));
    EXPECT_TRUE(cached(asset, 2));
    EXPECT_FALSE(cached(asset, 3));
    EXPECT_EQ(audioAssetSample(asset, 65536, 0), 2.0f / 32768.0f);
}

TEST_F(MediaCache, RealtimeReadsNeverSeeAnotherBlockWhileEntriesAreRefilled)
{
    media_detail::setWorkersPaused(true);
    // More blocks than entries, so that prefetching them in turn keeps evicting
    // entries that the reader thread is using.
    const std::uint64_t blocks = media_detail::cacheEntryCount + 16;
    const std::uint64_t frames = blocks * 65536;
    auto expected = [](std::uint64_t frame) {
        return static_cast<std::int16_t>((frame * 2654435761u >> 17) % 32767 + 1);
    };
    {
        std::vector<std::int16_t> samples(frames);
        for (std::uint64_t f = 0; f < frames; ++f)
            samples[f] = expected(f);
        tests::writeWholeFile(folder / "long", tests::bytesOf(samples));
    }
    AudioAsset asset;
    asset.channels = 1;
    asset.source = openDiskPcmSource(folder / "long", 1, false, frames, 8000, false);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> hits{0}, wrong{0};
    std::thread reader([&] {
        std::uint64_t frame = 12345;
        while (!stop.load(std::memory_order_relaxed)) {
            frame = (frame * 6364136223846793005ull + 1442695040888963407ull);
            const std::uint64_t f = (frame >> 20) % frames;
            const float value = audioAssetSample(asset, f, 0);
            if (value == 0.0f)
                continue;
            hits.fetch_add(1, std::memory_order_relaxed);
            if (value != static_cast<float>(expected(f)) / 32768.0f)
                wrong.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int round = 0; round < 2; ++round)
        for (std::uint64_t k = 0; k < blocks; ++k)
            asset.prefetch(k * 65536, 1);
    stop.store(true);
    reader.join();
    EXPECT_GT(hits.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u);
}

TEST_F(MediaCache, PeakOverviewLevels)
{
    media_detail::setWorkersPaused(true);
    struct Case {
        std::uint64_t frames;
        std::uint64_t framesPerPeak;
        std::vector<std::size_t> peaksPerLevel;
    };
    const Case cases[] = {
        {1000, 256, {4, 2, 1}},
        {256, 256, {1}},
        {257, 256, {2, 1}},
        {16384 * 300, 300, {16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1}},
    };
    for (const auto& c : cases) {
        tests::writeWholeFile(folder / "pcm", std::string(c.frames * 2, '\0'));
        auto source = openDiskPcmSource(folder / "pcm", 1, false, c.frames, 8000, false);
        buildPeakOverview(*source);
        ASSERT_EQ(source->impl().overviewState.load(), 2) << c.frames;
        const auto& overview = *source->impl().overview;
        EXPECT_EQ(overview.framesPerPeak, c.framesPerPeak) << c.frames;
        std::vector<std::size_t> sizes;
        for (const auto& level : overview.levels)
            sizes.push_back(level.size());
        EXPECT_EQ(sizes, c.peaksPerLevel) << c.frames;
        const std::uint64_t peaks = c.peaksPerLevel.front();
        EXPECT_EQ(overview.chargedBytes, peaks * 8 + 256);
    }
}

TEST_F(MediaCache, PeaksComeFromTheFittingLevel)
{
    media_detail::setWorkersPaused(true);
    // Stereo, 4,096 frames: level 0 has 16 peaks of 256 frames. Peak run p
    // holds (p + 1) / 32 on the left and -(p + 1) / 64 on the right at one frame.
    const std::uint64_t frames = 4096;
    std::vector<float> samples(frames * 2, 0.0f);
    for (std::uint64_t p = 0; p < 16; ++p) {
        samples[(p * 256 + 100) * 2] = static_cast<float>(p + 1) / 32.0f;
        samples[(p * 256 + 7) * 2 + 1] = -static_cast<float>(p + 1) / 64.0f;
    }
    tests::writeWholeFile(folder / "pcm", tests::bytesOf(samples));
    AudioAsset asset;
    asset.source = openDiskPcmSource(folder / "pcm", 2, true, frames, 8000, false);

    EXPECT_EQ(audioAssetPeak(asset, 0, frames, 0), 0.0f); // no overview yet
    EXPECT_EQ(slot(asset, 0), 1u);
    buildPeakOverview(*asset.source);

    struct Case {
        std::uint64_t first, count;
        std::uint32_t channel;
        float expected;
    };
    const Case cases[] = {
        {0, frames, 0, 16.0f / 32.0f}, // the top level
        {0, frames, 1, 16.0f / 64.0f},
        {0, 511, 0, 2.0f / 32.0f}, // under 2 x 256 frames: level 0, peaks 0 and 1
        {300, 10, 0, 2.0f / 32.0f}, // inside peak 1, whose loud frame lies elsewhere
        {256, 512, 0, 4.0f / 32.0f}, // level 1 (width 512): its peaks 0 and 1, runs 0 to 3
        {4095, 100, 1, 16.0f / 64.0f}, // cut at the end
        {4096, 1, 0, 0.0f}, // outside
        {0, 0, 0, 0.0f},
        {0, frames, 2, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audioAssetPeak(asset, c.first, c.count, c.channel), c.expected)
            << c.first << "+" << c.count << " ch " << c.channel;
}

TEST_F(MediaCache, ResidentPeaksSampleAtMostAboutFiveHundredFrames)
{
    AudioAsset asset;
    asset.channels = 1;
    asset.pcmFloat.assign(10000, 0.0f);
    asset.pcmFloat[0] = -0.75f;
    asset.pcmFloat[39 * 2] = 0.5f; // stride 39 for a count of 10,000: inspected
    asset.pcmFloat[39 * 2 + 1] = 0.9f; // between two inspected frames: not seen
    EXPECT_EQ(audioAssetPeak(asset, 0, 10000, 0), 0.75f);
    EXPECT_EQ(audioAssetPeak(asset, 1, 200, 0), 0.9f); // stride 1 below 512 frames
    EXPECT_EQ(audioAssetPeak(asset, 1, 9999, 0), 0.9f); // frames 1, 40, 79, ...
    EXPECT_EQ(audioAssetPeak(asset, 2, 9998, 0), 0.0f); // frames 2, 41, 80, ...
    EXPECT_EQ(audioAssetPeak(asset, 10000, 5, 0), 0.0f);
}

TEST_F(MediaCache, AnOverviewWaitsWhileTheOverviewBudgetIsFull)
{
    media_detail::setWorkersPaused(true);
    tests::writeWholeFile(folder / "pcm", std::string(2000, '\0'));
    auto source = openDiskPcmSource(folder / "pcm", 1, false, 1000, 8000, false);
    auto& counter = media_detail::overviewByteCounter();
    const std::uint64_t charge = 4 * 8 + 256;

    const std::uint64_t saved = counter.exchange(media_detail::overviewBudgetBytes - charge + 1);
    buildPeakOverview(*source);
    EXPECT_EQ(source->impl().overviewState.load(), 0);
    EXPECT_EQ(counter.load(), media_detail::overviewBudgetBytes - charge + 1);

    counter.store(media_detail::overviewBudgetBytes - charge); // exactly fits
    buildPeakOverview(*source);
    EXPECT_EQ(source->impl().overviewState.load(), 2);
    EXPECT_EQ(counter.load(), media_detail::overviewBudgetBytes);

    // Releasing the source returns its charge.
    source.reset();
    EXPECT_EQ(counter.load(), media_detail::overviewBudgetBytes - charge);
    counter.store(saved);
}

// The overview worker comes back to an overview the full budget put off: freeing
// overview bytes is enough, no new source has to wake it.
TEST_F(MediaCache, TheWorkerBuildsAPutOffOverviewOnceTheBudgetFrees)
{
    // Moved by differences only: the worker charges and takes back at the same time.
    auto& counter = media_detail::overviewByteCounter();
    const std::uint64_t smallCharge = 4 * 8 + 256; // 1,000 frames: 4 peaks of one channel
    const std::uint64_t filler = media_detail::overviewBudgetBytes - smallCharge - counter.load();
    counter.fetch_add(filler);

    // The large source (8 peaks) is registered first, so once the small one's overview
    // is out a pass has tried the large one and put it off.
    auto large = diskAsset("large", 1, 2000, 8000);
    auto small = diskAsset("small", 1, 1000, 8000);
    ASSERT_TRUE(tests::waitUntil([&] { return small->source->impl().overviewState.load() == 2; }));
    EXPECT_EQ(large->source->impl().overviewState.load(), 0);

    small.reset();
    counter.fetch_sub(filler); // other overviews went with their sources
    EXPECT_TRUE(
        tests::waitUntil([&] { return large->source->impl().overviewState.load() == 2; }, std::chrono::seconds(10)));
    EXPECT_GT(audioAssetPeak(*large, 0, 2000, 0), 0.0f);
}

TEST_F(MediaCache, AnOverviewThatCannotBeReadFailsForGood)
{
    media_detail::setWorkersPaused(true);
    tests::writeWholeFile(folder / "pcm", std::string(2000, '\0'));
    auto source = openDiskPcmSource(folder / "pcm", 1, false, 1000, 8000, false);
    std::filesystem::resize_file(folder / "pcm", 10);
    const auto before = media_detail::overviewByteCounter().load();
    EXPECT_THROW(buildPeakOverview(*source), std::runtime_error);
    EXPECT_EQ(source->impl().overviewState.load(), 3);
    EXPECT_EQ(media_detail::overviewByteCounter().load(), before);
    buildPeakOverview(*source); // never retried
    EXPECT_EQ(source->impl().overviewState.load(), 3);
}

// The overview built from bytes handed over in pieces of any size equals one
// computed here from the samples, for both sample formats; the SIMD path and its
// scalar edges (a piece ending inside a sample or a frame) meet in the middle.
TEST_F(MediaCache, AnOverviewBuiltFromHandedOverBytesMatchesTheSamples)
{
    media_detail::setWorkersPaused(true);
    std::mt19937 random(21);
    struct Case {
        int channels;
        bool isFloat;
        std::uint64_t frames;
    };
    for (const Case& c : {Case{2, false, 70000}, Case{1, false, 1000}, Case{1, true, 70001}, Case{2, true, 777}}) {
        const std::uint64_t samples = c.frames * static_cast<std::uint64_t>(c.channels);
        std::vector<float> values(samples);
        std::string bytes;
        if (c.isFloat) {
            std::uniform_real_distribution<float> level(-1.0f, 1.0f);
            for (auto& value : values)
                value = level(random) * level(random); // small values too, and -0 at times
            values[samples / 3] = -1.5f;
            bytes = tests::bytesOf(values);
        } else {
            std::vector<std::int16_t> pcm(samples);
            std::uniform_int_distribution<int> level(-12000, 12000);
            for (auto& sample : pcm)
                sample = static_cast<std::int16_t>(level(random));
            pcm[samples / 2] = -32768; // full scale: 1.0
            pcm[samples - 1] = 32767;
            for (std::uint64_t i = 0; i < samples; ++i)
                values[i] = static_cast<float>(pcm[i]) / 32768.0f;
            bytes = tests::bytesOf(pcm);
        }
        tests::writeWholeFile(folder / "pcm", bytes);
        AudioAsset asset;
        asset.source = openDiskPcmSource(folder / "pcm", c.channels, c.isFloat, c.frames, 8000, false);

        PeakOverviewBuilder builder(*asset.source);
        ASSERT_TRUE(builder.claimed());
        PeakOverviewBuilder second(*asset.source);
        EXPECT_FALSE(second.claimed()); // one builder per source
        for (std::size_t offset = 0, piece = 1; offset < bytes.size(); offset += piece, piece = piece * 7 % 4099 + 1)
            builder.add(bytes.data() + offset, std::min(piece, bytes.size() - offset));
        EXPECT_FALSE(builder.sawNonfinite());
        builder.publish();
        ASSERT_EQ(asset.source->impl().overviewState.load(), 2);

        const std::uint64_t width = asset.source->impl().overview->framesPerPeak;
        for (std::uint32_t channel = 0; channel < static_cast<std::uint32_t>(c.channels); ++channel)
            for (std::uint64_t first : {std::uint64_t{0}, width - 1, 3 * width + 5, c.frames - 1}) {
                if (first >= c.frames)
                    continue;
                // A range of whole level-0 runs is exact.
                const std::uint64_t start = first / width * width;
                const std::uint64_t count = std::min(width, c.frames - start);
                float expected = 0.0f;
                for (std::uint64_t f = start; f < start + count; ++f)
                    expected = std::max(expected, std::fabs(values[f * c.channels + channel]));
                EXPECT_EQ(audioAssetPeak(asset, start, count, channel), expected)
                    << c.frames << " frames, channel " << channel << " at " << start;
            }
        float top = 0.0f;
        for (float value : values)
            top = std::max(top, std::fabs(value));
        float reported = 0.0f;
        for (std::uint32_t channel = 0; channel < static_cast<std::uint32_t>(c.channels); ++channel)
            reported = std::max(reported, audioAssetPeak(asset, 0, c.frames, channel));
        EXPECT_EQ(reported, top);

        // The worker's own build reads the file to the same overview.
        AudioAsset again;
        again.source = openDiskPcmSource(folder / "pcm", c.channels, c.isFloat, c.frames, 8000, false);
        buildPeakOverview(*again.source);
        EXPECT_EQ(again.source->impl().overview->levels, asset.source->impl().overview->levels);
    }
}

TEST_F(MediaCache, AnUnpublishedOverviewGoesBackToTheWorker)
{
    media_detail::setWorkersPaused(true);
    const float values[] = {0.25f, std::numeric_limits<float>::infinity(), 0.5f, 0.0f};
    tests::writeWholeFile(folder / "pcm", std::string(reinterpret_cast<const char*>(values), sizeof values));
    auto source = openDiskPcmSource(folder / "pcm", 1, true, 4, 8000, false);
    const auto before = media_detail::overviewByteCounter().load();
    {
        PeakOverviewBuilder builder(*source);
        ASSERT_TRUE(builder.claimed());
        EXPECT_EQ(source->impl().overviewState.load(), 1);
        builder.add(reinterpret_cast<const char*>(values), sizeof values);
        EXPECT_TRUE(builder.sawNonfinite());
        EXPECT_THROW(builder.publish(), std::logic_error);
    }
    EXPECT_EQ(source->impl().overviewState.load(), 0);
    EXPECT_EQ(media_detail::overviewByteCounter().load(), before);
    // The worker refuses the same samples for good, as it always has.
    EXPECT_THROW(buildPeakOverview(*source), std::runtime_error);
    EXPECT_EQ(source->impl().overviewState.load(), 3);
}

TEST_F(MediaCache, TheOverviewWorkerBuildsOverviewsOfOpenSources)
{
    auto asset = diskAsset("pcm", 1, 1000, 8000);
    EXPECT_TRUE(tests::waitUntil([&] { return asset->source->impl().overviewState.load() == 2; }));
    EXPECT_EQ(audioAssetPeak(*asset, 0, 1000, 0), std::fabs(testSample(0)));
}

} // namespace
} // namespace velmora
