// The file rules of recording projects: where a project may be saved, what a
// project tree may hold, copies of immutable sources into private storage and
// the staging of retained audio.

#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/scratch_folder.h"

#include "recording_project/recording_project_files.h"
#include "recording_store/state/recording_state_error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace velmora {
namespace {
using namespace fixtures;

TEST(RecordingProjectFiles, TargetRules)
{
    tests::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "Song.vlmp");
    std::filesystem::create_directories(scratch / "Folder");
    struct Case {
        std::filesystem::path path;
        const char* expected;
    };
    // The package is found above the direct parent as well: "Deeper" does not exist, yet its row
    // is refused because of Song.vlmp. The whole extension counts, so ".vlmproj" fails although it
    // begins with ".vlmp". The target itself may be missing, as in the last two rows, but its
    // parent folder may not.
    const Case cases[] = {
        {scratch / "Song.vlmp" / "Inner.vlm", "Choose a recording project outside an existing package."},
        {scratch / "Song.vlmp" / "Deeper" / "Inner.vlmp", "Choose a recording project outside an existing package."},
        {scratch / "Song.vlmproj", "Choose a .vlmp or .vlm recording project."},
        {scratch / "Missing" / "Song.vlm", "Recording storage directory is unavailable."},
        {scratch / "Folder" / ".." / "Song.vlm", "Recording project paths cannot traverse parent folders."},
        {"", "Recording project path is empty."},
        {scratch / "Song.VLMP", "(no refusal)"},
        {scratch / "Folder" / "Song.vlm", "(no refusal)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { requireRecordingProjectTarget(c.path); }), c.expected)
            << c.path;
}

TEST(RecordingProjectFiles, TreeHoldsOnlyRealFoldersAndRegularFilesNineLevelsDeep)
{
    tests::ScratchFolder scratch;
    auto deepest = scratch / "Tree.vlmp";
    // Eight nested folders put the file written below at level nine, the deepest place an entry
    // may have.
    for (int level = 1; level <= 8; ++level)
        deepest /= "level" + std::to_string(level);
    std::filesystem::create_directories(deepest);
    writeBytes(deepest / "file", "x");
    std::vector<std::string> stages;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) { stages.emplace_back(stage); };
    EXPECT_NO_THROW(checkRecordingProjectTree(scratch / "Tree.vlmp", options));
    // The nine entries are the folders level1 to level8 and the one file; the tree's own root is
    // not counted.
    EXPECT_EQ(stages.size(), 9u); // one "flush-project-directory" per entry
    // A folder at level nine is refused even while empty, although a file at that level has just
    // passed.
    std::filesystem::create_directories(deepest / "level9");
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { checkRecordingProjectTree(scratch / "Tree.vlmp", {}); }),
              "Recording project nesting is too deep.");
    // The folder has to go first, or the walk could still end with the nesting refusal instead of
    // reaching the link.
    std::filesystem::remove(deepest / "level9");
    // The link points to a regular file inside the same tree, so the refusal cannot come from a
    // broken or outside target.
    std::filesystem::create_symlink(deepest / "file", deepest / "link");
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { checkRecordingProjectTree(scratch / "Tree.vlmp", {}); }),
              "Recording project paths cannot follow symbolic links.");
}

// Holds the process at its open descriptors until destroyed: the next open of
// any file or folder fails with EMFILE.
class DescriptorsExhausted {
public:
    // An open takes the lowest free descriptor, and the soft limit is one above the highest number
    // allowed. With 0 to 6 in use the probe gets 7, and a limit of 7 leaves no number to hand out.
    // Descriptors already open keep working, but closing one below the limit would let the next
    // open succeed.
    DescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = open("/dev/null", O_RDONLY); // the lowest descriptor not in use
        close(lowestFree);
        rlimit lowered = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorsExhausted() { setrlimit(RLIMIT_NOFILE, &saved); }
    // A copy would restore the limit when it is destroyed, while the first object is still meant
    // to hold it down.
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

private:
    rlimit saved{};
};

// A folder of the tree that cannot be listed ends the walk with the listing's
// own error, for the folder given and for a folder met inside it.
TEST(RecordingProjectFiles, TreeWalkReportsAFolderThatCannotBeListed)
{
    if (tests::undefinedSanitizerBuild)
        GTEST_SKIP() << "with every descriptor in use the undefined-behaviour sanitizer cannot open the pipe it "
                        "checks each virtual call's object through, and reports every such call";
    tests::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "Tree.vlmp" / "Inner");
    struct Case {
        const char* name;
        bool exhaustBeforeTheWalk; // else when the walk meets "Inner"
        // The folder that the error must name as its first path.
        std::filesystem::path unlisted;
    };
    const Case cases[] = {
        {"the folder given", true, scratch / "Tree.vlmp"},
        {"a folder inside it", false, scratch / "Tree.vlmp" / "Inner"},
    };
    for (const Case& c : cases) {
        // Empty until one of two places fills it: the line before the walk, or the stage callback
        // during it. Being local to the loop, it also lifts the limit if an unexpected exception
        // leaves the body.
        std::optional<DescriptorsExhausted> exhausted;
        RecordingStorageOptions options;
        options.stage = [&](std::string_view) {
            // "Inner" is the only entry of the tree, so the first stage call comes after the root
            // was opened and before "Inner" is. The check matters for later calls: emplace on a
            // filled optional destroys the old value first, which would briefly restore the limit.
            if (!exhausted)
                exhausted.emplace();
        };
        if (c.exhaustBeforeTheWalk)
            exhausted.emplace();
        std::string message = "(no error)";
        std::error_code code;
        std::filesystem::path path;
        try {
            checkRecordingProjectTree(scratch / "Tree.vlmp", options);
        } catch (const std::filesystem::filesystem_error& error) {
            message = error.what();
            code = error.code();
            path = error.path1();
        }
        // The limit is lifted before the checks, so that they and the next case can open files
        // again.
        exhausted.reset();
        // This text comes from the standard library's own exception, not from the recording code,
        // so a library that words it differently would fail here.
        EXPECT_NE(message.find("directory_iterator::directory_iterator"), std::string::npos)
            << c.name << ": " << message;
        EXPECT_EQ(code, std::errc::too_many_files_open) << c.name;
        EXPECT_EQ(path, c.unlisted) << c.name;
    }
}

TEST(RecordingProjectFiles, ImmutableCopyHonoursItsLimitAndItsDigest)
{
    tests::ScratchFolder scratch;
    const auto bytes = pcm16Bytes(1'000'000, 3); // two blocks of copying
    writeBytes(scratch / "source.pcm", bytes);
    const auto sha = sha256Hex(bytes);
    std::size_t blocks = 0;
    RecordingStorageOptions options;
    // The comparison adds 1 for a copied block and 0 for every other stage.
    options.stage = [&](std::string_view stage) { blocks += stage == "copy-block"; };
    // The limit is inclusive: a source of exactly that size is copied, and one byte less in the
    // call below refuses it.
    copyImmutableRecordingSource(scratch / "source.pcm", scratch / "exact.pcm", sha, bytes.size(), options);
    EXPECT_EQ(readBytes(scratch / "exact.pcm"), bytes);
    EXPECT_EQ(blocks, 2u);
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] {
                  copyImmutableRecordingSource(scratch / "source.pcm", scratch / "over.pcm", sha, bytes.size() - 1, {});
              }),
              "Recording source exceeds its size limit.");
    // The size refusal leaves no destination file behind.
    EXPECT_FALSE(std::filesystem::exists(scratch / "over.pcm"));
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] {
                  copyImmutableRecordingSource(scratch / "source.pcm", scratch / "wrong.pcm", std::string(64, '0'),
                                               bytes.size(), {});
              }),
              "Copied recording source checksum differs.");
    // Another program appending while the copy runs.
    RecordingStorageOptions appending;
    // The flag lives in the lambda, hence mutable, and limits the append to the first block.
    appending.stage = [&, done = false](std::string_view stage) mutable {
        if (stage == "copy-block" && !done) {
            done = true;
            // The temporary stream closes at the end of this statement, so the four bytes are in
            // the file before the copy goes on.
            std::ofstream(scratch / "source.pcm", std::ios::app | std::ios::binary) << "more";
        }
    };
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] {
                  // Twice the size leaves room for the appended bytes, so the size limit cannot be
                  // what refuses. This check has to come last, because source.pcm no longer
                  // matches its digest afterwards.
                  copyImmutableRecordingSource(scratch / "source.pcm", scratch / "moving.pcm", sha, bytes.size() * 2,
                                               appending);
              }),
              "Recording source changed while copying.");
}

// Each swap runs between the inspection of the source and its opening. Where a replacement exists
// it has the same bytes, so neither size nor digest could tell it from the first file.
TEST(RecordingProjectFiles, ASourceSwappedAfterItsInspectionIsRefusedByTheOpenOrTheIdentity)
{
    tests::ScratchFolder scratch;
    const auto bytes = pcm16Bytes(4'800, 3);
    const auto sha = sha256Hex(bytes);
    writeBytes(scratch / "other.pcm", bytes);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> swap;
        std::string expected;
        int code; // 0: a refusal of the recording rules
    };
    const Case cases[] = {
        {"a link to a file of the same bytes",
         [&](const std::filesystem::path& source) {
             // The name must be free first, because create_symlink fails on an existing one.
             std::filesystem::remove(source);
             std::filesystem::create_symlink(scratch / "other.pcm", source);
         },
         "Open recording source", EINVAL}, // the open's word for a final link it will not follow
        {"removed", [](const std::filesystem::path& source) { std::filesystem::remove(source); },
         "Open recording source", ENOENT},
        {"another file of the same bytes",
         [&](const std::filesystem::path& source) {
             // Kept aside, so the new file cannot reuse its inode.
             std::filesystem::rename(source, scratch / "kept-aside.pcm");
             writeBytes(source, bytes);
         },
         "Recording source changed before copying.", 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own pair of names, since the swaps leave links or new files behind.
        // The number advances only after the destination is named, so source-0 goes with copy-0.
        const auto source = scratch / ("source-" + std::to_string(index) + ".pcm");
        const auto destination = scratch / ("copy-" + std::to_string(index++) + ".pcm");
        writeBytes(source, bytes);
        RecordingStorageOptions options;
        options.stage = [&](std::string_view stage) {
            if (stage == "before-source-open")
                c.swap(source);
        };
        std::string message = "(no refusal)";
        int code = 0;
        try {
            copyImmutableRecordingSource(source, destination, sha, bytes.size(), options);
        } catch (const RecordingStateError& error) {
            // The code stays 0 here, which is what a table row with code 0 expects; the handler
            // below takes over the system's error number.
            message = error.what();
        } catch (const std::system_error& error) {
            message = error.what();
            code = error.code().value();
        }
        // Only the beginning is compared, because a system_error adds the system's description
        // after the given text.
        EXPECT_TRUE(message.starts_with(c.expected)) << c.name << ": " << message;
        EXPECT_EQ(code, c.code) << c.name << ": " << message;
        EXPECT_FALSE(std::filesystem::exists(destination)) << c.name;
    }
}

TEST(RecordingProjectFiles, RetainedAudioIsStagedOncePerDigest)
{
    tests::ScratchFolder scratch;
    const auto pcm = pcm16Bytes(4'800, 9);
    const auto asset = residentTakeAsset(pcm);
    // The state is built from the same bytes as the asset, so the digest of its first source fits
    // what is staged.
    const auto state = takeState(pcm, recordingDigest(5));
    const auto& source = state.audioSources[0];
    std::size_t blocks = 0;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) { blocks += stage == "write-original-block"; };
    stageRetainedAudio(*asset, source, scratch / "take.pcm", options);
    EXPECT_EQ(readBytes(scratch / "take.pcm"), pcm);
    EXPECT_EQ(blocks, 1u);
    // A second source with the same digest finds the file and only compares it.
    stageRetainedAudio(*asset, source, scratch / "take.pcm", options);
    // The count still being 1 shows that the second call wrote nothing.
    EXPECT_EQ(blocks, 1u);
    // A file already at the destination is not accepted for its name alone: its content has to
    // match the digest.
    writeBytes(scratch / "other.pcm", "not the take");
    EXPECT_EQ(
        tests::refusalOf<RecordingStateError>([&] { stageRetainedAudio(*asset, source, scratch / "other.pcm", {}); }),
        "Duplicate audio source checksum differs.");
}

TEST(RecordingProjectFiles, RetainedSourcesMustMatchTheirResources)
{
    tests::ScratchFolder scratch;
    const auto made = takeSession(scratch.path);
    const auto& state = *made.session->state;
    // The untouched session passes, so each refusal below comes from the one change its case
    // makes.
    EXPECT_NO_THROW(checkRetainedRecordingSources(state, *made.song, made.session->resources));

    struct Case {
        const char* name;
        std::function<void(RecordingSessionResources&)> spoil;
        const char* message;
    };
    // The spoilers change the first entry of each map, so the session must hold at least one audio
    // original, one MIDI original and one MIDI package.
    const std::vector<Case> cases = {
        {"missing audio", [](auto& r) { r.audioOriginals.begin()->second = nullptr; },
         "Retained original audio is missing."},
        {"other rate",
         [](auto& r) {
             // The asset is shared with the session, so it is copied before its rate changes; the
             // later cases then still start from the right one.
             auto asset = std::make_shared<AudioAsset>(*r.audioOriginals.begin()->second);
             asset->sampleRate = 44'100;
             r.audioOriginals.begin()->second = asset;
         },
         "Retained original audio metadata differs."},
        {"capsule of another song", [&](auto& r) { r.midiOriginals.begin()->second = made.song; },
         "MIDI capsule provenance differs from its captured source."},
        {"no capsule", [](auto& r) { r.midiPackages.begin()->second = nullptr; },
         "MIDI original lacks immutable capsule provenance. Prepare it before attaching takes."},
    };
    for (const auto& c : cases) {
        // Copying the resources copies the maps but shares what they point to, so replacing a
        // pointer affects this case alone.
        auto resources = std::make_shared<RecordingSessionResources>(*made.session->resources);
        c.spoil(*resources);
        EXPECT_EQ(
            tests::refusalOf<RecordingStateError>([&] { checkRetainedRecordingSources(state, *made.song, resources); }),
            c.message)
            << c.name;
    }
}
} // namespace
} // namespace velmora
