/*
 * Checks which entries findVst3Modules lists as candidates, and when isSameVst3Module takes two
 * paths for the same module. The files are small dummies in a scratch folder and no module is
 * loaded, so names, places and file types decide the outcome.
 */
#include "plugins/vst3_discovery.h"

#include "tests/support/scratch_folder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

// Makes the parent folders as well, so one call can build the whole inside of a bundle.
void touch(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Sorted, because a directory listing comes in no fixed order.
std::vector<std::string> names(const std::vector<PluginCandidate>& candidates)
{
    std::vector<std::string> result;
    for (const auto& candidate : candidates)
        result.push_back(candidate.name);
    std::sort(result.begin(), result.end());
    return result;
}

TEST(FindVst3Modules, ListsModulesPlacedDirectlyInTheFolders)
{
    tests::ScratchFolder scratch;
    const auto folder = scratch / "plugins";
    // A is a bundle folder and B a plain file with its extension in capitals; both count. The .dll
    // has the wrong extension, and D lies one level too deep.
    std::filesystem::create_directories(folder / "A.vst3" / "Contents");
    touch(folder / "B.VST3");
    touch(folder / "c.dll");
    touch(folder / "Sub" / "D.vst3");

    const auto found = findVst3Modules({folder.string()});
    ASSERT_EQ(names(found), (std::vector<std::string>{"A", "B"}));
    for (const auto& candidate : found) {
        EXPECT_EQ(candidate.format, "VST3");
        EXPECT_EQ(candidate.identifier, candidate.location);
        EXPECT_EQ(candidate.identifier, (folder / (candidate.name == "A" ? "A.vst3" : "B.VST3")).string());
        EXPECT_FALSE(candidate.bundled);
        EXPECT_EQ(candidate.kind, PluginCatalogKind::unknown);
        EXPECT_EQ(candidate.status, PluginCatalogStatus::notScanned);
        EXPECT_TRUE(candidate.classIdentifier.empty() && candidate.descriptionXml.empty());
    }
}

TEST(FindVst3Modules, EachModuleOnceAndMissingFoldersSkipped)
{
    tests::ScratchFolder scratch;
    const auto folder = scratch / "plugins";
    touch(folder / "A.vst3");
    std::filesystem::create_directory_symlink(folder, scratch / "link");
    touch(scratch / "later" / "Z.vst3");

    // The same folder is given directly, through a link and with a trailing slash; A is reported
    // once, under the first spelling. Z shows that a missing folder does not end the search and
    // that results follow the order of the folders.
    const auto found = findVst3Modules({(scratch / "missing").string(), folder.string(), (scratch / "link").string(),
                                        folder.string() + "/", (scratch / "later").string()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].identifier, (folder / "A.vst3").string());
    EXPECT_EQ(found[1].name, "Z");
}

TEST(FindVst3Modules, CancelIsAskedBeforeEachEntry)
{
    tests::ScratchFolder scratch;
    for (const char* name : {"A.vst3", "B.vst3", "C.vst3", "D.vst3", "E.vst3"})
        touch(scratch / "plugins" / name);
    const std::vector<std::string> folders{(scratch / "plugins").string()};
    EXPECT_TRUE(findVst3Modules(folders, [] { return true; }).empty());
    int asked = 0;
    // The first three questions answer no and let one module each through. The fourth answers yes,
    // which ends the search but keeps the three already found.
    const auto found = findVst3Modules(folders, [&] { return ++asked > 3; });
    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(asked, 4);
}

TEST(DefaultVst3Folders, AreTheSystemVst3Folders)
{
    // The order counts too: the user's own folder comes before the system ones.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    EXPECT_EQ(defaultVst3Folders(),
              (std::vector<std::string>{home + "/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}));
}

TEST(IsSameVst3Module, ModuleOrTheModuleFileInsideItsBundle)
{
    tests::ScratchFolder scratch;
    const auto bundle = (scratch / "Synth.vst3").string();
    const auto inner = bundle + "/Contents/x86_64-linux/Synth.so";
    // Neither architecture folder is tied to the machine that runs the test; the module file in
    // each must match the bundle.
    const auto arm = bundle + "/Contents/aarch64-linux/Synth.so";
    touch(inner);
    touch(arm);
    touch(scratch / "Flat.vst3");
    const auto flatInner = (scratch / "Flat.vst3").string() + "/Contents/x86_64-linux/Flat.so";

    struct Case {
        std::string format;
        std::string reported;
        std::string requested;
        bool same;
    };
    // For another format the texts must be equal, so a trailing slash makes a difference and a
    // relative path does not matter. For VST3 the slash is ignored, but relative paths never
    // match, not even two that belong together.
    const Case cases[] = {
        {"Other", "relative/x", "relative/x", true},
        {"Other", bundle, bundle + "/", false},
        {"VST3", bundle + "/", bundle, true},
        {"VST3", inner, bundle, true},
        {"VST3", arm, bundle, true},
        {"VST3", bundle + "/Contents/x86_64-linux/Other.so", bundle, false},
        {"VST3", bundle + "/Contents/x86_64-linux/Missing.so", (scratch / "Missing.vst3").string(), false},
        {"VST3", flatInner, (scratch / "Flat.vst3").string(), false},
        {"VST3", "Synth.vst3/Contents/x86_64-linux/Synth.so", "Synth.vst3", false},
        {"VST3", "Synth.vst3", bundle, false},
        {"VST3", inner, "Synth.vst3", false},
        // Names differ by case on this system.
        {"VST3", (scratch / "SYNTH.vst3").string(), bundle, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSameVst3Module(c.format, juce::String(c.reported), juce::String(c.requested)), c.same)
            << c.format << " " << c.reported << " vs " << c.requested;

    // A bundle that is a plain file does not hold a module file.
    std::filesystem::remove_all(bundle);
    // The same two paths matched above. Only the disk has changed, so the answer must come from
    // what is there now and not from the text alone.
    touch(bundle);
    EXPECT_FALSE(isSameVst3Module("VST3", juce::String(inner), juce::String(bundle)));
}

} // namespace
} // namespace velmora
