/*
 * Saves a groove template to disk and loads it again, then checks how bad input is refused. The
 * file must hold exactly the bytes the template writer produces, and a refused save must leave the
 * previous file loadable and equal.
 */
#include "project_format/groove_template_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "audio_processing/groove/groove_template_file.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// Binary mode keeps line endings as stored; a file that cannot be opened gives an empty string.
std::string bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GrooveTemplateFiles, SavesAtomicallyAndLoadsByteForByte)
{
    tests::ScratchFolder folder;
    GrooveTemplate groove = GrooveTemplate::makeStraight(3840, 240);
    groove.name = "Pocket";
    // Fractional values and set flags make a rounded or dropped field show up in the comparison.
    groove.steps[3] = GrooveStep{-17.25, 101.5, true, true};
    const auto path = folder / "pocket.vlmgroove";
    saveGrooveTemplateFile(groove, path);
    EXPECT_EQ(bytesOf(path), writeGrooveTemplate(groove));
    EXPECT_EQ(loadGrooveTemplateFile(path), groove);

    // A refused save leaves the earlier file as it was.
    GrooveTemplate invalid = groove;
    invalid.name.clear();
    EXPECT_EQ(tests::refusalOf([&] { saveGrooveTemplateFile(invalid, path); }),
              "Name the groove with 1–128 bytes and no line breaks or NUL.");
    EXPECT_EQ(loadGrooveTemplateFile(path), groove);

    // Larger than 64 KiB: the file layer refuses before parsing.
    const auto big = folder / "big.vlmgroove";
    // The unnamed stream closes at the end of the statement, so all 65537 bytes, one over 64 KiB,
    // are written before the load.
    std::ofstream(big, std::ios::binary) << std::string(65537, ' ');
    EXPECT_THROW(loadGrooveTemplateFile(big), std::runtime_error);
    const auto damaged = folder / "damaged.vlmgroove";
    std::ofstream(damaged, std::ios::binary) << "VELMORA_GROOVE 1 x 480 240 2 0 90 1 0";
    EXPECT_EQ(tests::refusalOf([&] { loadGrooveTemplateFile(damaged); }),
              "The groove template contains an invalid step.");
}

} // namespace
} // namespace velmora
