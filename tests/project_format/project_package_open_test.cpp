/*
 * Checks which paths a project may have, which existing files count as a package, and how opening
 * chooses between the manifest and the richer Windows state. The path tests call the layout
 * helpers directly on a temporary folder; the fixture tests save a real song, alter what is on
 * disk and open it again. The SHA-256 digest of the manifest bytes links the two documents,
 * because it names the state document. When a state cannot be used, opening still succeeds with
 * the manifest's song and explains itself in a notice.
 */
#include "project_format/project_package_open.h"

#include "platform/text/sha256.h"
#include "project_format/compatible_manifest.h"
#include "project_format/project_package_layout.h"
#include "project_format/project_package_save.h"
#include "project_format/project_text.h"
#include "tests/project_format/project_package_fixtures.h"
#include "tests/project_format/project_text_fixtures.h"
#include "tests/project_format/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmora {
namespace {
namespace fs = std::filesystem;
using tests::failureOf;
using tests::readFileBytes;
using tests::writeFileBytes;

const std::string noticePrefix = "Opened the saved project without restoring Windows row controls. ";
const std::string noticeSuffix = " Muted notes remain at zero probability in the compatible document. "
                                 "Keep any original Windows project copy to recover its row controls.";
const std::string missingState =
    "The project was changed outside this Windows version, or its Windows state is missing.";

class ProjectPackageOpen : public ::testing::Test {
protected:
    tests::TempFolder temp;
    const Song song = tests::packageSong("Open me");

    fs::path savedPackage(const std::string& name = "Song.vlmp")
    {
        const fs::path package = temp.path() / name;
        saveProjectPackage(song, package);
        return package;
    }
};

// An empty expected text marks a path that must be accepted. Names are matched without regard to
// case, so project.VLM inside Song.VLMP is refused, while Project.vlm inside a folder called Other
// is an ordinary file name.
TEST(ProjectPackagePaths, NamesAndPackageInternalsAreRefused)
{
    tests::TempFolder temp;
    fs::create_directory(temp.path() / "Song.VLMP");
    const std::string choose = "Choose a project name before saving or opening.";
    const std::string internal =
        "Select the containing .vlmp project package instead of its internal Project.vlm file.";
    struct Case {
        fs::path path;
        std::string expected;
    };
    for (const Case& c : {Case{"", choose}, Case{temp.path() / "folder/", choose}, Case{temp.path() / ".", choose},
                          Case{temp.path() / "a/..", choose}, Case{temp.path() / "Song.VLMP/project.VLM", internal},
                          Case{temp.path() / "Song.vlm", ""}, Case{temp.path() / "Other/Project.vlm", ""}})
        EXPECT_EQ(failureOf([&] { validateProjectPath(requireProjectName(c.path)); }), c.expected) << c.path;
    // The explicit length keeps the NUL: 4 bytes of "Song", the NUL and 4 bytes of ".vlm" make 9.
    // Built from the bare literal, the string would end after "Song".
    EXPECT_EQ(failureOf([&] { validateProjectPath(std::string("Song\0.vlm", 9)); }),
              "Project paths cannot contain NUL bytes.");
    EXPECT_EQ(failureOf([&] { openProjectPackage(temp.path() / "Song.vlmp/Project.vlm"); }), internal);
    const fs::path withNul = temp.path() / std::string("So\0ng.vlmp", 10);
    EXPECT_EQ(failureOf([&] { openProjectPackage(withNul); }), "Project paths cannot contain NUL bytes.");
    EXPECT_EQ(failureOf([&] { saveProjectPackage(tests::minimalSong(), withNul); }),
              "Project paths cannot contain NUL bytes.");
}

TEST(ProjectPackagePaths, ExtensionsAndStateFileNames)
{
    struct Case {
        fs::path path;
        std::string extension;
    };
    // Only the last dot of the last component counts: "Song.tar.VLM" gives ".vlm". A leading dot
    // alone makes no extension, and "dir.vlmp/" ends in an empty component, so it has none either.
    for (const Case& c : {Case{"a/Song.VlmP", ".vlmp"}, Case{"Song.tar.VLM", ".vlm"}, Case{".hidden", ""},
                          Case{"..", ""}, Case{"name", ""}, Case{"dir.vlmp/", ""}})
        EXPECT_EQ(lowerExtension(c.path), c.extension) << c.path;
    EXPECT_TRUE(hasPackageExtension("x/Beat.VLMP"));

    const std::string digest = sha256Hex("manifest");
    EXPECT_TRUE(isWindowsStateFileName("WindowsState/" + digest + ".vlmw"));
    std::string upper = digest;
    upper[0] = 'A';
    // Each name breaks one rule: an upper-case digit, another extension, 63 digits instead of 64,
    // a letter after the extension, and a first character that is not hexadecimal.
    for (const std::string& name : {upper + ".vlmw", digest + ".vlm", digest.substr(1) + ".vlmw", digest + ".vlmwx",
                                    "g" + digest.substr(1) + ".vlmw"})
        EXPECT_FALSE(isWindowsStateFileName(name)) << name;

    EXPECT_EQ(windowsStateFolder("/p/Song.vlmp", true), fs::path("/p/Song.vlmp/WindowsState"));
    EXPECT_EQ(windowsStateFolder("/p/Song.vlm", false), fs::path("/p/.Song.vlm.windows-state"));
}

TEST(ProjectPackagePaths, DestinationsInsidePackagesAtAnyDepth)
{
    tests::TempFolder temp;
    fs::create_directories(temp.path() / "Outer.vlmp/deep/er");
    const std::string inside = "Choose a project beside the existing .vlmp package, not inside it.";
    // The nearest parent, "er", is an ordinary folder; the refusal comes from Outer.vlmp two
    // levels further up. In the next case the parent does not exist at all, and the last case
    // shows that the package itself remains a valid destination.
    EXPECT_EQ(failureOf([&] { requireOutsidePackage(temp.path() / "Outer.vlmp/deep/er/New.vlmp"); }), inside);
    EXPECT_EQ(failureOf([&] { requireOutsidePackage(temp.path() / "Outer.vlmp/missing/New.vlm"); }), inside);
    EXPECT_EQ(failureOf([&] { requireOutsidePackage(temp.path() / "Outer.vlmp"); }), "");
}

TEST(ProjectPackagePaths, ExistingManifestsAreChecked)
{
    tests::TempFolder temp;
    const fs::path manifest = temp.path() / "Project.vlm";
    const std::string unrelated = "Choose a new package or an existing Velmora package, not an unrelated folder.";
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Only the header has to parse: the first case stops in the middle of its title field and
    // still passes. Versions 1 and 13 are accepted, 0 and 15 are refused as unsupported, and a
    // malformed header reports the parser's own message.
    for (const Case& c :
         {Case{"VELMORA_PROJECT 13\ntitle", ""}, Case{"VELMORA_PROJECT 1", ""},
          Case{"VELMORA_PROJECT 15\n",
               "This package uses an unsupported Velmora version. Save under a new name to preserve it."},
          Case{"VELMORA_PROJECT 0\n",
               "This package uses an unsupported Velmora version. Save under a new name to preserve it."},
          Case{"", "The existing package has no readable Velmora manifest. Choose a new project name."},
          Case{"VELMORA_PROJECT14\n", "Damaged project: expected 'VELMORA_PROJECT'."},
          Case{"VELMORA_PROJECT x", "Damaged project: invalid or missing value."},
          Case{"VELMORA_PROJECT 13x", "Damaged project: fields must be separated by whitespace."}}) {
        writeFileBytes(manifest, c.bytes);
        EXPECT_EQ(failureOf([&] { checkExistingManifest(manifest); }), c.expected) << c.bytes;
    }
    fs::remove(manifest);
    EXPECT_EQ(failureOf([&] { checkExistingManifest(manifest); }), unrelated);
    // The link's target gets a valid header, so the refusal can only be due to the link. The
    // target itself is then refused as a package because it is a file, not a folder.
    fs::create_symlink(temp.path() / "elsewhere", manifest);
    writeFileBytes(temp.path() / "elsewhere", "VELMORA_PROJECT 13\n");
    EXPECT_EQ(failureOf([&] { checkExistingManifest(manifest); }), unrelated);
    EXPECT_EQ(failureOf([&] { requireExistingPackage(temp.path() / "elsewhere"); }), unrelated);
}

TEST(ProjectPackagePaths, WindowsStateFoldersMustBeRealFolders)
{
    tests::TempFolder temp;
    const std::string refused = "Windows project state must be a directory, not a symbolic link or junction.";
    const fs::path folder = temp.path() / "WindowsState";
    // The flag decides whether a missing folder is created. It does not relax the type check: with
    // true, a link to a real folder and a regular file are still refused.
    EXPECT_EQ(failureOf([&] { ensureWindowsStateFolder(folder, false); }), refused);
    ensureWindowsStateFolder(folder, true);
    EXPECT_TRUE(fs::is_directory(folder));
    ensureWindowsStateFolder(folder, false);
    fs::create_symlink(folder, temp.path() / "Linked");
    EXPECT_EQ(failureOf([&] { ensureWindowsStateFolder(temp.path() / "Linked", true); }), refused);
    writeFileBytes(temp.path() / "File", "x");
    EXPECT_EQ(failureOf([&] { ensureWindowsStateFolder(temp.path() / "File", true); }), refused);
}

TEST(ProjectPackagePaths, WindowsStateReadsWithinTheProjectLimit)
{
    tests::TempFolder temp;
    const fs::path document = temp.path() / "state.vlmw";
    const std::string tooLarge = "Windows project state is not a regular file within the project size limit.";
    writeFileBytes(document, "");
    // The limit is 128 MiB, 128 * 1024 * 1024 = 134217728 bytes, and is inclusive; one byte more
    // is refused. resize_file pads with zero bytes, so no content has to be written here.
    fs::resize_file(document, 134217728);
    EXPECT_EQ(readWindowsState(document).size(), 134217728u);
    fs::resize_file(document, 134217729);
    EXPECT_EQ(failureOf([&] { readWindowsState(document); }), tooLarge);

    // The target is over the limit by now, yet the message is about opening: the link is refused
    // before its target's size is looked at.
    fs::create_symlink(document, temp.path() / "link.vlmw");
    EXPECT_EQ(failureOf([&] { readWindowsState(temp.path() / "link.vlmw"); }),
              "The project's Windows state is missing or cannot be safely opened.");
    EXPECT_EQ(failureOf([&] { readWindowsState(temp.path() / "missing.vlmw"); }),
              "The project's Windows state is missing or cannot be safely opened.");

    // Kernel files report sizes that differ from what they hold, as a document
    // that grows or shrinks while it is read.
    if (fs::exists("/proc/self/status"))
        EXPECT_EQ(failureOf([] { readWindowsState("/proc/self/status"); }),
                  "Windows project state changed while opening.");
    // sysfs reports a page, usually 4096 bytes, for an attribute whose text is a few characters
    // such as "0-7", so the read ends early. The size guard skips systems that report a small
    // size.
    const fs::path shorter = "/sys/devices/system/cpu/online";
    if (fs::exists(shorter) && fs::file_size(shorter) > 100)
        EXPECT_EQ(failureOf([&] { readWindowsState(shorter); }), "Windows project state was truncated while opening.");
}

TEST_F(ProjectPackageOpen, PackageOpensToTheWindowsSongAndReadPackageSongToTheManifest)
{
    const fs::path package = savedPackage();
    std::string notice = "stale";
    const Song opened = openProjectPackage(package, &notice);
    EXPECT_EQ(notice, "");
    EXPECT_TRUE(opened == song);
    EXPECT_FALSE(opened.tracks[0].stepRows.empty());

    const Song manifest = readPackageSong(package);
    EXPECT_TRUE(manifest == makeCompatiblePatterns(song));
    EXPECT_TRUE(manifest.tracks[0].stepRows.empty());
}

TEST_F(ProjectPackageOpen, PackageWithoutWindowsStateOpensWithoutNotice)
{
    const fs::path package = savedPackage();
    // With the whole folder gone the project counts as one without Windows state, so there is no
    // notice. A folder that remains but lacks the matching document does produce one.
    fs::remove_all(package / "WindowsState");
    std::string notice = "stale";
    EXPECT_TRUE(openProjectPackage(package, &notice) == makeCompatiblePatterns(song));
    EXPECT_EQ(notice, "");
}

TEST_F(ProjectPackageOpen, EveryWindowsStateFailureFallsBackWithItsNotice)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path& package, const fs::path& document)> damage;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"edited manifest",
         [](const fs::path& package, const fs::path&) {
             // One changed title changes the manifest's digest, so opening looks for a document
             // name that does not exist, although the old document is intact.
             std::string text = readFileBytes(package / "Project.vlm");
             text = tests::replaceOnce(text, "title \"Open me\"", "title \"Edited\"");
             writeFileBytes(package / "Project.vlm", text);
         },
         missingState},
        {"state of another song",
         [this](const fs::path&, const fs::path& document) {
             // This document is well formed and stands at the expected name. The new name of row
             // 36 shows in its compatible form, so the comparison with the manifest refuses it,
             // not the parser.
             Song other = song;
             other.tracks[0].stepRows[36].name = "Other";
             const ProjectMediaNames names = mediaFileNames(other);
             writeFileBytes(document, writeProjectText(other, {}, nullptr, 14, &names));
         },
         "Windows state does not match the saved compatible project."},
        {"damaged state",
         [](const fs::path&, const fs::path& document) { writeFileBytes(document, "VELMORA_PROJECT 14\nEND\n"); },
         "Damaged project: expected 'title'."},
        {"state folder is a link",
         [](const fs::path& package, const fs::path&) {
             fs::rename(package / "WindowsState", package / "Elsewhere");
             fs::create_symlink(package / "Elsewhere", package / "WindowsState");
         },
         "Windows project state must be a directory, not a symbolic link or junction."},
        {"state document is a link",
         [](const fs::path& package, const fs::path& document) {
             fs::rename(document, package / "moved.vlmw");
             fs::create_symlink(package / "moved.vlmw", document);
         },
         missingState},
    };
    for (const Case& c : cases) {
        const fs::path package = savedPackage(c.name + ".vlmp");
        // The name is taken from the manifest before the damage is done; "edited manifest" would
        // give another name afterwards. The assertion below makes sure that the damage meets a
        // real document.
        const fs::path document =
            package / "WindowsState" / (sha256Hex(readFileBytes(package / "Project.vlm")) + ".vlmw");
        ASSERT_TRUE(fs::is_regular_file(document));
        c.damage(package, document);
        std::string notice;
        const Song opened = openProjectPackage(package, &notice);
        EXPECT_EQ(notice, noticePrefix + c.reason + noticeSuffix) << c.name;
        EXPECT_TRUE(opened == readPackageSong(package)) << c.name;
        EXPECT_TRUE(opened.tracks[0].stepRows.empty()) << c.name;
    }
}

TEST_F(ProjectPackageOpen, SingleFilesUseTheirHiddenSiblingFolder)
{
    const fs::path file = temp.path() / "Song.vlm";
    saveProjectPackage(song, file);
    std::string notice;
    EXPECT_TRUE(openProjectPackage(file, &notice) == song);
    EXPECT_EQ(notice, "");

    // A version-14 file is read directly; its sibling folder is not consulted.
    const fs::path direct = temp.path() / "Direct.vlm";
    writeFileBytes(direct, tests::projectText(song, 14));
    // A link in place of the state folder would be refused with a notice if it were looked at, so
    // the empty notice shows that it was not.
    fs::create_symlink(temp.path() / "nowhere", temp.path() / ".Direct.vlm.windows-state");
    EXPECT_TRUE(openProjectPackage(direct, &notice) == song);
    EXPECT_EQ(notice, "");

    // A carriage return after the version does not match the compatible header.
    std::string crlf = readFileBytes(file);
    // The header text is 18 bytes long, so the carriage return lands between the version and its
    // line feed. The file then reads as the plain manifest song, again without a look at the
    // linked state folder.
    crlf.insert(std::string("VELMORA_PROJECT 13").size(), "\r");
    const fs::path windowsLine = temp.path() / "Crlf.vlm";
    writeFileBytes(windowsLine, crlf);
    fs::create_symlink(temp.path() / "nowhere", temp.path() / ".Crlf.vlm.windows-state");
    EXPECT_TRUE(openProjectPackage(windowsLine, &notice) == readPackageSong(file));
    EXPECT_EQ(notice, "");
}

TEST_F(ProjectPackageOpen, LinksAsPackageOrManifestAreRefused)
{
    const fs::path package = savedPackage();
    fs::create_symlink(package, temp.path() / "Linked.vlmp");
    EXPECT_EQ(failureOf([&] { openProjectPackage(temp.path() / "Linked.vlmp"); }),
              "Project packages cannot be symbolic links.");
    // Only the place of the manifest's bytes changes, so the refusal is about the link alone.
    fs::rename(package / "Project.vlm", temp.path() / "manifest");
    fs::create_symlink(temp.path() / "manifest", package / "Project.vlm");
    EXPECT_EQ(failureOf([&] { openProjectPackage(package); }), "Project manifest cannot be a symbolic link.");
    EXPECT_EQ(failureOf([&] { readPackageSong(package); }), "Project manifest cannot be a symbolic link.");
}
} // namespace
} // namespace velmora
