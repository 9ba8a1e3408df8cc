// The export options check on its own: it passes on the shipped dialog and draws the
// bounce dialog over an older, longer picture without leaving its tail, or draws
// nothing for an empty path; each of its faults is reported with its sentence and
// leaves no fixture folder behind; the picture's refusal of a missing folder.

#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selfchecks/delivery/audio_delivery_options_check.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test; the previous value comes back.
class ScopedVariable {
public:
    ScopedVariable(const char* variable, const std::string& value) : name(variable)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the check leaves in the temporary folder besides `keep`.
std::vector<fs::path> leftovers(const fs::path& folder, const fs::path& keep)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != keep)
            found.push_back(entry.path().filename());
    return found;
}

std::string failureOf(const std::function<void()>& check)
{
    try {
        check();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

TEST(AudioDeliveryOptionsCheck, PassesAndDrawsTheBounceDialogOverALongerFile)
{
    GuiSession gui;
    ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch.path / "tmp");
    const fs::path picture = scratch.path / "tmp" / "bounce.png";
    std::ofstream(picture, std::ios::binary) << std::string(4 << 20, 'x');
    ScopedVariable capture("VELMORA_BOUNCE_OPTIONS_CAPTURE", picture.string());

    ASSERT_EQ(failureOf([] { selfchecks::runAudioDeliveryOptionsChecks(); }), "");

    const std::string png = bytesOf(picture);
    ASSERT_GT(png.size(), 12u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Nothing of the older file after the image's closing chunk.
    EXPECT_EQ(png.substr(png.size() - 12, 8), std::string("\0\0\0\0IEND", 8));
    const juce::Image image = juce::ImageFileFormat::loadFrom(png.data(), png.size());
    EXPECT_EQ(image.getWidth(), 624);
    EXPECT_EQ(image.getHeight(), 460);
    EXPECT_TRUE(leftovers(scratch.path / "tmp", picture).empty());
}

TEST(AudioDeliveryOptionsCheck, AnEmptyPicturePathDrawsNothing)
{
    GuiSession gui;
    ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch.path / "tmp");
    ScopedVariable capture("VELMORA_BOUNCE_OPTIONS_CAPTURE", "");
    EXPECT_EQ(failureOf([] { selfchecks::runAudioDeliveryOptionsChecks(); }), "");
    EXPECT_TRUE(leftovers(scratch.path / "tmp", {}).empty());
}

TEST(AudioDeliveryOptionsCheck, ReportsEachFaultAndRemovesItsFixtureFolders)
{
    GuiSession gui;
    struct Case {
        const char* fault;
        const char* sentence;
    };
    const Case cases[] = {
        {"export.mp3-no-notify", "MP3 options failed their default bitrate or 96 kHz transition."},
        {"export.stem-folder-exists", "A second stem export did not get its own folder."},
        {"export.empty-clip-notes", "An empty clip stretched the end of the music."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchFolder scratch;
        PrivateTemporaryFolder temporary(scratch.path / "tmp");
        ScopedVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        EXPECT_EQ(failureOf([] { selfchecks::runAudioDeliveryOptionsChecks(); }), c.sentence);
        EXPECT_TRUE(leftovers(scratch.path / "tmp", {}).empty());
    }
}

TEST(AudioDeliveryOptionsCheck, PictureInAMissingFolderIsRefusedBeforeAnythingIsWritten)
{
    GuiSession gui;
    ScratchFolder scratch;
    juce::Component dialog;
    dialog.setSize(624, 460);
    const juce::File missing(juce::String((scratch.path / "missing" / "bounce.png").string()));
    EXPECT_EQ(failureOf([&] { selfchecks::captureBounceOptions(dialog, missing); }),
              "Could not open bounce options capture file.");
    EXPECT_FALSE(fs::exists(scratch.path / "missing"));
}

} // namespace
} // namespace velmora::tests
