/*
 * Exercises the streaming of a source file into a digest, with an optional copy and float check,
 * and the helpers that write metadata, create folders, check space and make staging folders. The
 * stage callback in the options is the main tool: tests either record the reported stages or use
 * the callback to alter the source at a chosen moment of the read. Refusals are compared by their
 * full message, so rewording one in the storage code fails these tests.
 */
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_store/state/recording_state_error.h"
#include "platform/text/sha256.h"
#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <system_error>

namespace velmora {
namespace {
using tests::refusalOf;
using tests::ScratchFolder;

// Records the reported stages twice: counts answers how often, order answers in which sequence.
// Reading a stage that was never reported through counts[] yields 0, which the tests rely on for
// empty files and early refusals.
struct StageLog {
    std::map<std::string, int> counts;
    std::vector<std::string> order;
    RecordingStorageOptions options()
    {
        RecordingStorageOptions options;
        // The callback captures this, so the log must outlive the options it hands out and must
        // stay where it is while they are in use.
        options.stage = [this](std::string_view stage) {
            ++counts[std::string(stage)];
            order.emplace_back(stage);
        };
        return options;
    }
};

TEST(RecordingFileStream, ReadsOnceInBlocksCopiesAndReportsStages)
{
    ScratchFolder scratch;
    struct Case {
        std::uint64_t size;
        int blocks;
    };
    // Blocks are 1,048,576 bytes. A file of exactly that size reports one block with no empty one
    // after it, 2,097,153 is two full blocks plus one byte and so reports three, and an empty file
    // reports none.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1'048'576, 1}, Case{2'097'153, 3}}) {
        const auto source = scratch / ("source-" + std::to_string(c.size));
        const auto copy = scratch / ("copy-" + std::to_string(c.size));
        // Samples are two bytes wide, so an odd size needs one byte more: 2,097,153 / 2 gives
        // 1,048,576 samples or 2,097,152 bytes, and the 'x' completes it.
        const auto bytes = fixtures::pcm16Bytes(c.size / 2, 7) + std::string(c.size % 2, 'x');
        fixtures::writeBytes(source, bytes);

        StageLog log;
        std::string collected;
        // The limit equals the file size, which shows that the bound is inclusive.
        const auto digest = streamRecordingFile(source, c.size, log.options(), copy, false, &collected);
        EXPECT_EQ(digest, sha256Hex(bytes));
        EXPECT_EQ(collected, bytes);
        EXPECT_EQ(fixtures::readBytes(copy), bytes);
        EXPECT_EQ(log.counts["before-source-open"], 1);
        EXPECT_EQ(log.counts["read-block"], c.blocks) << c.size;
        EXPECT_EQ(log.counts["write-block"], c.blocks) << c.size;
        EXPECT_EQ(log.counts["before-file-flush"], 1);
        EXPECT_EQ(log.order.front(), "before-source-open");
        EXPECT_EQ(log.order.back(), "before-file-flush");
    }
    EXPECT_EQ(recordingFileDigest(scratch / "source-0", 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(RecordingFileStream, RefusesOversizedMissingAndExistingDestinationsBeforeReading)
{
    ScratchFolder scratch;
    const auto source = scratch / "source";
    fixtures::writeBytes(source, "12345");
    StageLog log;
    // Five bytes against a limit of 4: one byte over is enough.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { streamRecordingFile(source, 4, log.options()); }),
              "Recording source is missing or oversized.");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { streamRecordingFile(scratch / "missing", 4, log.options()); }),
              "Recording source is missing or oversized.");
    EXPECT_TRUE(log.order.empty()); // refused before anything was opened

    fixtures::writeBytes(scratch / "taken", "old");
    // This failure arrives as std::system_error and not as a RecordingStateError, so it is caught
    // by hand to look at both code and text.
    try {
        streamRecordingFile(source, 5, log.options(), scratch / "taken");
        ADD_FAILURE() << "an existing destination was accepted";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
        // rfind with position 0 matches only at the start. The rest of the text comes from the
        // system and is left unchecked.
        EXPECT_EQ(std::string(error.what()).rfind("Stage recording source", 0), 0u) << error.what();
    }
    // The destination is claimed before the first block is read, so a refused copy costs no
    // reading and leaves the old file untouched.
    EXPECT_EQ(log.counts["read-block"], 0);
    EXPECT_EQ(fixtures::readBytes(scratch / "taken"), "old");
}

TEST(RecordingFileStream, FloatCheckRefusesIncompleteAndNonfiniteSamples)
{
    ScratchFolder scratch;
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Six bytes are one whole float and two stray bytes. In the second case the infinity follows a
    // valid sample, so the check has to go past the first one. The last case shows that only
    // finiteness counts: a denormal, a negative zero and a value far above full scale all pass.
    const Case cases[] = {
        {std::string(6, '\0'), "Recording PCM contains an incomplete float sample."},
        {fixtures::f32Bytes({0.5f, std::numeric_limits<float>::infinity()}),
         "Recording PCM contains a nonfinite sample."},
        {fixtures::f32Bytes({-std::numeric_limits<float>::infinity()}), "Recording PCM contains a nonfinite sample."},
        {fixtures::f32Bytes({std::numeric_limits<float>::quiet_NaN()}), "Recording PCM contains a nonfinite sample."},
        {fixtures::f32Bytes({std::numeric_limits<float>::denorm_min(), -0.0f, 8.0f}), "(no refusal)"},
    };
    for (const auto& c : cases) {
        const auto source = scratch / "float.pcm";
        fixtures::writeBytes(source, c.bytes);
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { streamRecordingFile(source, 64, {}, {}, true); }), c.expected);
        EXPECT_NO_THROW(streamRecordingFile(source, 64, {}, {}, false)); // judged only when asked
    }
}

TEST(RecordingFileStream, NoticesFilesChangedOrReplacedAroundTheRead)
{
    ScratchFolder scratch;
    const auto source = scratch / "source";
    fixtures::writeBytes(source, fixtures::pcm16Bytes(100, 1));

    RecordingStorageOptions replaceBeforeOpen;
    replaceBeforeOpen.stage = [&](std::string_view stage) {
        if (stage == "before-source-open") {
            // The replacement has the same 200 bytes in length but other content, and the rename
            // puts a different file under the same path. An unchanged size therefore cannot hide
            // the swap.
            fixtures::writeBytes(scratch / "other", fixtures::pcm16Bytes(100, 2));
            std::filesystem::rename(scratch / "other", source);
        }
    };
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { streamRecordingFile(source, 1'000, replaceBeforeOpen); }),
              "Recording source changed before reading.");

    RecordingStorageOptions touchWhileReading;
    touchWhileReading.stage = [&](std::string_view stage) {
        // Only the modification time moves; size and bytes stay the same, and that alone must
        // cause the refusal.
        if (stage == "read-block")
            std::filesystem::last_write_time(source,
                                             std::filesystem::last_write_time(source) + std::chrono::seconds(3));
    };
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { streamRecordingFile(source, 1'000, touchWhileReading); }),
              "Recording source changed while reading.");
}

TEST(RecordingFileStream, CancellationStopsACopyAtTheNextBlockAndKeepsThePartialCopy)
{
    ScratchFolder scratch;
    const auto source = scratch / "source";
    fixtures::writeBytes(source, std::string(2'097'153, 'a'));
    int blocks = 0;
    RecordingStorageOptions options;
    options.cancelled = [&] { return blocks >= 1; }; // true from the checkpoint after the first write
    // The comparison adds 1 for a written block and 0 for any other stage.
    options.stage = [&](std::string_view stage) { blocks += stage == "write-block"; };
    EXPECT_EQ(refusalOf<RecordingStorageCancelled>(
                  [&] { streamRecordingFile(source, 3'000'000, options, scratch / "copy"); }),
              "Recording State operation cancelled.");
    // Of 2,097,153 bytes, just the first full block was written before the cancellation was
    // noticed. The stream does not delete what it has copied.
    EXPECT_EQ(std::filesystem::file_size(scratch / "copy"), 1'048'576u);
}

TEST(RecordingFileStream, MetadataFoldersSpaceAndStaging)
{
    ScratchFolder scratch;
    StageLog log;
    writeRecordingMetadata(scratch / "manifest.json", "{}\n", log.options());
    EXPECT_EQ(fixtures::readBytes(scratch / "manifest.json"), "{}\n");
    // Comparing the whole vector checks the order and also that no further stage was reported.
    EXPECT_EQ(log.order, (std::vector<std::string>{"write-metadata", "before-file-flush"}));
    // The same content is refused as well: metadata is never written over an existing file.
    EXPECT_THROW(writeRecordingMetadata(scratch / "manifest.json", "{}\n", {}), std::system_error);

    createRecordingDirectory(scratch / "Media");
    EXPECT_NO_THROW(createRecordingDirectory(scratch / "Media")); // an existing folder is accepted
    EXPECT_THROW(createRecordingDirectory(scratch / "manifest.json"), std::exception);

    const std::string noSpace = "Not enough disk space to stage Recording State.";
    // The size is 2^40 + 1 bytes. The path does not exist, so there is no free space to compare
    // with and the size alone decides.
    EXPECT_EQ(
        refusalOf<RecordingStateError>([&] { requireStagingSpace(scratch / "missing-volume", 1'099'511'627'777); }),
        noSpace); // refused without asking the volume
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { requireStagingSpace(scratch.path, 1'099'511'627'776); }), noSpace);
    EXPECT_NO_THROW(requireStagingSpace(scratch.path, 1'024));

    const auto staging = makeRecordingStaging(scratch.path);
    EXPECT_EQ(staging.parent_path(), scratch.path);
    EXPECT_EQ(staging.filename().string().rfind(".velmora-recording-", 0), 0u);
    // Six characters follow the prefix, the same shape that the reclaim of abandoned folders
    // recognises.
    EXPECT_EQ(staging.filename().string().size(), std::string(".velmora-recording-XXXXXX").size());
    // The folder is open to its owner and to nobody else. The mask keeps just the read, write and
    // execute bits, so a set-group-ID bit inherited from the parent does not upset the comparison.
    EXPECT_EQ(std::filesystem::status(staging).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}
} // namespace
} // namespace velmora
