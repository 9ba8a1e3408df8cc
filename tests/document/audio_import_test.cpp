/*
 * Tests the loading of whole audio files and of time ranges, from refusals through cancellation to
 * memory use. Each test makes its own ImportFolder, writes inputs there, mostly with
 * writeSparseWav, whose silence is broken by marked samples at chosen frames, then loads them and
 * reads those frames back through sampleAt. A mark that returns at the right frame proves position
 * and scaling without comparing a whole signal. Refusals are compared by exception type and exact
 * sentence, so rewording a message in the loader means changing it here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "document/audio_file_import.h"
#include "storage/media/private_media_folder.h"
#include "tests/document/audio_import_support.h"
#include "tests/support/refusal.h"
#include "tests/support/setup_skip.h"

namespace velmora {
namespace {

using tests::ImportFolder;
using tests::writeSparseWav;

// Error can't be deduced from the argument, so each call names it. The tests expect
// invalid_argument for a bad path, range or length, and runtime_error for undecodable data,
// unsupported formats, an empty selection and cancellation.
template <class Error>
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<Error>(action);
}

// Counts direct entries only, without descending into subfolders. The cancellation test compares
// the count before and after an import to detect leftovers.
std::size_t privateMediaFiles()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(privateMediaFolder()))
        ++count;
    return count;
}

// The first channel of one frame (a frame holds one float per channel).
float sampleAt(const AudioAsset& asset, std::uint64_t frame)
{
    // The read fills one float per channel, so the buffer must hold a full frame though one value
    // is returned. The minimum of 1 keeps front() valid even for an asset reporting zero channels.
    std::vector<float> values(static_cast<std::size_t>(std::max(asset.channels, 1)));
    readAudioAssetFrames(asset, frame, 1, values.data());
    return values.front();
}

TEST(AudioImport, ReadsAWholeFileIntoAFloatSourceNamedAfterIt)
{
    ImportFolder folder;
    const auto file = folder / "Take 1.wav";
    // The marks sit on the first and last frames, so a shifted or truncated read would miss one.
    // 16-bit values are scaled by 32768: 16384 becomes 0.5 and -32768 becomes -1.0.
    writeSparseWav(file, 44100, 2, 70000, {{0, 16384}, {69999, -32768}});
    std::vector<double> progress;
    const auto asset = loadAudioFileAsset(
        file, [] { return false; }, [&](double p) { progress.push_back(p); });
    EXPECT_EQ(asset->name, "Take 1.wav");
    EXPECT_EQ(asset->sampleRate, 44100);
    EXPECT_EQ(asset->channels, 2);
    EXPECT_EQ(audioAssetFrameCount(*asset), 70000u);
    // Either form of storage is accepted for a file this short; only the long-file test insists on
    // disk.
    EXPECT_TRUE(asset->isDiskBacked() || !asset->pcmFloat.empty());
    EXPECT_EQ(sampleAt(*asset, 0), 0.5f);
    EXPECT_EQ(sampleAt(*asset, 69999), -1.0f);
    // Progress starts at 0, grows per block of 32,768 frames and ends at 1.
    ASSERT_EQ(progress.size(), 4u);
    // 70,000 frames make two full blocks and one of 4,464, so the four reports are 0, 32768/70000,
    // 65536/70000 and 1.
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress[1], 32768.0 / 70000.0);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(AudioImport, RangeRequestsAreChecked)
{
    ImportFolder folder;
    const auto file = folder / "ten.wav";
    writeSparseWav(file, 8000, 1, 80000); // ten seconds
    const char* badRange = "Choose an audio range of up to two hours.";
    struct Case {
        double start;
        double duration;
        const char* sentence;
    };
    // NaN needs its own cases because every ordered comparison with it is false, so a plain "less
    // than zero" check lets it through. The last case starts exactly at the ten-second end, which
    // already counts as beyond the recording.
    const Case cases[] = {
        {0.0, 0.0, badRange},
        {-1.0, 1.0, badRange},
        {std::nan(""), 1.0, badRange},
        {0.0, std::nan(""), badRange},
        {0.0, 7200.001, badRange},
        {INFINITY, 1.0, badRange},
        {10.0, 1.0, "The requested audio range begins after the recording ends."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal<std::invalid_argument>([&] { loadAudioFileAssetRange(file, c.start, c.duration, {}, {}); }),
                  c.sentence)
            << c.start << " " << c.duration;
    // Less than half a frame before the end rounds to the end frame.
    EXPECT_EQ(refusal<std::runtime_error>([&] { loadAudioFileAssetRange(file, (80000 - 0.4) / 8000.0, 1.0, {}, {}); }),
              "The selected range contains no audio.");

    // A range running past the end is shortened, not refused: 9.5 s is frame 76,000, which leaves
    // 4,000 of the 480,000 frames asked for.
    const auto tail = loadAudioFileAssetRange(file, 9.5, 60.0, {}, {});
    EXPECT_EQ(audioAssetFrameCount(*tail), 4000u);
}

TEST(AudioImport, OnlyRegularFilesAreRead)
{
    ImportFolder folder;
    const auto file = folder / "real.wav";
    writeSparseWav(file, 8000, 1, 800, {{10, 100}});
    std::filesystem::create_directory(folder / "folder.wav");
    std::filesystem::create_symlink(folder / "gone.wav", folder / "dangling.wav");
    std::filesystem::create_symlink(file, folder / "link.wav");
    // A link may be created before its target exists, which lets these two point at each other.
    std::filesystem::create_symlink(folder / "loop-b.wav", folder / "loop-a.wav");
    std::filesystem::create_symlink(folder / "loop-a.wav", folder / "loop-b.wav");
    const char* sentence = "Choose a regular local audio file.";
    // A path through a regular file names no entry, as a missing one does.
    for (const char* name : {"folder.wav", "missing.wav", "dangling.wav", "real.wav/inside.wav"})
        EXPECT_EQ(refusal<std::invalid_argument>([&] { loadAudioFileAsset(folder / name); }), sentence) << name;
    // The explicit length 7 keeps the embedded null character and what follows it; without it the
    // string would end after "a".
    EXPECT_EQ(refusal<std::invalid_argument>([&] { loadAudioFileAsset(std::string("a\0b.wav", 7)); }), sentence);
    // Any other failure of the query is the query's own error.
    try {
        loadAudioFileAsset(folder / "loop-a.wav");
        ADD_FAILURE() << "a link loop was read";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
        EXPECT_EQ(error.path1(), folder / "loop-a.wav");
    }

    const auto linked = loadAudioFileAsset(folder / "link.wav");
    EXPECT_EQ(audioAssetFrameCount(*linked), 800u);
    EXPECT_EQ(sampleAt(*linked, 10), 100.0f / 32768.0f);
}

TEST(AudioImport, UndecodableFilesAreRefused)
{
    ImportFolder folder;
    std::ofstream(folder / "notes.txt") << "not audio";
    // This one carries the RIFF and WAVE markers but no valid chunks, so recognising the signature
    // alone is not enough to accept a file.
    std::ofstream(folder / "broken.wav") << "RIFF0000WAVEjunk";
    for (const char* name : {"notes.txt", "broken.wav"})
        EXPECT_EQ(refusal<std::runtime_error>([&] { loadAudioFileAsset(folder / name); }),
                  "Cannot decode this audio file. Choose WAV, AIFF, FLAC, Ogg, MP3, M4A or WMA.")
            << name;
}

TEST(AudioImport, FormatsOutsideTheProjectLimitsAreRefused)
{
    ImportFolder folder;
    const char* sentence = "Import requires mono or stereo audio between 8 and 192 kHz.";
    writeSparseWav(folder / "surround.wav", 48000, 6, 100);
    writeSparseWav(folder / "low.wav", 4000, 1, 100);
    // One hertz above the upper limit, to pin the boundary itself.
    writeSparseWav(folder / "high.wav", 192001, 1, 100);
    for (const char* name : {"surround.wav", "low.wav", "high.wav"})
        EXPECT_EQ(refusal<std::runtime_error>([&] { loadAudioFileAsset(folder / name); }), sentence) << name;
    // The skip comes after the WAV cases, so those are checked even without sox.
    if (!tests::haveTool("sox"))
        VELMORA_SKIP_WITHOUT_SETUP() << "sox is not installed, so the surround FLAC was left out";
    ASSERT_TRUE(tests::runQuietly("sox -n -r 48000 -c 6 -b 16 " + tests::quoted(folder / "sox-surround.flac")
                                  + " synth 0.1 sine 440"));
    EXPECT_EQ(refusal<std::runtime_error>([&] { loadAudioFileAsset(folder / "sox-surround.flac"); }), sentence);
}

TEST(AudioImport, TwoHoursIsTheLimitOfAWholeFile)
{
    ImportFolder folder;
    const std::uint64_t twoHours = 8000ull * 7200;
    writeSparseWav(folder / "two-hours.wav", 8000, 1, twoHours);
    writeSparseWav(folder / "longer.wav", 8000, 1, twoHours + 1);
    EXPECT_EQ(refusal<std::invalid_argument>([&] { loadAudioFileAsset(folder / "longer.wav"); }),
              "Audio exceeds two hours. Choose a shorter source range.");
    // Exactly two hours passes every check; cancelling at the first block proves it without decoding.
    int asked = 0;
    EXPECT_EQ(refusal<std::runtime_error>(
                  [&] { loadAudioFileAsset(folder / "two-hours.wav", [&] { return ++asked > 1; }, {}); }),
              "Audio import cancelled.");
    // The first question is answered false and the second true; a count of 2 also shows that
    // nothing is asked after the cancellation.
    EXPECT_EQ(asked, 2);
}

TEST(AudioImport, ARangeOfAThreeHourFileIsReadWithoutTheRest)
{
    ImportFolder folder;
    const auto file = folder / "three-hours.wav";
    // The range covers frames 28,800,000 to 33,599,999. The value 1 lies just before it, so
    // starting one frame early would read 1 instead of 1234, and -1234 marks its last frame.
    writeSparseWav(file, 8000, 1, 8000ull * 3 * 3600,
                   {{8000ull * 3600 - 1, 1}, {8000ull * 3600, 1234}, {8000ull * 4200 - 1, -1234}});
    EXPECT_EQ(refusal<std::invalid_argument>([&] { loadAudioFileAsset(file); }),
              "Audio exceeds two hours. Choose a shorter source range.");
    const auto asset = loadAudioFileAssetRange(file, 3600.0, 600.0, {}, {});
    ASSERT_EQ(audioAssetFrameCount(*asset), 8000u * 600);
    EXPECT_EQ(sampleAt(*asset, 0), 1234.0f / 32768.0f);
    EXPECT_EQ(sampleAt(*asset, 8000u * 600 - 1), -1234.0f / 32768.0f);
}

TEST(AudioImport, CancellingInTheThirdBlockLeavesNoMedia)
{
    ImportFolder folder;
    const auto file = folder / "cancel.wav";
    writeSparseWav(file, 48000, 2, 5 * 32768);
    const std::size_t before = privateMediaFiles();
    int asked = 0;
    std::vector<double> progress;
    // Asked once before the blocks, then once before each block: the fourth call is the third block.
    EXPECT_EQ(refusal<std::runtime_error>([&] {
                  loadAudioFileAsset(
                      file, [&] { return ++asked == 4; }, [&](double p) { progress.push_back(p); });
              }),
              "Audio import cancelled.");
    EXPECT_EQ(asked, 4);
    // The reports are the initial 0 and one after each of the two finished blocks; the cancelled
    // third adds none.
    EXPECT_EQ(progress.size(), 3u);
    EXPECT_EQ(privateMediaFiles(), before);

    // Cancels at the very first question, before any block is read, and with an empty progress
    // callback.
    EXPECT_EQ(refusal<std::runtime_error>([&] { loadAudioFileAsset(file, [] { return true; }, {}); }),
              "Audio import cancelled.");
}

// Peak resident memory, reset first where the kernel allows it.
std::uint64_t peakResidentKiB()
{
    // The line looks like "VmHWM: 1234 kB": the label's six characters are cut off, and stoull
    // skips the blanks and stops at the unit. The result is 0 if no such line exists.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

TEST(AudioImport, ALongFileStreamsThroughBoundedMemory)
{
    ImportFolder folder;
    const auto file = folder / "half-hour.wav";
    const std::uint64_t frames = 16000ull * 1800; // 30 minutes of 16 kHz mono: 110 MiB of float media
    writeSparseWav(file, 16000, 1, frames, {{frames - 1, 77}});
    // Writing 5 here lowers the recorded peak to the current resident size. Otherwise a higher
    // peak from earlier work in the same process could hide this import's growth.
    if (!(std::ofstream("/proc/self/clear_refs") << "5"))
        GTEST_SKIP() << "cannot reset the peak resident size";
    const std::uint64_t before = peakResidentKiB();
    const auto asset = loadAudioFileAsset(file);
    // The peak can't fall between the two readings without another reset, so the unsigned
    // subtraction doesn't wrap.
    const std::uint64_t grown = peakResidentKiB() - before;
    ASSERT_EQ(audioAssetFrameCount(*asset), frames);
    EXPECT_TRUE(asset->isDiskBacked());
    // The only mark is in the final frame, so the file must have been decoded to its end.
    EXPECT_EQ(sampleAt(*asset, frames - 1), 77.0f / 32768.0f);
    // Memory grows by a few blocks, far below the 110 MiB decoded.
    EXPECT_LT(grown, 16u * 1024) << grown << " KiB";
    RecordProperty("peakGrowthKiB", static_cast<int>(grown));
}

} // namespace
} // namespace velmora
