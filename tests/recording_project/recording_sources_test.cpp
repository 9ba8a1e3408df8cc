/*
 * Exercises the checks on the folder entries of a MIDI capsule, on the song outline made from a
 * capsule, and on retained audio, both as a file and against the PCM of a base song. Most checks
 * report a problem by throwing, and refusalOf turns the outcome into text: the message, or "(no
 * refusal)". The tests compare that text exactly, so rewording a message in the checks means
 * changing it here too. Tests that touch the disk each work in a ScratchFolder of their own, and
 * the table-driven ones rebuild the checked path before every case, so the order of cases does not
 * matter.
 */
#include "model/song.h"
#include "platform/text/sha256.h"
#include "recording_project/state_folder/recording_capsule_checks.h"
#include "recording_project/state_folder/retained_recording_sources.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"
#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {
using tests::refusalOf;
using tests::ScratchFolder;

TEST(RecordingCapsuleChecks, OnlyTheMusicalDocumentAndMediaMayBeInACapsule)
{
    ScratchFolder scratch;
    const auto capsule = scratch / "capsule.vlmp";
    struct Case {
        const char* name;
        // Runs after the loop has recreated the capsule as an empty folder, so it adds only the
        // entries that its case is about.
        std::function<void()> arrange;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", [] {}, "(no refusal)"},
        {"document only", [&] { fixtures::writeBytes(capsule / "Project.vlm", "x"); }, "(no refusal)"},
        {"document and media",
         [&] {
             fixtures::writeBytes(capsule / "Project.vlm", "x");
             std::filesystem::create_directory(capsule / "Media");
         },
         "(no refusal)"},
        {"stray thumbnail", [&] { fixtures::writeBytes(capsule / "Thumbs.db", "x"); },
         "A MIDI source capsule contains unsupported supplemental files."},
        {"lower-case document", [&] { fixtures::writeBytes(capsule / "project.vlm", "x"); },
         "A MIDI source capsule contains unsupported supplemental files."},
        {"media as a file", [&] { fixtures::writeBytes(capsule / "Media", "x"); },
         "Recording data directory is missing or invalid."},
        {"document as a folder", [&] { std::filesystem::create_directory(capsule / "Project.vlm"); },
         "Recording data must be a regular file."},
        {"document as a link",
         [&] {
             // The link points to an existing regular file, so the refusal comes from the link
             // itself and not from a missing target.
             fixtures::writeBytes(scratch / "elsewhere.vlm", "x");
             std::filesystem::create_symlink(scratch / "elsewhere.vlm", capsule / "Project.vlm");
         },
         "Recording data cannot follow symbolic links."},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, or does nothing on the first pass, when the folder
        // does not exist yet. For the link case it deletes the link and leaves elsewhere.vlm
        // alone.
        std::filesystem::remove_all(capsule);
        std::filesystem::create_directory(capsule);
        c.arrange();
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkMidiCapsuleEntries(capsule); }), c.expected) << c.name;
    }
    // A capsule path that does not exist gives the same message as a Media entry that is a file.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkMidiCapsuleEntries(scratch / "missing.vlmp"); }),
              "Recording data directory is missing or invalid.");
}

TEST(RecordingCapsuleChecks, OutlineKeepsLengthAndTrackRolesOnly)
{
    Song song = fixtures::capsuleSong();
    song.arrangementBars = 6;
    Track owner;
    owner.id = "kit";
    owner.sharedKit = true;
    owner.name = "Kit";
    Track part;
    part.id = "part";
    part.sharedKitOwnerId = "kit";
    // Set to a value other than the -1 expected below, as are the note and the gain, so that
    // copying the track whole would fail the test.
    part.kitPadNote = 64;
    part.notes.push_back(Note{});
    part.gain = 0.2f;
    Track pads;
    pads.id = "pads";
    pads.padOutputTrack = true;
    song.tracks = {owner, part, pads};

    const Song outline = makeSongOutline(song);
    EXPECT_EQ(outline.explicitLengthTicks, 6 * 3'840); // no explicit length: bars × 3840
    ASSERT_EQ(outline.tracks.size(), 3u);
    EXPECT_TRUE(outline.tracks[0].sharedKit);
    EXPECT_EQ(outline.tracks[1].sharedKitOwnerId, "kit");
    EXPECT_EQ(outline.tracks[1].kitPadNote, -1);
    EXPECT_TRUE(outline.tracks[1].notes.empty());
    EXPECT_EQ(outline.tracks[1].gain, Track{}.gain);
    EXPECT_TRUE(outline.tracks[2].padOutputTrack);
    EXPECT_EQ(outline.tracks[0].name, "");

    // An explicit length wins over the bar count: the result is 10,000 although 6 bars would still
    // give 23,040.
    song.explicitLengthTicks = 10'000;
    EXPECT_EQ(makeSongOutline(song).explicitLengthTicks, 10'000);
}

// The lookup goes by the digest in the capsule's file name. Sources b and c share digest 2, so the
// answer must be b, the earlier one; digest 3 belongs to no source and gives the end iterator.
TEST(RecordingCapsuleChecks, StagedCapsuleMatchesTheFirstSourceOfItsName)
{
    const std::vector<RecordingMidiSource> sources{{"a", "", fixtures::recordingDigest(1)},
                                                   {"b", "", fixtures::recordingDigest(2)},
                                                   {"c", "", fixtures::recordingDigest(2)}};
    EXPECT_EQ(findStagedMidiSource(sources, "/s/Midi/" + fixtures::recordingDigest(2) + ".vlmp")->id, "b");
    EXPECT_EQ(findStagedMidiSource(sources, "/s/Midi/" + fixtures::recordingDigest(3) + ".vlmp"), sources.end());
}

// Describes exactly the given bytes, so length and digest agree by construction and a case can
// reach the sample check, which depends on the format. Fields not set here keep their defaults.
RecordingAudioSource sourceFor(const std::string& bytes, RecordingSampleFormat format)
{
    RecordingAudioSource source;
    source.sha256 = sha256Hex(bytes);
    source.byteCount = bytes.size();
    source.sampleFormat = format;
    return source;
}

TEST(RetainedRecordingSources, AudioFileMustHaveItsLengthDigestAndFiniteFloats)
{
    ScratchFolder scratch;
    const auto file = scratch / "take.pcm";
    const auto bytes = fixtures::pcm16Bytes(1'000, 3);
    const auto source = sourceFor(bytes, RecordingSampleFormat::s16le);
    // The length stays the same, so only the digest can reveal the change.
    auto flipped = bytes;
    flipped[500] ^= 1;
    // These bytes are used twice. Read as f32le they are refused for the infinity although their
    // digest matches; read as s16le they pass, because every 16-bit pattern is a valid integer.
    const auto infinity = fixtures::f32Bytes({0.25f, std::numeric_limits<float>::infinity()});
    struct Case {
        const char* name;
        std::string content; // empty: no file
        RecordingAudioSource source;
        std::string expected;
    };
    const Case cases[] = {
        {"intact", bytes, source, "(no refusal)"},
        {"missing", "", source, "Retained audio is missing or its length changed."},
        {"one byte short", bytes.substr(1), source, "Retained audio is missing or its length changed."},
        {"one byte long", bytes + "x", source, "Retained audio is missing or its length changed."},
        {"one bit flipped", flipped, source, "Retained audio checksum mismatch."},
        {"float infinity", infinity, sourceFor(infinity, RecordingSampleFormat::f32le),
         "Recording PCM contains a nonfinite sample."},
        {"same bytes as 16-bit", infinity, sourceFor(infinity, RecordingSampleFormat::s16le), "(no refusal)"},
        {"float subnormal", fixtures::f32Bytes({std::numeric_limits<float>::denorm_min()}),
         sourceFor(fixtures::f32Bytes({std::numeric_limits<float>::denorm_min()}), RecordingSampleFormat::f32le),
         "(no refusal)"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        if (!c.content.empty())
            fixtures::writeBytes(file, c.content);
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { verifyRetainedAudioFile(file, c.source, {}); }), c.expected)
            << c.name;
    }

    // The size is judged first: a file of the wrong length is never opened.
    fixtures::writeBytes(file, bytes.substr(1));
    int reads = 0;
    RecordingStorageOptions counting;
    // Counts the checkpoints that the check reports, so zero means it stopped before reaching the
    // first one.
    counting.stage = [&](std::string_view) { ++reads; };
    EXPECT_ANY_THROW(verifyRetainedAudioFile(file, source, counting));
    EXPECT_EQ(reads, 0);

    // With a destination the whole file is copied before the mismatch is reported.
    fixtures::writeBytes(file, flipped);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { verifyRetainedAudioFile(file, source, {}, scratch / "copy.pcm"); }),
              "Retained audio checksum mismatch.");
    // The copy remains after the throw and holds the altered bytes, so a file at the destination
    // does not show that verification succeeded.
    EXPECT_EQ(fixtures::readBytes(scratch / "copy.pcm"), flipped);

    // The file has to go first, because a directory cannot be created over it. A directory at the
    // path is refused for its kind, with a different message from a missing file.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { verifyRetainedAudioFile(file, source, {}); }),
              "Recording data must be a regular file.");
}

TEST(RetainedRecordingSources, SourceSharingABaseAssetIdentityMustHoldItsPcm)
{
    const auto pcm = fixtures::pcm16Bytes(4'800, 1);
    Song song = fixtures::storageSong("Base");
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "asset-take";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    // The vector needs its full size before memcpy writes into it. Copying the raw bytes makes the
    // asset's PCM identical to pcm, which the first check below relies on.
    asset->pcm16.resize(4'800);
    std::memcpy(asset->pcm16.data(), pcm.data(), pcm.size());
    AudioClip clip;
    clip.id = "clip";
    clip.frameCount = 4'800;
    clip.asset = asset;
    song.tracks[0].audioClips.push_back(clip);
    const RecordingCapsuleSongs outlines{
        {fixtures::ids::midiSource, std::make_shared<const Song>(makeSongOutline(fixtures::capsuleSong()))}};

    auto state = fixtures::storageState(fixtures::recordingDigest(9), pcm, fixtures::recordingDigest(3), 2);
    EXPECT_NO_THROW(checkBaseSourceIdentities(state, song, outlines));

    // Same shape, other samples: only the digest of the asset's own PCM tells.
    auto other = fixtures::pcm16Bytes(4'800, 2);
    // Only the digest changes; the asset identity still matches the clip's asset, so the
    // comparison takes place and fails.
    state.audioSources[0].sha256 = sha256Hex(other);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkBaseSourceIdentities(state, song, outlines); }),
              "Retained source identity differs from the base PCM.");

    // A source whose asset identity the song does not use is not compared.
    state.audioSources[0].assetId = "asset-elsewhere";
    // The digest is still the wrong one from the previous step, so passing here shows that the
    // source was skipped because of its asset identity.
    EXPECT_NO_THROW(checkBaseSourceIdentities(state, song, outlines));
}
} // namespace
} // namespace velmora
