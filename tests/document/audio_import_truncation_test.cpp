#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/audio_file_import.h"
#include "storage/media/private_media_folder.h"
#include "tests/document/audio_import_support.h"
#include "tests/support/setup_skip.h"

namespace velmora {
namespace {

using tests::ImportFolder;

std::string refusal(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no refusal)";
}

std::size_t privateMediaFiles()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(privateMediaFolder()))
        ++count;
    return count;
}

const char* const endedUnexpectedly = "The audio file ended unexpectedly.";

// A file cut short (a crashed copy, a partial download) is refused whole: no
// frame it lacks is made up as silence, and nothing is kept.
TEST(AudioImportTruncation, FilesCutShortAreRefused)
{
    if (!tests::haveTool("sox") || !tests::haveTool("ffmpeg"))
        VELMORA_SKIP_WITHOUT_SETUP() << "sox and ffmpeg make the files";
    ImportFolder folder;
    struct Format {
        const char* name;
        std::string command; // makes `name` from two seconds of a stereo tone
        // An MP3's last frame holds only the encoder's padding: a file cut
        // inside it still decodes to every frame it was made from.
        bool paddedEnd = false;
    };
    const std::string tone = "synth 2 sine 440 vol 0.5";
    const std::string sox = "sox -n -r 44100 -c 2 ";
    const std::string ffmpeg =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i 'sine=frequency=440:duration=2:sample_rate=44100' -ac 2 ";
    const std::vector<Format> formats{
        {"cut.wav", sox + "-b 16 " + tests::quoted(folder / "cut.wav") + " " + tone},
        {"cut24.wav", sox + "-b 24 " + tests::quoted(folder / "cut24.wav") + " " + tone},
        {"cut64.wav", ffmpeg + "-rf64 always " + tests::quoted(folder / "cut64.wav")},
        {"cut.aiff", sox + "-b 16 " + tests::quoted(folder / "cut.aiff") + " " + tone},
        {"cutc.aif", sox + "-b 16 -t aifc " + tests::quoted(folder / "cutc.aif") + " " + tone},
        {"cut.flac", sox + "-b 16 " + tests::quoted(folder / "cut.flac") + " " + tone},
        {"cut.ogg", sox + tests::quoted(folder / "cut.ogg") + " " + tone},
        {"cut.mp3", ffmpeg + "-c:a libmp3lame -b:a 128k " + tests::quoted(folder / "cut.mp3"), true},
    };
    for (const Format& format : formats)
        ASSERT_TRUE(tests::runQuietly(format.command)) << format.command;

    const std::size_t mediaBefore = privateMediaFiles();
    for (const Format& format : formats) {
        const auto whole = folder / format.name;
        // The complete file imports; each cut of it is refused.
        EXPECT_NO_THROW(loadAudioFileAsset(whole)) << format.name;
        const auto size = std::filesystem::file_size(whole);
        for (const double kept : {0.3, 0.6, 0.9, 0.99}) {
            if (format.paddedEnd && kept > 0.9)
                continue;
            const auto cut = folder / ("short-" + std::to_string(static_cast<int>(kept * 100)) + "-" + format.name);
            std::filesystem::copy_file(whole, cut);
            std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(static_cast<double>(size) * kept));
            const std::string label = std::string(format.name) + " cut to " + std::to_string(kept);
            EXPECT_EQ(refusal([&] { loadAudioFileAsset(cut); }), endedUnexpectedly) << label;
            // A range inside what the file still holds is refused too: the file is damaged.
            EXPECT_EQ(refusal([&] { loadAudioFileAssetRange(cut, 0.0, 0.1, {}, {}); }), endedUnexpectedly) << label;
        }
    }
    EXPECT_EQ(privateMediaFiles(), mediaBefore);
}

// A header that claims nearly 4 GiB of data in a file of one second: the
// stated length, not the two-hour limit, is what is wrong.
TEST(AudioImportTruncation, AHeaderClaimingMoreThanTheFileHoldsIsRefused)
{
    ImportFolder folder;
    const auto file = folder / "claims.wav";
    tests::writeSparseWav(file, 44100, 2, 44100, {{0, 100}});
    {
        // The data chunk's size field says 4,294,967,280 bytes.
        std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(40);
        const unsigned char claimed[4] = {0xF0, 0xFF, 0xFF, 0xFF};
        patch.write(reinterpret_cast<const char*>(claimed), 4);
    }
    const std::size_t mediaBefore = privateMediaFiles();
    EXPECT_EQ(refusal([&] { loadAudioFileAsset(file); }), endedUnexpectedly);
    EXPECT_EQ(refusal([&] { loadAudioFileAssetRange(file, 0.0, 10.0, {}, {}); }), endedUnexpectedly);
    EXPECT_EQ(privateMediaFiles(), mediaBefore);
}

} // namespace
} // namespace velmora
