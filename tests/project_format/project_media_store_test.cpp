/*
 * Exercises how project audio is stored as digest-named files in a package's Media folder, and how
 * audio embedded in a project is unpacked. The storage tests save assets through io_detail, then
 * compare returned names, files on disk and a running count of hashed bytes, which shows whether a
 * save read audio again. The registry test drives the in-memory record of stored assets directly,
 * past its limits. The embedded tests point TMPDIR at a private folder, so staging files can be
 * listed, and check both the 8 MiB boundary and the refusals. Failures are compared by message
 * text.
 */
#include "project_format/project_media_store.h"

#include "project_format/canonical_base64.h"
#include "tests/project_format/media_fixtures.h"
#include "tests/project_format/temp_folder.h"
#include "tests/support/refusal.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>

namespace velmora {
namespace {
namespace fs = std::filesystem;

// Callers match on the message alone, so a test here does not pin down which std::exception
// subclass was thrown.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "");
}

// A missing folder gives an empty set, because directory_iterator would throw on it. Comparing the
// whole set for equality also exposes leftovers: an unexpected staging file makes the comparison
// fail.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own package
// folder.
class MediaStore : public ::testing::Test {
protected:
    tests::TempFolder package;
    // Only forms the path. Creating the folder is left to the store, or to a test that wants
    // something else in that place.
    fs::path media() const { return package.path() / "Media"; }
};

TEST_F(MediaStore, StoresEachAssetOnceNamedByItsDigest)
{
    // The second argument counts samples, at two bytes each, so this asset takes 1,400,000 bytes
    // on disk.
    const auto first = tests::residentAsset("first", 700000, 1, 2);
    const auto second = tests::residentAsset("second", 1234, 2);
    const std::string firstReference = io_detail::storeProjectMedia(first, package.path());
    const std::string secondReference = io_detail::storeProjectMedia(second, package.path());
    // An equal asset under another object stores nothing new.
    const auto copy = std::make_shared<AudioAsset>(*first);
    EXPECT_EQ(io_detail::storeProjectMedia(copy, package.path()), firstReference);

    // Exactly two names after three saves shows that the copy added no file and that nothing
    // temporary stayed behind.
    EXPECT_EQ(namesIn(media()), (std::set<std::string>{firstReference, secondReference}));
    for (const std::string& name : namesIn(media())) {
        // The digest is taken from the file on disk, so a correct name over wrong contents would
        // fail here.
        EXPECT_EQ(tests::sha256sumOf(media() / name) + ".pcm", name);
        // Masking with owner_read looks at that one bit, so the other permission bits may be
        // anything.
        EXPECT_EQ(fs::status(media() / name).permissions() & fs::perms::owner_read, fs::perms::owner_read);
    }
    EXPECT_EQ(tests::readFileBytes(media() / secondReference), tests::pcm16Bytes(second->pcm16));
    EXPECT_EQ(failureOf([&] { io_detail::storeProjectMedia(nullptr, package.path()); }),
              "Cannot save an empty project media asset.");
}

TEST_F(MediaStore, SavingUnchangedMediaAgainReadsAndHashesNothing)
{
    const auto asset = tests::residentAsset("loop", 300000);
    const std::string reference = io_detail::storeProjectMedia(asset, package.path());
    // The timestamp catches a rewrite with identical bytes, which comparing names or contents
    // would miss.
    const auto before = fs::last_write_time(media() / reference);
    // The counter keeps growing across saves, so tests compare it with an earlier reading and not
    // with a fixed value. Hashing this asset even once more would add 600,000.
    const std::uint64_t hashed = projectMediaBytesHashed();
    for (int save = 0; save < 3; ++save)
        EXPECT_EQ(io_detail::storeProjectMedia(asset, package.path()), reference);
    EXPECT_EQ(projectMediaBytesHashed(), hashed);
    EXPECT_EQ(fs::last_write_time(media() / reference), before);
    EXPECT_EQ(namesIn(media()), std::set<std::string>{reference});
}

TEST_F(MediaStore, FirstSaveReadsEachSourceOnceAndRefusesSourcesThatNoLongerMatchTheirName)
{
    const auto asset = tests::residentAsset("take", 400000, 3);
    const std::uint64_t bytes = asset->pcm16.size() * 2;

    // New media: hashed while copied, never read again.
    std::uint64_t hashed = projectMediaBytesHashed();
    const std::string reference = io_detail::storeProjectMedia(asset, package.path());
    // 400,000 samples make 800,000 bytes. A second pass to verify the copy would raise the counter
    // by 1,600,000 and fail.
    EXPECT_EQ(projectMediaBytesHashed(), hashed + bytes);
    EXPECT_EQ(tests::sha256sumOf(media() / reference) + ".pcm", reference);
    // The published file is the one proved: saving again reads nothing.
    hashed = projectMediaBytesHashed();
    EXPECT_EQ(io_detail::storeProjectMedia(asset, package.path()), reference);
    EXPECT_EQ(projectMediaBytesHashed(), hashed);

    // An asset that carries its digest and whose file is already there writes nothing.
    tests::TempFolder other;
    const auto opened = std::make_shared<AudioAsset>(*asset);
    // A SHA-256 digest is 64 hex characters, so this cuts ".pcm" off the reference.
    opened->sha256 = reference.substr(0, 64);
    fs::create_directories(other.path() / "Media");
    // The file is put in place without the store, which therefore has not saved anything to this
    // folder before and must deal with a file it finds there.
    fs::copy_file(media() / reference, other.path() / "Media" / reference);
    const auto before = fs::last_write_time(other.path() / "Media" / reference);
    EXPECT_EQ(io_detail::storeProjectMedia(opened, other.path()), reference);
    EXPECT_EQ(fs::last_write_time(other.path() / "Media" / reference), before);
    EXPECT_EQ(namesIn(other.path() / "Media"), std::set<std::string>{reference});

    // A known asset whose bytes no longer match its stored name is refused in a
    // new package, which keeps no copy of it.
    tests::TempFolder third;
    // Flips one bit of one sample. The size stays the same, so only the digest can show the
    // change.
    asset->pcm16[10] ^= 0x100;
    EXPECT_EQ(failureOf([&] { io_detail::storeProjectMedia(asset, third.path()); }),
              "A project media file was changed. Save to a new project package.");
    // Passes whether Media was never made or was made and left empty.
    EXPECT_EQ(namesIn(third.path() / "Media"), std::set<std::string>{});
}

// The steps share one file and run in order: new timestamp with the same bytes, changed bytes of
// the same length, then a longer file.
TEST_F(MediaStore, ChangedMediaFilesAreProvenOrRefused)
{
    const auto asset = tests::residentAsset("voice", 4096);
    const std::string reference = io_detail::storeProjectMedia(asset, package.path());
    const fs::path file = media() / reference;
    const std::string bytes = tests::readFileBytes(file);

    // Touched but unchanged: verified again by digest and accepted.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    std::uint64_t hashed = projectMediaBytesHashed();
    EXPECT_EQ(io_detail::storeProjectMedia(asset, package.path()), reference);
    // 4,096 samples are 8,192 bytes, hashed exactly once to prove the file again.
    EXPECT_EQ(projectMediaBytesHashed(), hashed + bytes.size());

    std::string altered = bytes;
    // The length stays 8,192 bytes, so comparing sizes cannot catch this and the digest has to.
    altered[100] ^= 0x20;
    tests::writeFileBytes(file, altered);
    EXPECT_EQ(failureOf([&] { io_detail::storeProjectMedia(asset, package.path()); }),
              "A project media file was changed. Save to a new project package.");
    EXPECT_EQ(tests::readFileBytes(file), altered); // never rewritten

    // Built from the original bytes, not the altered ones, so the extra byte, 8,193 against 8,192,
    // is the only difference.
    tests::writeFileBytes(file, bytes + "x");
    hashed = projectMediaBytesHashed();
    EXPECT_EQ(failureOf([&] { io_detail::storeProjectMedia(asset, package.path()); }),
              "A project media file was changed. Save to a new project package.");
    EXPECT_EQ(projectMediaBytesHashed(), hashed); // refused on size alone
}

// One save's media are written, flushed and published together, at most 32
// copies at a time: every name returned is published and holds its asset's
// bytes, equal media under two identities share one file, nothing staged is
// left, and the next save finds every copy remembered.
TEST_F(MediaStore, OneSaveStoresItsMediaTogether)
{
    std::vector<SharedAudioAsset> assets;
    // Forty assets exceed the limit of 32, so the save has to go on to a second group. Length and
    // seed both vary with the index, which keeps the contents distinct.
    for (int index = 0; index < 40; ++index)
        assets.push_back(tests::residentAsset("take-" + std::to_string(index), 3000 + index, index));
    // Same length and seed as index 7 (3000 + 7 samples), under a different identity. It makes 41
    // assets but only 40 distinct contents.
    assets.push_back(tests::residentAsset("same-as-7", 3007, 7));
    const std::vector<std::string> references = io_detail::storeProjectMediaFiles(assets, package.path());
    ASSERT_EQ(references.size(), assets.size());
    EXPECT_EQ(references.back(), references[7]);
    const std::set<std::string> distinct(references.begin(), references.end());
    EXPECT_EQ(distinct.size(), 40u);
    EXPECT_EQ(namesIn(media()), distinct);
    // References come back in the order of the input, so one index pairs each name with its asset.
    for (std::size_t index = 0; index < assets.size(); ++index)
        EXPECT_EQ(tests::readFileBytes(media() / references[index]), tests::pcm16Bytes(assets[index]->pcm16))
            << references[index];
    // Index 32 is the first asset beyond a full group of 32, and the last is the duplicate.
    for (const std::string& name : {references.front(), references[32], references.back()})
        EXPECT_EQ(tests::sha256sumOf(media() / name) + ".pcm", name);

    const std::uint64_t hashed = projectMediaBytesHashed();
    EXPECT_EQ(io_detail::storeProjectMediaFiles(assets, package.path()), references);
    EXPECT_EQ(projectMediaBytesHashed(), hashed);
}

// Media that are already files (disk sources) are copied whole beside resident
// ones, over more than one batch of 32: every name holds its source's bytes and
// is their digest, each source is hashed once, and saving again reads nothing.
TEST_F(MediaStore, DiskSourcesAreCopiedWholeAndHashedOnce)
{
    // Declared before assets and so destroyed after them: the folder outlives the vector's hold on
    // the sources that read from it.
    tests::TempFolder sources;
    std::vector<SharedAudioAsset> assets;
    std::vector<std::string> expected;
    std::uint64_t total = 0;
    // 36 disk sources and one resident asset make 37, enough to pass one batch of 32.
    for (int index = 0; index < 36; ++index) {
        // Sizes across the copy's 8 MiB chunks: empty-ish, odd, exactly one chunk, more.
        const std::uint64_t samples = index == 0 ? 1 : index == 1 ? (8u << 20) / 2 : 5000 + 997 * index;
        // Index 0 is 2 bytes, index 1 is 4,194,304 samples or exactly 8,388,608 bytes, and index 2
        // is 6,994 samples or 13,988 bytes.
        const auto resident = tests::residentAsset("source-" + std::to_string(index), samples, index + 1);
        const std::string bytes = tests::pcm16Bytes(resident->pcm16);
        const fs::path file = sources.path() / ("source-" + std::to_string(index) + ".raw");
        tests::writeFileBytes(file, bytes);
        auto asset = std::make_shared<AudioAsset>(*resident);
        // With the samples dropped, the stored bytes can come only from the disk source.
        asset->pcm16.clear();
        asset->source = openDiskPcmSource(file, 1, false, samples, 48000, false);
        assets.push_back(asset);
        expected.push_back(bytes);
        // Adds up the bytes of every asset, which is how far the counter must rise if each one is
        // hashed once.
        total += bytes.size();
    }
    assets.push_back(tests::residentAsset("resident", 7000, 99));
    expected.push_back(tests::pcm16Bytes(assets.back()->pcm16));
    total += expected.back().size();

    const std::uint64_t hashed = projectMediaBytesHashed();
    const std::vector<std::string> references = io_detail::storeProjectMediaFiles(assets, package.path());
    EXPECT_EQ(projectMediaBytesHashed(), hashed + total);
    ASSERT_EQ(references.size(), assets.size());
    for (std::size_t index = 0; index < assets.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(tests::readFileBytes(media() / references[index]), expected[index]);
        EXPECT_EQ(tests::sha256sumOf(media() / references[index]) + ".pcm", references[index]);
    }
    EXPECT_EQ(namesIn(media()), std::set<std::string>(references.begin(), references.end()));

    const std::uint64_t again = projectMediaBytesHashed();
    EXPECT_EQ(io_detail::storeProjectMediaFiles(assets, package.path()), references);
    EXPECT_EQ(projectMediaBytesHashed(), again);
}

// A source that no longer matches the name it was stored under stops the save
// with copies of the sources before it written: none of them is left staged,
// every name there holds its own bytes, and the save succeeds once the source
// is as it was.
TEST_F(MediaStore, ChangedSourceInTheMiddleOfASaveLeavesNothingStaged)
{
    std::vector<SharedAudioAsset> assets;
    for (int index = 0; index < 6; ++index)
        assets.push_back(tests::residentAsset("part-" + std::to_string(index), 50000, index + 1));
    // Equal to the asset it replaces at index 3. The separate handle lets the test change the
    // samples while the vector holds the same object.
    const auto changing = tests::residentAsset("part-3", 50000, 4);
    assets[3] = changing;
    // Saving it first ties the asset to a name. The later refusal depends on this, since audio
    // with no earlier name would have nothing to mismatch.
    const std::string known = io_detail::storeProjectMedia(changing, package.path());
    changing->pcm16[5] ^= 0x100;

    // A second package holds none of these files yet, so the save has to read the changed samples
    // to copy them.
    tests::TempFolder other;
    const fs::path otherMedia = other.path() / "Media";
    EXPECT_EQ(failureOf([&] { io_detail::storeProjectMediaFiles(assets, other.path()); }),
              "A project media file was changed. Save to a new project package.");
    // How many copies were published before the stop is left open, even none. A staged leftover
    // would fail, as its name would not be its digest.
    for (const std::string& name : namesIn(otherMedia))
        EXPECT_EQ(tests::sha256sumOf(otherMedia / name) + ".pcm", name);

    // Applying the same XOR mask twice restores the original sample.
    changing->pcm16[5] ^= 0x100;
    const std::vector<std::string> references = io_detail::storeProjectMediaFiles(assets, other.path());
    // The name matches the one from the first package because it depends on the contents, not on
    // the folder.
    EXPECT_EQ(references[3], known);
    EXPECT_EQ(namesIn(otherMedia), std::set<std::string>(references.begin(), references.end()));
}

TEST_F(MediaStore, MediaFolderThatIsALinkIsRefused)
{
    // The link's target is a real directory, so writing through it would succeed if the store did
    // not look at the link itself.
    const fs::path outside = package.path() / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, media());
    EXPECT_EQ(failureOf([&] { io_detail::storeProjectMedia(tests::residentAsset("a", 8), package.path()); }),
              "Project media folder cannot be a symbolic link.");
    EXPECT_TRUE(namesIn(outside).empty());
}

TEST(StoredMediaRegistry, KeepsTheNewestEntriesAndPlacements)
{
    std::vector<SharedAudioAsset> assets;
    // 257 entries are one more than the registry keeps. Looking up entry 0 after 256 are in makes
    // it recent, so the last insertion pushes out entry 1.
    for (int index = 0; index < 257; ++index) {
        assets.push_back(tests::residentAsset("registry-" + std::to_string(index), 1));
        recordStoredMedia(assets.back(), "/media", "reference-" + std::to_string(index), MediaFileIdentity{});
        if (index == 255)
            lookupStoredMedia(assets[0]); // refreshed: entry 1 is now the oldest
    }
    EXPECT_EQ(storedMediaRegistrySnapshot().size(), 256u);
    EXPECT_EQ(lookupStoredMedia(assets[0]).reference, "reference-0");
    // An evicted asset is reported by an empty reference, not by an exception.
    EXPECT_EQ(lookupStoredMedia(assets[1]).reference, "");
    EXPECT_EQ(lookupStoredMedia(assets[256]).reference, "reference-256");

    // Nine folders on top of "/media" make ten placements for one asset, and eight are kept. With
    // "/media" and "/package-1" gone, "/package-2" comes first.
    for (int folder = 1; folder <= 9; ++folder) {
        MediaFileIdentity identity;
        identity.inode = static_cast<std::uint64_t>(folder);
        recordStoredMedia(assets[2], "/package-" + std::to_string(folder), "reference-2", identity);
    }
    const StoredMediaLookup lookup = lookupStoredMedia(assets[2]);
    EXPECT_EQ(lookup.placements.size(), 8u);
    for (const auto& view : storedMediaRegistrySnapshot())
        if (view.reference == "reference-2")
            EXPECT_EQ(view.folders.front(), "/package-2"); // "/media" was the smallest and went

    // The vector holds the test's only owning pointers. Clearing it must empty the whole registry,
    // so this also needs every asset recorded earlier in the process to be gone.
    assets.clear();
    EXPECT_TRUE(storedMediaRegistrySnapshot().empty()); // entries never keep audio alive
}

// TMPDIR belongs to the whole process, so it is redirected for each test and put back afterwards.
class EmbeddedAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* previous = std::getenv("TMPDIR"))
            savedTemporaryFolder = previous;
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
    }
    // Runs before the fixture's members are destroyed, so TMPDIR stops naming the scratch folder
    // before that folder object goes. An empty saved string is taken to mean there was no value to
    // restore.
    void TearDown() override
    {
        if (savedTemporaryFolder.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTemporaryFolder.c_str(), 1);
    }

    // Has a format but no samples or source; stageEmbeddedPcm supplies those. With two channels,
    // an Int16 frame is 4 bytes.
    AudioAsset shell(int channels = 2)
    {
        AudioAsset asset;
        asset.id = "embedded";
        asset.sampleRate = 44100;
        asset.channels = channels;
        return asset;
    }

    tests::TempFolder scratch;
    std::string savedTemporaryFolder;
};

TEST_F(EmbeddedAudio, SmallAudioStaysResidentLargeAudioIsStagedWithItsDigest)
{
    // 4,194,304 samples of 2 bytes reach the limit without passing it, and audio of that size must
    // stay in memory.
    const auto resident = tests::residentAsset("r", 4194304, 3, 2); // exactly 8 MiB
    const std::string residentBytes = tests::pcm16Bytes(resident->pcm16);
    AudioAsset small = shell();
    stageEmbeddedPcm(small, encodeBase64(residentBytes), residentBytes.size(), PcmFormat::Int16);
    EXPECT_EQ(small.pcm16, resident->pcm16);
    EXPECT_FALSE(small.isDiskBacked());
    EXPECT_TRUE(small.sha256.empty());
    EXPECT_TRUE(namesIn(scratch.path()).empty());

    // The explicit length builds the string from exactly 4 bytes, one stereo Int16 frame, for
    // 8,388,612 in all. That is the smallest whole-frame step over the limit.
    const std::string largeBytes = residentBytes + std::string("\x01\x02\x03\x04", 4); // one frame more
    {
        AudioAsset large = shell();
        stageEmbeddedPcm(large, encodeBase64(largeBytes), largeBytes.size(), PcmFormat::Int16);
        ASSERT_TRUE(large.isDiskBacked());
        EXPECT_EQ(large.sha256, projectMediaChecksum(largeBytes));
        EXPECT_EQ(large.source->byteCount(), largeBytes.size());
        const std::set<std::string> staged = namesIn(scratch.path());
        ASSERT_EQ(staged.size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(staged.begin()->rfind("velmora-embedded-", 0), 0u);
        EXPECT_EQ(tests::readFileBytes(scratch.path() / *staged.begin()), largeBytes);
    }
    // Deleted with its source. The media cache's read-ahead worker may hold the
    // source for a moment and release it last, so the deletion can trail a little.
    const auto deadline = std::chrono::steady_clock::now() + tests::eventDeadline;
    while (!namesIn(scratch.path()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked again after the loop, so running out of time fails the test instead of passing
    // quietly.
    EXPECT_TRUE(namesIn(scratch.path()).empty());
}

TEST_F(EmbeddedAudio, RefusalsLeaveNoStagingFile)
{
    // Above 8 MiB, and a whole number of stereo frames in both formats: 8,388,616 divides by 4 for
    // Int16 and by 8 for Float32. Each case built on it then fails only for its own reason.
    const std::string bytes(8388608 + 8, '\0');
    const std::string text = encodeBase64(bytes);
    struct Case {
        std::string text;
        // The byte count claimed for the decoded audio. The first case claims 4 bytes more than
        // the text holds.
        std::uint64_t declared;
        int channels;
        PcmFormat format;
        std::string message;
    };
    std::string infinite = bytes;
    const float infinity = std::numeric_limits<float>::infinity();
    // The infinity sits just past the first 8 MiB of finite zeros, so a scan that checked only
    // that much would miss it.
    std::memcpy(infinite.data() + 8388608, &infinity, 4);
    // "QQ=" lacks the second padding sign that one byte needs. Three bytes leave half an Int16
    // sample, empty text has no frame, and zero channels give no frame size. The last case is
    // positive infinity as a little-endian float, short enough to cover the small path.
    const Case cases[] = {
        {text, bytes.size() + 4, 2, PcmFormat::Int16,
         "Audio PCM size does not match its declared frames and channels."},
        {"QQ=", 1, 1, PcmFormat::Int16, "Binary state must be canonical padded Base64."},
        {encodeBase64("abc"), 3, 1, PcmFormat::Int16, "Incomplete embedded PCM frames."},
        {"", 0, 1, PcmFormat::Int16, "Incomplete embedded PCM frames."},
        {encodeBase64("abcd"), 4, 0, PcmFormat::Int16, "Incomplete embedded PCM frames."},
        {encodeBase64(infinite), infinite.size(), 2, PcmFormat::Float32, "Media contains nonfinite audio."},
        {encodeBase64(std::string("\x00\x00\x80\x7f", 4)), 4, 1, PcmFormat::Float32, "Media contains nonfinite audio."},
    };
    for (const Case& c : cases) {
        AudioAsset asset = shell(c.channels);
        EXPECT_EQ(failureOf([&] { stageEmbeddedPcm(asset, c.text, c.declared, c.format); }), c.message);
        // Checked after each case, so a leftover file is noticed at the refusal that caused it.
        EXPECT_TRUE(namesIn(scratch.path()).empty());
    }
}
} // namespace
} // namespace velmora
