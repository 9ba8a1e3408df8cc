// The overview worker leaves a source to the thread that opened it under
// OverviewsBuiltByOpener until that thread makes its PeakOverviewBuilder: an open
// builds the overview from the bytes it hashes, and a worker pass in between would
// read the whole file a second time.

#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/media_cache.h"
#include "tests/storage/storage_test_support.h"

#include <chrono>
#include <thread>

namespace velmora {
namespace {

std::shared_ptr<AudioPCMSource> diskSource(const tests::ScratchFolder& folder, const std::string& name)
{
    constexpr std::uint64_t frames = 4096;
    const auto path = folder / name;
    tests::writeWholeFile(path, tests::bytesOf(tests::testSignal(frames)));
    return openDiskPcmSource(path, 1, true, frames, 48000, true);
}

// Waits (without a time target: the deadline only ends a broken run) for the worker to
// publish the source's overview.
bool overviewBuilt(const AudioPCMSource& source)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (source.impl().overviewState.load() != 2) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(MediaOverviewOpener, TheWorkerPassesAnOpenersSourceByUntilItsBuilderTakesIt)
{
    tests::ScratchFolder folder;
    std::shared_ptr<AudioPCMSource> opened;
    {
        const OverviewsBuiltByOpener opener;
        opened = diskSource(folder, "opened.raw");
    }
    // A source registered afterwards wakes the worker; once its overview is out, a pass
    // over both has run.
    const auto later = diskSource(folder, "later.raw");
    ASSERT_TRUE(overviewBuilt(*later));
    EXPECT_EQ(opened->impl().overviewState.load(), 0);

    // A builder that gives the claim back unpublished hands the overview to the worker.
    {
        const PeakOverviewBuilder unpublished(*opened);
    }
    const auto wake = diskSource(folder, "wake.raw");
    EXPECT_TRUE(overviewBuilt(*opened));
    EXPECT_TRUE(overviewBuilt(*wake));
}

// A hand-back alone brings the worker back to the source, whether the worker's last pass
// found it still left to the opener or already claimed by the opener's builder: no other
// source has to open afterwards.
TEST(MediaOverviewOpener, AHandedBackOverviewIsBuiltWithoutAnotherSourceOpening)
{
    for (const bool passWhileClaimed : {false, true}) {
        SCOPED_TRACE(passWhileClaimed ? "a pass saw the claim" : "a pass saw it left to the opener");
        tests::ScratchFolder folder;
        std::shared_ptr<AudioPCMSource> opened;
        {
            const OverviewsBuiltByOpener opener;
            opened = diskSource(folder, "opened.raw");
        }
        std::shared_ptr<AudioPCMSource> later;
        auto passOver = [&] { // once the later source's overview is out, a pass saw `opened`
            later = diskSource(folder, "later.raw");
            ASSERT_TRUE(overviewBuilt(*later));
        };
        if (!passWhileClaimed)
            passOver();
        {
            const PeakOverviewBuilder unpublished(*opened);
            ASSERT_TRUE(unpublished.claimed());
            if (passWhileClaimed)
                passOver();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (opened->impl().overviewState.load() != 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(opened->impl().overviewState.load(), 2);
    }
}

TEST(MediaOverviewOpener, SourcesOpenedWithoutItAreTheWorkers)
{
    tests::ScratchFolder folder;
    const auto plain = diskSource(folder, "plain.raw");
    EXPECT_TRUE(overviewBuilt(*plain));
}

} // namespace
} // namespace velmora
