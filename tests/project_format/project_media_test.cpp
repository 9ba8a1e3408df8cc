/*
 * Follows a song's audio into and out of a project package: gathering the assets a song refers to,
 * hashing their PCM, turning a digest into a path under Media, and loading that file back into an
 * AudioAsset. Media files are named by the digest of their own bytes, so the PackageMedia tests
 * store a file first and hand the resulting reference to the loader. Refusals are compared as
 * whole messages. Where several checks could refuse the same input, the data is built to pass the
 * earlier ones, so the message shows which check answered.
 */
#include "project_format/project_media.h"

#include "model/song.h"
#include "project_format/canonical_base64.h"
#include "tests/project_format/media_fixtures.h"
#include "tests/project_format/temp_folder.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace velmora {
namespace {
namespace fs = std::filesystem;

std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "");
}

Track audioTrack(std::vector<SharedAudioAsset> assets)
{
    Track track;
    // The id comes from the number of assets, so two tracks with one asset each are both
    // "track-1"; the collection tests rely on that not being refused.
    track.id = "track-" + std::to_string(assets.size());
    track.kind = 1;
    for (const SharedAudioAsset& asset : assets) {
        AudioClip clip;
        clip.asset = asset;
        track.audioClips.push_back(clip);
    }
    return track;
}

TEST(ProjectMedia, CollectsEveryReferencedAssetOnceInIdentityOrder)
{
    const auto shared = tests::residentAsset("b-shared", 100);
    const auto original = tests::residentAsset("a-original", 50);
    const auto history = tests::residentAsset("c-history", 20);
    const auto sample = tests::residentAsset("d-sample", 30);
    const auto pad = tests::residentAsset("e-pad", 30);

    // Five different places hold an asset here: a clip, its tempo follow state, its processing
    // history, the sampler source and a pad. A collector that skips one of them loses that name
    // from the expected list.
    Song song;
    Track track = audioTrack({shared, shared});
    track.audioClips[1].tempoFollow = TempoFollowState{};
    track.audioClips[1].tempoFollow->asset = original;
    AudioClipState earlier;
    earlier.asset = history;
    track.audioClips[0].processingHistory.push_back(ProcessingStep{"Cleanup", {earlier}});
    song.tracks.push_back(track);

    Track sampler;
    sampler.id = "sampler";
    sampler.sampler = SamplerSettings{};
    sampler.sampler->source.asset = sample;
    sampler.sampler->pads.resize(2);
    sampler.sampler->pads[1].source.asset = pad; // pad 0 is an empty slot and is skipped
    song.tracks.push_back(sampler);

    // An equal asset under the same identity but another object is accepted once.
    const auto equalCopy = std::make_shared<AudioAsset>(*shared);
    song.tracks.push_back(audioTrack({equalCopy}));

    const SongAudioAssets assets = collectSongAudioAssets(song);
    std::vector<std::string> identities;
    for (const auto& [identity, asset] : assets)
        identities.push_back(identity);
    // The walk meets b-shared on the first clip, yet a-original leads the result, so the order
    // follows the identity and not the place in the song.
    EXPECT_EQ(identities, (std::vector<std::string>{"a-original", "b-shared", "c-history", "d-sample", "e-pad"}));
    // Compares pointers, so the object met first has to be kept; the later equal copy must not
    // replace it.
    EXPECT_EQ(assets.at("b-shared"), shared);
}

TEST(ProjectMedia, CollectionRefusals)
{
    {
        Song song;
        // Identity and length agree and only the samples differ, so comparing ids or sizes would
        // not notice the conflict.
        song.tracks.push_back(audioTrack({tests::residentAsset("same", 10, 1)}));
        song.tracks.push_back(audioTrack({tests::residentAsset("same", 10, 2)}));
        EXPECT_EQ(failureOf([&] { collectSongAudioAssets(song); }), "Different media shares the same asset identity.");
    }
    {
        Song song;
        song.tracks.push_back(audioTrack({nullptr}));
        EXPECT_EQ(failureOf([&] { collectSongAudioAssets(song); }), "An audio source is missing.");
    }
    {
        Song song;
        Track track = audioTrack({tests::residentAsset("x", 10)});
        // The clip's own asset is valid; the null one sits in the fresh tempo follow state, so
        // that nested reference needs its own check.
        track.audioClips[0].tempoFollow = TempoFollowState{};
        song.tracks.push_back(track);
        EXPECT_EQ(failureOf([&] { collectSongAudioAssets(song); }), "An audio source is missing.");
    }
    {
        Song song;
        std::vector<SharedAudioAsset> assets;
        for (int index = 0; index < 256; ++index)
            assets.push_back(tests::residentAsset("asset-" + std::to_string(index), 4, index));
        song.tracks.push_back(audioTrack(assets));
        EXPECT_EQ(collectSongAudioAssets(song).size(), 256u);
        song.tracks[0].audioClips.push_back(song.tracks[0].audioClips[0]); // a reference, not a new asset
        EXPECT_EQ(collectSongAudioAssets(song).size(), 256u);
        // The loop counted from zero, so asset-256 is the 257th distinct identity, one past the
        // limit.
        song.tracks.push_back(audioTrack({tests::residentAsset("asset-256", 4)}));
        EXPECT_EQ(failureOf([&] { collectSongAudioAssets(song); }), "Too many media assets.");
    }
}

TEST(ProjectMedia, MediaBudgetDependsOnTheExplicitBarCount)
{
    tests::TempFolder folder;
    Song song;
    // 100 MiB is refused with the bar count a new Song has and accepted with one bar. The asset is
    // the same in both calls, so the change comes from arrangementBars.
    song.tracks.push_back(audioTrack({tests::diskAsset(folder.path(), "long", 100 * 1048576)}));
    EXPECT_EQ(failureOf([&] { collectSongAudioAssets(song); }), "Project media exceeds its memory budget.");
    song.arrangementBars = 1;
    EXPECT_EQ(collectSongAudioAssets(song).size(), 1u);
}

TEST(ProjectMedia, DigestsMatchTheSystemTool)
{
    bool called = false;
    EXPECT_EQ(readerDigest([&](std::uint64_t, std::uint64_t, char*) { called = true; }, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_FALSE(called);
    EXPECT_EQ(projectMediaChecksum("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    tests::TempFolder folder;
    // Two and a half digest chunks, so the chunking shows.
    const auto asset = tests::residentAsset("digest", 1310720 + 7);
    const std::string bytes = tests::pcm16Bytes(asset->pcm16);
    // The tail makes the file longer than the length passed to fileDigest, so hashing up to the
    // end of the file would give another digest.
    tests::writeFileBytes(folder.path() / "media.pcm", bytes + "trailing bytes are never read");
    const std::string expected = projectMediaChecksum(bytes);
    EXPECT_EQ(io_detail::audioMediaDigest(*asset), expected);
    EXPECT_EQ(io_detail::fileDigest(folder.path() / "media.pcm", bytes.size()), expected);
    tests::writeFileBytes(folder.path() / "exact.pcm", bytes);
    EXPECT_EQ(tests::sha256sumOf(folder.path() / "exact.pcm"), expected);
    // Asks for one byte more than the file holds: a short read has to fail, not return the digest
    // of what was there.
    EXPECT_EQ(failureOf([&] { io_detail::fileDigest(folder.path() / "exact.pcm", bytes.size() + 1); }),
              "Project media ended unexpectedly.");
    EXPECT_EQ(failureOf([&] { io_detail::fileDigest(folder.path() / "missing.pcm", 1); }),
              "Cannot open project media.");
}

TEST(ProjectMedia, MediaReferencesAndPaths)
{
    tests::TempFolder folder;
    const std::string digest(64, 'a');
    EXPECT_EQ(projectMediaPath(folder.path(), digest + ".pcm"), folder.path() / "Media" / (digest + ".pcm"));
    struct Case {
        std::string reference;
        std::string message;
    };
    // A valid reference is 64 lowercase hex digits and ".pcm". The entries break this in turn:
    // upper case digits, the wrong extension, a g after 63 digits, a 65th digit. The last one
    // swaps three digits for "../", which keeps the length at 64, so a length check alone would
    // let it climb out of Media.
    const Case cases[] = {
        {std::string(64, 'A') + ".pcm", "Invalid project media reference."},
        {digest + ".PCM", "Invalid project media reference."},
        {digest + ".wav", "Invalid project media reference."},
        {digest.substr(1) + "g.pcm", "Invalid project media reference."},
        {digest + "0.pcm", "Invalid project media reference."},
        {"../" + digest.substr(3) + ".pcm", "Invalid project media reference."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { projectMediaPath(folder.path(), c.reference); }), c.message) << c.reference;
    EXPECT_EQ(failureOf([&] { projectMediaPath("", digest + ".pcm"); }),
              "Open the containing .vlmp project package instead of its internal Project.vlm file.");

    // The same reference gave a path at the top of this test. The link's target still lies below
    // the package folder, so being a link is enough for the refusal.
    const fs::path outside = folder.path() / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, folder.path() / "Media");
    EXPECT_EQ(failureOf([&] { projectMediaPath(folder.path(), digest + ".pcm"); }),
              "Project media cannot redirect outside the package.");
}

// Gives a test a package folder of its own and an asset without audio to load into. Files go in
// under their true digest, so a test that wants a checksum failure has to overwrite one afterwards
// under the same name.
class PackageMedia : public ::testing::Test {
protected:
    tests::TempFolder package;

    // Writes bytes as the package media file of their digest; returns the reference.
    std::string putMedia(const std::string& bytes)
    {
        fs::create_directories(package.path() / "Media");
        const std::string reference = projectMediaChecksum(bytes) + ".pcm";
        tests::writeFileBytes(package.path() / "Media" / reference, bytes);
        return reference;
    }

    AudioAsset shell(int channels = 1)
    {
        AudioAsset asset;
        asset.id = "asset";
        asset.name = "Asset";
        asset.sampleRate = 48000;
        asset.channels = channels;
        return asset;
    }

    std::string loadFailure(const std::string& reference, std::uint64_t bytes, PcmFormat format)
    {
        AudioAsset asset = shell();
        return failureOf([&] { loadProjectMedia(asset, package.path(), reference, bytes, format); });
    }
};

TEST_F(PackageMedia, LoadsSmallMediaResidentAndLargeMediaFromDisk)
{
    const auto small = tests::residentAsset("small", 1000);
    const std::string smallBytes = tests::pcm16Bytes(small->pcm16);
    const std::string smallReference = putMedia(smallBytes);
    AudioAsset loaded = shell();
    loadProjectMedia(loaded, package.path(), smallReference, smallBytes.size(), PcmFormat::Int16);
    EXPECT_EQ(loaded.pcm16, small->pcm16);
    EXPECT_EQ(loaded.sha256, smallReference.substr(0, 64));
    EXPECT_FALSE(loaded.isDiskBacked());

    // Four bytes over 8 MiB, a whole number of floats. Four bytes of 1 form a tiny but finite
    // float, so the check for nonfinite audio passes and the size decides that the media stays on
    // disk.
    const std::string largeBytes(8388608 + 4, '\x01');
    const std::string largeReference = putMedia(largeBytes);
    AudioAsset large = shell();
    loadProjectMedia(large, package.path(), largeReference, largeBytes.size(), PcmFormat::Float32);
    ASSERT_TRUE(large.isDiskBacked());
    EXPECT_EQ(large.source->byteCount(), largeBytes.size());
    EXPECT_EQ(large.source->path(), package.path() / "Media" / largeReference);
    large.source.reset();
    EXPECT_TRUE(fs::exists(package.path() / "Media" / largeReference)); // package media are never deleted
}

TEST_F(PackageMedia, RefusesWrongSizeAlteredAndNonfiniteMedia)
{
    const std::string bytes = tests::pcm16Bytes(tests::residentAsset("a", 64)->pcm16);
    const std::string reference = putMedia(bytes);
    EXPECT_EQ(loadFailure(reference, bytes.size() - 1, PcmFormat::Int16),
              "Project media is missing, truncated or oversized: " + reference);
    EXPECT_EQ(loadFailure(reference, bytes.size() + 1, PcmFormat::Int16),
              "Project media is missing, truncated or oversized: " + reference);
    EXPECT_EQ(loadFailure(std::string(64, 'f') + ".pcm", 4, PcmFormat::Int16),
              "Project media is missing, truncated or oversized: " + std::string(64, 'f') + ".pcm");

    // One flipped bit keeps the length, so the size check passes and the digest has to find the
    // change.
    std::string altered = bytes;
    altered[10] ^= 1;
    tests::writeFileBytes(package.path() / "Media" / reference, altered);
    EXPECT_EQ(loadFailure(reference, bytes.size(), PcmFormat::Int16), "Project media is modified: " + reference);

    // The bad bytes are stored under their own digest, so size and checksum agree and the sample
    // value is what remains to be refused.
    const float values[] = {0.5f, std::numeric_limits<float>::quiet_NaN()};
    std::string nanBytes(sizeof values, '\0');
    std::memcpy(nanBytes.data(), values, sizeof values);
    const std::string nanReference = putMedia(nanBytes);
    EXPECT_EQ(loadFailure(nanReference, nanBytes.size(), PcmFormat::Float32), "Media contains nonfinite audio.");

    // Large enough to take the disk path, which has its own message. The infinity fills the last
    // four bytes, so a scan that stops early would miss it.
    std::string largeNan(8388608 + 8, '\0');
    const float infinity = std::numeric_limits<float>::infinity();
    std::memcpy(largeNan.data() + largeNan.size() - 4, &infinity, 4);
    const std::string largeReference = putMedia(largeNan);
    EXPECT_EQ(loadFailure(largeReference, largeNan.size(), PcmFormat::Float32), "Audio media contains nonfinite PCM.");

    // 8388611 bytes are 4194305 mono samples of two bytes with one byte left over, so the last
    // frame is incomplete.
    const std::string odd = putMedia(std::string(8388608 + 3, '\0'));
    EXPECT_EQ(loadFailure(odd, 8388608 + 3, PcmFormat::Int16), "Incomplete project media frames.");
}

TEST_F(PackageMedia, MediaThatIsALinkIsRefused)
{
    // Four bytes make two whole samples, and the moved file still matches its digest when read
    // through the link, so the link is what gets refused.
    const std::string bytes = "abcd";
    const std::string reference = putMedia(bytes);
    const fs::path elsewhere = package.path() / "elsewhere.pcm";
    fs::rename(package.path() / "Media" / reference, elsewhere);
    fs::create_symlink(elsewhere, package.path() / "Media" / reference);
    EXPECT_EQ(loadFailure(reference, 4, PcmFormat::Int16), "Project media cannot redirect outside the package.");
    EXPECT_EQ(failureOf([&] { inspectProjectMedia(package.path() / "Media" / reference); }),
              "Project media must be a regular file and cannot be a symbolic link.");
    EXPECT_FALSE(inspectProjectMedia(package.path() / "Media" / "absent.pcm").present);
}

TEST_F(PackageMedia, MediaUnderAFolderThatIsAFileIsMissing)
{
    // The reference is computed directly because putMedia would create Media as a folder. Looking
    // below a regular file gives a different system error than a plain absent name, and it must
    // still count as missing instead of escaping as an exception.
    const std::string reference = projectMediaChecksum("abcd") + ".pcm";
    tests::writeFileBytes(package.path() / "Media", "not a folder");
    EXPECT_FALSE(inspectProjectMedia(package.path() / "Media" / reference).present);
    EXPECT_EQ(loadFailure(reference, 4, PcmFormat::Int16),
              "Project media is missing, truncated or oversized: " + reference);
}

TEST(ProjectMedia, ResidentPcmConversion)
{
    AudioAsset asset;
    // The explicit length keeps the zero byte, which would otherwise end the string. The low byte
    // comes first: 01 00 is 1 and ff ff is -1.
    assignResidentPcm(asset, std::string("\x01\x00\xff\xff", 4), PcmFormat::Int16);
    EXPECT_EQ(asset.pcm16, (std::vector<std::int16_t>{1, -1}));
    EXPECT_EQ(failureOf([&] { assignResidentPcm(asset, "abc", PcmFormat::Int16); }), "Incomplete PCM audio frames.");
    EXPECT_EQ(failureOf([&] { assignResidentPcm(asset, "abcde", PcmFormat::Float32); }),
              "Incomplete float audio frames.");
    const float infinity = -std::numeric_limits<float>::infinity();
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &infinity, 4);
    EXPECT_EQ(failureOf([&] { assignResidentPcm(asset, bytes, PcmFormat::Float32); }),
              "Media contains nonfinite audio.");
}

TEST(ProjectMedia, EmbeddingIsLimitedTo64MiB)
{
    tests::TempFolder folder;
    const auto small = tests::residentAsset("small", 5);
    const std::string text = encodeAudioAssetBase64(*small);
    EXPECT_EQ(text, encodeBase64(tests::pcm16Bytes(small->pcm16)));
    EXPECT_EQ(canonicalBase64Size(text, 100), 10u);

    // 67108864 bytes are exactly 64 MiB and still allowed; two bytes more are refused, both when
    // collecting the bytes and when encoding them.
    const auto exact = tests::diskAsset(folder.path(), "exact", 67108864);
    EXPECT_EQ(embeddablePcmBytes(*exact).size(), 67108864u);
    const auto over = tests::diskAsset(folder.path(), "over", 67108864 + 2);
    EXPECT_EQ(failureOf([&] { embeddablePcmBytes(*over); }), "Large audio must be saved in a portable .vlmp project.");
    EXPECT_EQ(failureOf([&] { encodeAudioAssetBase64(*over); }),
              "Large audio must be saved in a portable .vlmp project.");
}
} // namespace
} // namespace velmora
