/*
 * Saves instrument presets to a scratch folder, loads them back and provokes failures on both
 * paths. Files and processors are compared through their complete state bytes, so an unintended
 * change anywhere in the state shows up. Listing the folder after a save also reveals any leftover
 * temporary file.
 */
#include "instruments/presets/builtin_preset_file.h"

#include "instruments/builtin_instrument_processor.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora {
namespace {

using tests::refusalOf;
using tests::ScratchFolder;

// Binary mode keeps the bytes unchanged, which the exact comparison with a state blob needs.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the next step reads it.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    // Built from pointer and size, so zero bytes inside the blob do not cut it short.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

TEST(BuiltinPresetFile, SavesTheStateBlobAndLoadsItBack)
{
    ScratchFolder folder;
    const auto file = folder / "Warm keys.vlmpreset";
    BuiltinInstrumentProcessor source("fmkeys");
    source.parameter("ratio")->setValueNotifyingHost(0.8f);
    source.parameter("character")->setValueNotifyingHost(0.0f);
    saveBuiltinPresetFile(source, file);
    // The file holds exactly the state blob, with no header or trailer around it.
    EXPECT_EQ(contentOf(file), stateOf(source));

    // The usual permissions of a user's file, and no temporary left behind.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"Warm keys.vlmpreset"});

    BuiltinInstrumentProcessor target("fmkeys");
    loadBuiltinPresetFile(target, file);
    EXPECT_EQ(stateOf(target), stateOf(source));

    // Saving again replaces the whole file.
    source.parameter("ratio")->setValueNotifyingHost(0.1f);
    saveBuiltinPresetFile(source, file);
    EXPECT_EQ(contentOf(file), stateOf(source));
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"Warm keys.vlmpreset"});
}

TEST(BuiltinPresetFile, AFailedSaveKeepsWhatWasThere)
{
    ScratchFolder folder;
    BuiltinInstrumentProcessor processor("drumsynth");
    // The target is a folder: nothing can replace it, and nothing is left over.
    std::filesystem::create_directory(folder / "kit.vlmpreset");
    // The file inside shows afterwards that the folder and its content survived the refused save.
    writeFile(folder / "kit.vlmpreset" / "inside", "kept");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { saveBuiltinPresetFile(processor, folder / "kit.vlmpreset"); }),
              "The file could not be written.");
    EXPECT_EQ(contentOf(folder / "kit.vlmpreset" / "inside"), "kept");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"kit.vlmpreset"});

    // Saving does not create missing parent folders; it refuses with the same message.
    EXPECT_EQ(
        refusalOf<std::runtime_error>([&] { saveBuiltinPresetFile(processor, folder / "missing" / "kit.vlmpreset"); }),
        "The file could not be written.");
}

TEST(BuiltinPresetFile, LoadRefusalsLeaveTheProcessorUnchanged)
{
    ScratchFolder folder;
    BuiltinInstrumentProcessor other("polysynth");
    saveBuiltinPresetFile(other, folder / "poly.vlmpreset");
    writeFile(folder / "empty.vlmpreset", "");
    writeFile(folder / "huge.vlmpreset", std::string(2 * 1048576, '\0'));
    // One byte above 1 MiB (1048576 + 1), which pins the upper limit closely, while the 2 MiB file
    // lies far beyond it.
    writeFile(folder / "limit.vlmpreset", std::string(1048577, '\0'));
    std::filesystem::create_directory(folder / "folder.vlmpreset");

    struct Case {
        const char* file;
        const char* message;
    };
    // An empty file gets the size message, but an oversized one is reported as unreadable, just
    // like an absent file or a folder. The polysynth preset is readable and is refused only
    // because the target is another instrument.
    const Case cases[]{
        {"empty.vlmpreset", "Invalid Velmora preset size."},
        {"huge.vlmpreset", "Cannot read preset."},
        {"limit.vlmpreset", "Cannot read preset."},
        {"absent.vlmpreset", "Cannot read preset."},
        {"folder.vlmpreset", "Cannot read preset."},
        {"poly.vlmpreset", "Unresolved Velmora preset version or instrument."},
    };
    for (const auto& c : cases) {
        // A new processor for each case keeps one refusal from influencing the next.
        BuiltinInstrumentProcessor processor("fmkeys");
        // Edits a parameter first, so the load has a changed state to preserve.
        processor.parameter("index")->setValueNotifyingHost(0.9f);
        const std::string before = stateOf(processor);
        // Catching the base exception type means the cases pin the message, not the exact class
        // thrown.
        EXPECT_EQ(refusalOf<std::exception>([&] { loadBuiltinPresetFile(processor, folder / c.file); }), c.message)
            << c.file;
        EXPECT_EQ(stateOf(processor), before) << c.file;
    }
}

// The kind itself becomes the file name, so "compressor" proposes compressor.vlmpreset.
TEST(BuiltinPresetFile, ProposesTheKindInTheDocumentsFolder)
{
    const auto proposed = proposedBuiltinPresetFile("compressor");
    EXPECT_EQ(proposed.filename(), "compressor.vlmpreset");
    EXPECT_EQ(proposed.parent_path().string(),
              juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName().toStdString());
}

} // namespace
} // namespace velmora
