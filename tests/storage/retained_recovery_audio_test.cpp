/*
 * Opens PCM sources on files in scratch folders, runs an operation on such a folder through
 * runPreservingLiveAudio or requireRetirementOwner, then checks what the sources read and what the
 * temporary folder holds. A source under the affected folder has to end up on a private copy
 * whether the operation succeeds or throws, so samples read before and after are compared.
 * PrivateTemporaryFolder is set up before any source is opened, so that copies land where the test
 * can count them.
 */
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/retained_recovery_audio.h"
#include "tests/support/paused_media_workers.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velmora {
namespace {

using tests::refusalOf;
namespace fs = std::filesystem;

// Each frame is two samples wide here: writePcm stores 6,000 floats, which is 24,000 bytes, and
// openSource declares them as 3,000 frames.
constexpr std::uint64_t frames = 3000;

using tests::PrivateTemporaryFolder;

fs::path writePcm(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // operator<< writes the string by its length, so zero bytes inside the samples reach the file
    // too.
    out << tests::bytesOf(tests::testSignal(frames * 2));
    return file;
}

std::vector<float> readAll(const AudioPCMSource& source)
{
    std::vector<float> samples(frames * 2);
    readPcmFrames(source, 0, frames, samples.data());
    return samples;
}

std::shared_ptr<AudioPCMSource> openSource(const fs::path& file)
{
    return openDiskPcmSource(file, 2, true, frames, 44100, false);
}

TEST(RetainedRecoveryAudio, RefusesAMissingOperationOrOwner)
{
    EXPECT_EQ(refusalOf<std::invalid_argument>([] { runPreservingLiveAudio("/nowhere", {}); }),
              "Storage publication requires an operation.");
    EXPECT_EQ(refusalOf<std::invalid_argument>([] { requireRetirementOwner("/nowhere", nullptr, [] {}, {}); }),
              "Storage retirement requires an owner.");
}

TEST(RetainedRecoveryAudio, WithoutLiveSourcesTheOperationRunsAndNothingIsCopied)
{
    tests::ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch / "tmp");
    // The file exists but no source has it open, so there is nothing to preserve.
    writePcm(scratch / "Package" / "Media" / "take.pcm");
    int runs = 0;
    runPreservingLiveAudio(scratch / "Package", [&runs] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(temporary.retainedCopies().empty());
}

TEST(RetainedRecoveryAudio, LiveSourcesKeepPlayingFromOneSharedCopyAfterTheirFolderMoved)
{
    tests::ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch / "tmp");
    const auto file = writePcm(scratch / "Package" / "Media" / "take.pcm");
    auto first = openSource(file);
    auto second = openSource(file);
    // Same file name in another folder: being affected must depend on the folder, not on the name.
    auto outside = openSource(writePcm(scratch / "Elsewhere" / "take.pcm"));
    const auto expected = readAll(*first);

    runPreservingLiveAudio(scratch / "Package", [&] { fs::rename(scratch / "Package", scratch / "Moved"); });

    const auto copies = temporary.retainedCopies();
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_NE(first->impl().retainedCopy, nullptr);
    EXPECT_EQ(first->impl().retainedCopy, second->impl().retainedCopy);
    EXPECT_EQ(first->impl().retainedCopy->path, copies[0]);
    EXPECT_EQ(outside->impl().retainedCopy, nullptr);
    // The path these sources were opened with is gone after the rename, so equal samples must come
    // from the copy.
    EXPECT_EQ(readAll(*first), expected);
    EXPECT_EQ(readAll(*second), expected);
    EXPECT_EQ(first->path(), file); // a source still reports the file it was opened with

    // A second publication finds them switched already and copies nothing.
    runPreservingLiveAudio(scratch / "Moved", [] {});
    EXPECT_EQ(temporary.retainedCopies().size(), 1u);

    // The copy goes with its last source; the moved file stays.
    first.reset();
    // `second` still shares the copy, so dropping one of its two sources must not remove it.
    EXPECT_EQ(temporary.retainedCopies().size(), 1u);
    second.reset();
    EXPECT_TRUE(temporary.waitUntilNoCopies());
    EXPECT_TRUE(fs::exists(scratch / "Moved" / "Media" / "take.pcm"));
}

TEST(RetainedRecoveryAudio, ARetiredFolderLivesAsLongAsItsLastSource)
{
    tests::ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch / "tmp");
    const auto file = writePcm(scratch / "Retired" / "take.pcm");
    auto source = openSource(file);
    auto owner = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = owner;

    requireRetirementOwner(scratch / "Retired", owner, [] {}, {});
    owner.reset();
    // The test has given up its own reference, so the owner can only be alive because the
    // retirement tied it to the open source.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(source->impl().retainedCopy, nullptr); // nothing affected: only the owner was shared
    const testing::PausedMediaWorkers paused; // a worker may briefly hold the source
    source.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(RetainedRecoveryAudio, RefusalsComeBeforeTheOperation)
{
    tests::ScratchFolder scratch;
    int runs = 0;
    const auto count = [&runs] { ++runs; };
    {
        // The temporary folder inside the folder being renamed.
        PrivateTemporaryFolder temporary(scratch / "Package" / "tmp");
        auto source = openSource(writePcm(scratch / "Package" / "take.pcm"));
        EXPECT_EQ(refusalOf([&] { runPreservingLiveAudio(scratch / "Package", count); }),
                  "Temporary audio storage must be outside the directory being renamed.");
        EXPECT_EQ(source->impl().retainedCopy, nullptr);
    }
    {
        // A file that no longer has its source's size.
        PrivateTemporaryFolder temporary(scratch / "tmp");
        const auto file = writePcm(scratch / "Grown" / "take.pcm");
        auto source = openSource(file);
        // The unnamed stream closes at the end of this statement, so the file has grown from
        // 24,000 to 24,004 bytes before the call looks at it.
        std::ofstream(file, std::ios::binary | std::ios::app) << "more";
        EXPECT_EQ(refusalOf([&] { runPreservingLiveAudio(scratch / "Grown", count); }),
                  "Live recovery audio changed before it could be preserved.");
        EXPECT_TRUE(temporary.retainedCopies().empty());
    }
    // One counter spans both refusals, so an operation run by either of them would show here.
    EXPECT_EQ(runs, 0);
}

TEST(RetainedRecoveryAudio, AFailingOperationKeepsTheSwitchAndReportsItsError)
{
    tests::ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch / "tmp");
    auto source = openSource(writePcm(scratch / "Package" / "take.pcm"));
    const auto expected = readAll(*source);
    // The source is not under this folder, so the operation's error comes through and the source
    // stays on its own file.
    EXPECT_EQ(refusalOf([] { runPreservingLiveAudio("/unused", [] { throw std::runtime_error("rename failed"); }); }),
              "rename failed");
    EXPECT_EQ(source->impl().retainedCopy, nullptr); // nothing of it was affected
    EXPECT_EQ(refusalOf([&] {
                  runPreservingLiveAudio(scratch / "Package", [] { throw std::runtime_error("rename failed"); });
              }),
              "rename failed");
    // The operation threw without renaming anything, yet the source stays on the copy: the switch
    // is not rolled back.
    EXPECT_NE(source->impl().retainedCopy, nullptr);
    EXPECT_EQ(readAll(*source), expected);
}

} // namespace
} // namespace velmora
