// MIDI capsules: a captured song frozen as "Original.vlmp" in private storage,
// copied out of a project as strictly as it was made, and every capsule
// folder checked for exactly what it may hold.

#include "recording_project/recording_midi_capsule_storage.h"
#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include "recording_project/private_recording_storage.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace velmora {
namespace {
using namespace fixtures;

TEST(RecordingMidiCapsule, CreatedCapsuleHoldsTheReadBackSongAndNoWindowState)
{
    tests::ScratchFolder scratch;
    const auto song = capsuleSong(true);
    const auto capsule = createRecordingMidiCapsule(song, scratch.path, {});
    const auto package = capsule->packagePath();
    EXPECT_EQ(package.filename(), "Original.vlmp");
    EXPECT_FALSE(std::filesystem::exists(package / "WindowsState"));
    EXPECT_EQ(capsule->projectSha256(), sha256Hex(readBytes(package / "Project.vlm")));
    ASSERT_TRUE(capsule->song());
    EXPECT_EQ(capsule->song()->tracks.size(), song.tracks.size());
    EXPECT_GT(capsule->approximateBytes(), 208u);

    // Retained again from its folder (as an opened project does): a copy in a folder of its own.
    const auto copy = retainRecordingMidiCapsule(package, capsule->projectSha256(), scratch.path, {});
    EXPECT_NE(copy->packagePath(), package);
    EXPECT_EQ(*copy->song(), *capsule->song());
    EXPECT_EQ(readBytes(copy->packagePath() / "Project.vlm"), readBytes(package / "Project.vlm"));
    for (const auto& entry : std::filesystem::directory_iterator(package / "Media"))
        EXPECT_EQ(readBytes(copy->packagePath() / "Media" / entry.path().filename()), readBytes(entry.path()));
}

TEST(RecordingMidiCapsule, ValidationRefusesWhatACapsuleMayNotHold)
{
    tests::ScratchFolder scratch;
    const auto capsule = createRecordingMidiCapsule(capsuleSong(true), scratch / "", {});
    const auto sha = capsule->projectSha256();

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a note beside the manifest", [](const auto& f) { writeBytes(f / "notes.txt", "x"); },
         "MIDI capsule has unsupported supplemental files."},
        {"media folder in lower case", [](const auto& f) { std::filesystem::rename(f / "Media", f / "media"); },
         "MIDI capsule has unsupported supplemental files."},
        {"unreferenced media", [](const auto& f) { writeBytes(f / "Media" / (std::string(64, 'a') + ".pcm"), "xx"); },
         "MIDI capsule contains unreferenced media."},
        {"changed manifest", [](const auto& f) { writeBytes(f / "Project.vlm", readBytes(f / "Project.vlm") + "\n"); },
         "MIDI source manifest checksum changed."},
    };
    for (const auto& c : cases) {
        const auto folder = scratch / "Check.vlmp";
        std::filesystem::remove_all(folder);
        std::filesystem::copy(capsule->packagePath(), folder, std::filesystem::copy_options::recursive);
        c.spoil(folder);
        EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { validateRecordingMidiCapsule(folder, sha, {}); }),
                  c.message)
            << c.name;
    }

    // A version-14 header is refused even when the digest is the expected one.
    const auto folder = scratch / "Fourteen.vlmp";
    std::filesystem::create_directories(folder);
    auto text = readBytes(capsule->packagePath() / "Project.vlm");
    text.replace(0, std::string("VELMORA_PROJECT 13").size(), "VELMORA_PROJECT 14");
    writeBytes(folder / "Project.vlm", text);
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { validateRecordingMidiCapsule(folder, sha256Hex(text), {}); }),
              "MIDI capsule requires genuine schema 13.");
}

TEST(RecordingMidiCapsule, AssetWithoutStoredDigestReadsBackWithPortableMedia)
{
    tests::ScratchFolder scratch;
    auto song = capsuleSong(true);
    // A capsule keeps media only as external files named by digest, so an asset without one gains it.
    auto asset = std::make_shared<AudioAsset>(*song.tracks[1].audioClips[0].asset);
    asset->sha256.clear();
    song.tracks[1].audioClips[0].asset = asset;
    const auto capsule = createRecordingMidiCapsule(song, scratch.path, {});
    // The package writer stores every asset as an external file, so the capsule reads back with digests.
    for (const auto& track : capsule->song()->tracks)
        for (const auto& clip : track.audioClips)
            EXPECT_FALSE(clip.asset->sha256.empty());
}
// A capsule song whose audio is too large to stay resident, so that reading the
// capsule back opens it as disk audio from inside the capsule's private folder.
Song capsuleSongWithDiskAudio()
{
    Song song = capsuleSong(true);
    auto& clip = song.tracks[1].audioClips[0];
    auto asset = std::make_shared<AudioAsset>(*clip.asset);
    asset->pcm16.resize(4'500'000);
    for (std::size_t i = 0; i < asset->pcm16.size(); ++i)
        asset->pcm16[i] = static_cast<std::int16_t>((i * 37) % 20'000);
    clip.asset = asset;
    return song;
}

// Releases one more private folder and waits until the reaper removed it, so
// that every lease released before it has been seen by the reaper too.
void letTheReaperCatchUp(const std::filesystem::path& storage)
{
    std::filesystem::path marker;
    {
        const auto lease = privateDirectory(storage);
        marker = lease->path();
    }
    ASSERT_TRUE(tests::waitUntil([&] { return !std::filesystem::exists(marker); }, tests::eventDeadline,
                                 std::chrono::milliseconds(10)));
}

TEST(RecordingMidiCapsule, DiskAudioOfACapsuleSongKeepsTheCapsuleFolder)
{
    tests::ScratchFolder scratch;
    auto made = createRecordingMidiCapsule(capsuleSongWithDiskAudio(), scratch.path, {});
    auto retained = retainRecordingMidiCapsule(made->packagePath(), made->projectSha256(), scratch.path, {});

    struct Case {
        const char* name;
        std::shared_ptr<const RecordingMidiCapsule> capsule;
    };
    std::vector<Case> cases;
    cases.push_back({"created", std::move(made)});
    cases.push_back({"retained", std::move(retained)});
    for (auto& c : cases) {
        const auto folder = c.capsule->packagePath().parent_path();
        auto song = c.capsule->song();
        ASSERT_TRUE(song->tracks[1].audioClips[0].asset->isDiskBacked()) << c.name;
        c.capsule.reset();
        letTheReaperCatchUp(scratch.path);
        // The capsule is gone, but its song still reads audio from the folder.
        EXPECT_TRUE(std::filesystem::exists(folder / "Original.vlmp" / "Project.vlm")) << c.name;
        song.reset();
        EXPECT_TRUE(tests::waitUntil([&] { return !std::filesystem::exists(folder); }, tests::eventDeadline,
                                     std::chrono::milliseconds(10)))
            << c.name;
    }
}
} // namespace
} // namespace velmora
