/*
 * Checks the WAV, RF64 and AIFF sinks and their header builders down to single bytes, then the
 * rules for refusing, failing and publishing an export. Headers and sample conversion are compared
 * with values worked out by hand, while the other tests watch the folder before, during and after
 * an export. A sink goes through begin, write and finish in that order; begin writes the header to
 * a hidden sibling, and only finish puts that file in the target's place. A refused frame count
 * leaves the sink usable, but a non-finite sample fails it for good.
 */
#include "delivery/file_render_sink.h"
#include "delivery/render_file_headers.h"

#include "sink_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using namespace sink_tests;
using namespace render_sink_detail;
using Bytes = std::vector<std::uint8_t>;

// Reads an unsigned little-endian field by starting at its last byte and shifting each earlier one
// in below it. The bytes 0x44 0xAC 0 0 give 0xAC44, which is 44100. A field running past the end
// throws from at() instead of reading beyond the vector.
std::uint64_t readLe(const Bytes& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

class FileRenderSinkTest : public ::testing::Test {
protected:
    // Names resolve inside the test's own folder; nothing is created by asking for a path.
    fs::path file(const std::string& name) const { return folder.path / name; }

    TempFolder folder;
};

TEST_F(FileRenderSinkTest, OneFrameSixteenBitWavIsFortyEightExactBytes)
{
    const float left = 1.0f;
    const float right = -1.0f;
    auto sink = makeFileRenderSink(file("one.wav"), wavPcm16);
    sink->begin(44100.0, 1);
    sink->write(&left, &right, 1);
    sink->finish();

    // The RIFF size is 40, the 36 header bytes after the size field plus 4 bytes of audio. The
    // byte rate 0x0002B110 is 44100 * 4 = 176400. The last four bytes are 32767 and -32767, so
    // full scale is symmetric in WAV.
    const Bytes expected = {
        'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't',  ' ',
        16,  0,   0,   0,   1,   0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 0x02, 0,
        4,   0,   16,  0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   0xFF, 0x7F, 0x01, 0x80,
    };
    EXPECT_EQ(readBytes(file("one.wav")), expected);
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

TEST_F(FileRenderSinkTest, OneFrameAiffIsExactBigEndianWithFormSizeFiftyTwo)
{
    const float left = 1.0f;
    const float right = -1.0f;
    auto sink = makeAiffRenderSink(file("one.aiff"));
    sink->begin(44100.0, 1);
    sink->write(&left, &right, 1);
    sink->finish();

    // The form size 52 is 4 for the type, 8 + 18 for COMM and 8 + 14 for SSND, whose 14 bytes are
    // two zero 32-bit fields and one 6-byte frame. Here -1.0 becomes 0x800000, the full negative
    // range, unlike in WAV.
    const Bytes expected = {
        'F', 'O', 'R', 'M', 0, 0,  0, 52, 'A',  'I',  'F',  'F',  'C', 'O', 'M',  'M',  0,    0,    0,    18,
        0,   2,   0,   0,   0, 1,  0, 24, 0x40, 0x0E, 0xAC, 0x44, 0,   0,   0,    0,    0,    0,    'S',  'S',
        'N', 'D', 0,   0,   0, 14, 0, 0,  0,    0,    0,    0,    0,   0,   0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00,
    };
    EXPECT_EQ(readBytes(file("one.aiff")), expected);
}

TEST(AiffRate, EightyBitExtendedRates)
{
    // The exponent is 16383 plus the position of the rate's top bit, and the mantissa is the rate
    // shifted until that bit is bit 63. For 44100 = 0xAC44 the top bit is 15, giving 0x400E. 11025
    // is a quarter of it, so it has the same mantissa and an exponent lower by two.
    struct Case {
        std::uint32_t rate;
        std::uint16_t exponent;
        std::uint64_t mantissa;
    };
    const Case cases[] = {
        {44100, 0x400E, 0xAC44000000000000ull}, {48000, 0x400E, 0xBB80000000000000ull},
        {8000, 0x400B, 0xFA00000000000000ull},  {192000, 0x4010, 0xBB80000000000000ull},
        {11025, 0x400C, 0xAC44000000000000ull}, {65536, 0x400F, 0x8000000000000000ull},
    };
    for (const auto& c : cases) {
        const auto bytes = aiffExtendedRate(c.rate);
        const std::uint16_t exponent = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
        std::uint64_t mantissa = 0;
        // Bytes 2 to 9 hold the mantissa, most significant first.
        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | bytes[static_cast<std::size_t>(i)];
        EXPECT_EQ(exponent, c.exponent) << c.rate;
        EXPECT_EQ(mantissa, c.mantissa) << c.rate;
    }
}

TEST(WavHeader, SwitchesToRf64ExactlyAboveTheLargestRiffDataSize)
{
    struct Case {
        WavEncoding encoding;
        std::uint64_t lastRiffFrames; // data size 4,294,967,256, the largest even size <= 0xFFFFFFDB
    };
    // Each count times its frame size of 4, 6 or 8 bytes gives the same 4,294,967,256 data bytes,
    // so the checks below can use one set of numbers.
    const Case cases[] = {{wavPcm16, 1073741814ull}, {wavPcm24, 715827876ull}, {wavFloat32, 536870907ull}};

    for (const auto& c : cases) {
        const std::uint64_t bytesPerFrame = 2ull * wavBytesPerSample(c.encoding);
        const auto riff = makeWavHeader(48000, c.encoding, c.lastRiffFrames);
        const Bytes riffBytes(riff.bytes.begin(), riff.bytes.begin() + static_cast<long>(riff.size));
        ASSERT_EQ(riff.size, 44u) << c.encoding;
        EXPECT_EQ(std::memcmp(riffBytes.data(), "RIFF", 4), 0);
        // The data size plus 36 still fits in 32 bits. One more 16-bit frame would make it
        // 4,294,967,260 + 36 = 2^32, which does not.
        EXPECT_EQ(readLe(riffBytes, 4, 4), 4294967292ull);
        EXPECT_EQ(readLe(riffBytes, 40, 4), 4294967256ull);

        const std::uint64_t frames = c.lastRiffFrames + 1;
        const std::uint64_t data = frames * bytesPerFrame;
        const auto rf64 = makeWavHeader(48000, c.encoding, frames);
        const Bytes b(rf64.bytes.begin(), rf64.bytes.begin() + static_cast<long>(rf64.size));
        ASSERT_EQ(rf64.size, 80u) << c.encoding;
        EXPECT_EQ(std::memcmp(b.data(), "RF64", 4), 0);
        // In RF64 the 32-bit size fields hold 0xFFFFFFFF as a marker, and readers take the real
        // sizes from the ds64 chunk.
        EXPECT_EQ(readLe(b, 4, 4), 0xFFFFFFFFull);
        EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEds64", 8), 0);
        EXPECT_EQ(readLe(b, 16, 4), 28u);
        // The 64-bit form size counts everything after the first 8 bytes: the remaining 72 of the
        // 80 header bytes plus the data.
        EXPECT_EQ(readLe(b, 20, 8), data + 72);
        EXPECT_EQ(readLe(b, 28, 8), data);
        EXPECT_EQ(readLe(b, 36, 8), frames);
        // The ds64 table of further chunk sizes is empty, which is why that chunk is 28 bytes
        // long.
        EXPECT_EQ(readLe(b, 44, 4), 0u);
        // The format chunk is the RIFF one, byte for byte.
        EXPECT_TRUE(std::equal(b.begin() + 48, b.begin() + 72, riffBytes.begin() + 12));
        EXPECT_EQ(std::memcmp(b.data() + 72, "data", 4), 0);
        EXPECT_EQ(readLe(b, 76, 4), 0xFFFFFFFFull);
    }
}

TEST(WavHeader, FormatFieldsFollowTheEncoding)
{
    // Tag 1 is integer PCM and 3 is IEEE float. The block align is two channels of 2, 3 or 4
    // bytes, and the byte rate and data size follow from it: 24-bit at 96000 Hz gives 576000 bytes
    // a second, and 10 frames give 60.
    struct Case {
        WavEncoding encoding;
        std::uint16_t tag;
        std::uint16_t blockAlign;
        std::uint16_t bits;
    };
    const Case cases[] = {{wavPcm16, 1, 4, 16}, {wavPcm24, 1, 6, 24}, {wavFloat32, 3, 8, 32}};
    for (const auto& c : cases) {
        const auto h = makeWavHeader(96000, c.encoding, 10);
        const Bytes b(h.bytes.begin(), h.bytes.begin() + static_cast<long>(h.size));
        EXPECT_EQ(readLe(b, 20, 2), c.tag);
        EXPECT_EQ(readLe(b, 24, 4), 96000u);
        EXPECT_EQ(readLe(b, 28, 4), 96000u * c.blockAlign);
        EXPECT_EQ(readLe(b, 32, 2), c.blockAlign);
        EXPECT_EQ(readLe(b, 34, 2), c.bits);
        EXPECT_EQ(readLe(b, 40, 4), 10u * c.blockAlign);
    }
}

// The header the sink itself writes at the switch, read from its hidden file
// right after begin; nothing but the header is written, so this needs only
// the free space the sink checks for (4 GiB and 16 MiB).
TEST_F(FileRenderSinkTest, SinkWritesRf64HeaderOnlyAboveTheRiffSize)
{
    // Both WAV cases declare nearly 4 GiB of audio, so begin would refuse them on a fuller disk.
    // The test is skipped there instead of failing for a reason that has nothing to do with
    // headers.
    if (fs::space(folder.path).available < 4294967296ull + 16777216ull + 4096)
        GTEST_SKIP() << "needs 4 GiB of free space for the free-space check";

    struct Case {
        std::uint64_t frames;
        std::size_t headerSize;
        const char* tag;
    };
    const Case cases[] = {{1073741814ull, 44, "RIFF"}, {1073741815ull, 80, "RF64"}};
    for (const auto& c : cases) {
        {
            auto sink = makeFileRenderSink(file("big.wav"), wavPcm16);
            sink->begin(48000.0, c.frames);
            const auto hidden = hiddenEntries(folder.path);
            ASSERT_EQ(hidden.size(), 1u);
            // Read while the sink is open, since leaving the block removes the hidden file.
            const Bytes header = readBytes(folder.path / hidden[0]);
            ASSERT_EQ(header.size(), c.headerSize);
            EXPECT_EQ(std::memcmp(header.data(), c.tag, 4), 0);
        }
        EXPECT_TRUE(entries(folder.path).empty());
    }

    // The largest AIFF is still accepted.
    {
        auto sink = makeAiffRenderSink(file("big.aiff"));
        // 715,827,874 frames of 6 bytes plus the 46 header bytes after the size field make
        // 4,294,967,290. One more frame would reach 2^32 exactly and no longer fit in the form
        // size.
        sink->begin(48000.0, 715827874ull);
        const auto hidden = hiddenEntries(folder.path);
        ASSERT_EQ(hidden.size(), 1u);
        const Bytes header = readBytes(folder.path / hidden[0]);
        ASSERT_EQ(header.size(), 54u);
        EXPECT_EQ(header[4] * 16777216ull + header[5] * 65536ull + header[6] * 256ull + header[7],
                  715827874ull * 6 + 46);
    }
    EXPECT_TRUE(entries(folder.path).empty());
}

TEST_F(FileRenderSinkTest, ConvertsSamplesWithClampAndRoundingPerEncoding)
{
    // WAV integers scale by 32767 or 8388607, so -1.0 in 24 bits is 0x800001, stored low byte
    // first. AIFF is stored high byte first and takes -1.0 to 0x800000. Float WAV is not clamped:
    // 2.5 stays 0x40200000. The AIFF sink takes no encoding, so that field has no effect in its
    // rows.
    struct Case {
        const char* name;
        bool aiff;
        WavEncoding encoding;
        float sample;
        Bytes expected;
    };
    const Case cases[] = {
        {"16 full", false, wavPcm16, 1.0f, {0xFF, 0x7F}},
        {"16 negative full", false, wavPcm16, -1.0f, {0x01, 0x80}},
        {"16 clamps 2.5", false, wavPcm16, 2.5f, {0xFF, 0x7F}},
        {"16 clamps -3", false, wavPcm16, -3.0f, {0x01, 0x80}},
        {"16 half rounds away", false, wavPcm16, 0.5f, {0x00, 0x40}},
        {"16 negative half", false, wavPcm16, -0.5f, {0x00, 0xC0}},
        {"16 zero", false, wavPcm16, 0.0f, {0x00, 0x00}},
        {"24 full", false, wavPcm24, 1.0f, {0xFF, 0xFF, 0x7F}},
        {"24 negative full", false, wavPcm24, -1.0f, {0x01, 0x00, 0x80}},
        {"24 half", false, wavPcm24, 0.5f, {0x00, 0x00, 0x40}},
        {"24 clamps", false, wavPcm24, 7.0f, {0xFF, 0xFF, 0x7F}},
        {"float keeps 2.5", false, wavFloat32, 2.5f, {0x00, 0x00, 0x20, 0x40}},
        {"float keeps -0.25", false, wavFloat32, -0.25f, {0x00, 0x00, 0x80, 0xBE}},
        {"aiff full", true, wavPcm24, 1.0f, {0x7F, 0xFF, 0xFF}},
        {"aiff negative full", true, wavPcm24, -1.0f, {0x80, 0x00, 0x00}},
        {"aiff half", true, wavPcm24, 0.5f, {0x40, 0x00, 0x00}},
        {"aiff negative quarter", true, wavPcm24, -0.25f, {0xE0, 0x00, 0x00}},
        {"aiff clamps", true, wavPcm24, -2.0f, {0x80, 0x00, 0x00}},
    };

    for (const auto& c : cases) {
        // The cases share one target, so each finish also replaces the file left by the case
        // before.
        const auto target = file("convert");
        auto sink = c.aiff ? makeAiffRenderSink(target) : makeFileRenderSink(target, c.encoding);
        const float zero = 0.0f;
        sink->begin(48000.0, 1);
        sink->write(&c.sample, &zero, 1);
        sink->finish();

        const Bytes bytes = readBytes(target);
        const std::size_t header = c.aiff ? 54 : 44;
        ASSERT_EQ(bytes.size(), header + 2 * c.expected.size()) << c.name;
        // Only the left sample is compared, as it comes first in the frame; the right one is zero
        // and counts just towards the size.
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(header),
                        bytes.begin() + static_cast<long>(header + c.expected.size())),
                  c.expected)
            << c.name;
    }
}

TEST_F(FileRenderSinkTest, BeginRefusesInItsOrderBeforeCreatingAnything)
{
    fs::create_directory(file("folder"));
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    // The largest 16-bit length whose byte count, with room for an 80-byte header, still fits in
    // 64 bits. It passes the size check and is then stopped by the disk space check, while one
    // frame more is refused as too large.
    const std::uint64_t maxFrames16 = std::numeric_limits<std::uint64_t>::max() / 4 - 80;

    struct Case {
        const char* name;
        fs::path target;
        bool aiff;
        WavEncoding encoding;
        double rate;
        std::uint64_t frames;
        std::string message;
    };
    const std::string malformed = "Cannot export malformed audio.";
    const std::string badName = "Choose a valid audio file name.";
    const std::string notRegular = "Choose a regular audio file destination, not a directory, device or pipe.";
    const std::string aiffTooLarge =
        "This AIFF would exceed 4 GiB. Choose WAV; RF64 is used automatically for large exports.";
    // Several rows break two rules at once to fix the order of the checks. Zero frames with
    // encoding 9 reports malformed audio, so frames come before the encoding, and encoding -1 with
    // an empty path reports the encoding, so that comes before the name. The huge AIFF reports the
    // 64-bit limit, not the 4 GiB one.
    const Case cases[] = {
        {"no frames", file("a.wav"), false, 9, 48000.0, 0, malformed},
        {"rate below", file("a.wav"), false, 0, 7999.0, 10, malformed},
        {"rate above", file("a.wav"), false, 0, 192000.5, 10, malformed},
        {"rate NaN", file("a.wav"), false, 0, std::nan(""), 10, malformed},
        {"rate infinite", file("a.wav"), false, 0, HUGE_VAL, 10, malformed},
        {"encoding 3", file("a.wav"), false, 3, 48000.0, 10, "Choose a supported WAV encoding."},
        {"encoding -1 before name", fs::path(), false, -1, 48000.0, 10, "Choose a supported WAV encoding."},
        {"empty path", fs::path(), false, 0, 48000.0, 10, badName},
        {"no file name", file("folder") / "", false, 0, 48000.0, 10, badName},
        {"NUL", fs::path(std::string("a\0b.wav", 7)), false, 0, 48000.0, 10, badName},
        {"too large", file("a.wav"), false, 0, 48000.0, maxFrames16 + 1, "Audio export is too large."},
        {"too large aiff", file("a.aiff"), true, 0, 48000.0, std::numeric_limits<std::uint64_t>::max() / 6,
         "Audio export is too large."},
        {"aiff above 4 GiB", file("a.aiff"), true, 0, 48000.0, 715827875ull, aiffTooLarge},
        {"folder target", file("folder"), false, 0, 48000.0, 10, notRegular},
        {"pipe target", file("pipe"), false, 0, 48000.0, 10, notRegular},
        {"no space", file("a.wav"), false, 0, 48000.0, maxFrames16, "Not enough disk space for this audio export."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = c.aiff ? makeAiffRenderSink(c.target) : makeFileRenderSink(c.target, c.encoding);
        // Lack of space depends on the machine and not on the arguments, so it is a runtime_error
        // where the other refusals are invalid_argument.
        if (c.message == "Not enough disk space for this audio export.")
            expectThrowsWith<std::runtime_error>([&] { sink->begin(c.rate, c.frames); }, c.message);
        else
            expectThrowsWith<std::invalid_argument>([&] { sink->begin(c.rate, c.frames); }, c.message);
        // Checked while the sink still exists, so the refused begin itself must have left nothing
        // behind.
        EXPECT_TRUE(hiddenEntries(folder.path).empty());
    }
    // Directory order is unspecified, hence the sort. The list also shows that no a.wav or a.aiff
    // appeared and that the folder and pipe survived.
    auto names = entries(folder.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "pipe"}));
}

TEST_F(FileRenderSinkTest, SystemFailuresNameTheOperation)
{
    writeText(file("plain"), "x");
    // Making the sink succeeds even with this path; the destination is not looked at until begin.
    auto inspect = makeFileRenderSink(file("plain") / "a.wav", wavPcm16);
    try {
        inspect->begin(48000.0, 1);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_EQ(std::string(e.what()), "Inspect audio destination: " + e.code().message());
    }

    // The hidden sibling's name is longer than the target's: a target name of
    // 250 bytes is fine, its sibling is not.
    auto create = makeFileRenderSink(file(std::string(250, 'n')), wavPcm16);
    // The target name passes inspection, so the failure comes from creating the sibling and
    // carries a different operation name from the one above.
    try {
        create->begin(48000.0, 1);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::filename_too_long);
        EXPECT_EQ(std::string(e.what()), "Create audio export: " + e.code().message());
    }

    // With the parent folder missing altogether, only the exception type is checked, not its text.
    auto missingFolder = makeFileRenderSink(file("missing") / "a.wav", wavPcm16);
    EXPECT_THROW(missingFolder->begin(48000.0, 1), fs::filesystem_error);
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"plain"});
}

TEST_F(FileRenderSinkTest, TargetIsReplacedOnlyByFinish)
{
    writeText(file("song.wav"), "previous export");
    const auto signal = makeSignal(40000, 48000.0);
    auto sink = makeFileRenderSink(file("song.wav"), wavPcm24);
    sink->begin(48000.0, 40000);
    // 10000 frames are held back so that the folder can be inspected in the middle of an export.
    sink->write(signal.left.data(), signal.right.data(), 30000);

    const auto hidden = hiddenEntries(folder.path);
    ASSERT_EQ(hidden.size(), 1u);
    // ".<target>.audio-<pid>-" and six random characters.
    const std::string stem = ".song.wav.audio-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(hidden[0].rfind(stem, 0), 0u) << hidden[0];
    EXPECT_EQ(hidden[0].size(), stem.size() + 6);
    EXPECT_EQ(readText(file("song.wav")), "previous export");

    sink->write(signal.left.data() + 30000, signal.right.data() + 30000, 10000);
    // All 40000 frames are in by now, yet the old file stays: a complete write does not publish,
    // finish does.
    EXPECT_EQ(readText(file("song.wav")), "previous export");
    sink->finish();

    EXPECT_EQ(fs::file_size(file("song.wav")), 44u + 40000u * 6u);
    EXPECT_TRUE(hiddenEntries(folder.path).empty());

    // A second finish fails and leaves the published file alone.
    const auto published = readBytes(file("song.wav"));
    expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                         "Audio export ended before all frames were rendered.");
    // Destroying a published sink must not remove or alter the file, though the second finish
    // threw.
    sink.reset();
    EXPECT_EQ(readBytes(file("song.wav")), published);
}

TEST_F(FileRenderSinkTest, PublishedExportHasTheUsualPermissions)
{
    // The umask belongs to the whole process, so it is fixed here for a predictable result and put
    // back after finish. Mode 0666 without the 022 bits is 0644, so a file left readable by its
    // owner alone would fail the check.
    const mode_t previous = ::umask(022);
    const float s = 0.0f;
    auto sink = makeFileRenderSink(file("mode.wav"), wavPcm16);
    sink->begin(48000.0, 1);
    sink->write(&s, &s, 1);
    sink->finish();
    ::umask(previous);
    EXPECT_EQ(fs::status(file("mode.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FileRenderSinkTest, LinkTargetIsReplacedNotFollowed)
{
    writeText(file("elsewhere.wav"), "not mine");
    fs::create_symlink(file("elsewhere.wav"), file("link.wav"));
    const float s = 0.25f;
    auto sink = makeFileRenderSink(file("link.wav"), wavPcm16);
    sink->begin(48000.0, 1);
    sink->write(&s, &s, 1);
    sink->finish();

    // The link itself gives way to a regular file of 44 + 4 bytes. Writing through the link would
    // have overwritten elsewhere.wav instead.
    EXPECT_FALSE(fs::is_symlink(file("link.wav")));
    EXPECT_EQ(fs::file_size(file("link.wav")), 48u);
    EXPECT_EQ(readText(file("elsewhere.wav")), "not mine");
}

TEST_F(FileRenderSinkTest, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    writeText(file("keep.wav"), "keep me");
    const auto signal = makeSignal(20000, 48000.0);

    // Too few frames.
    {
        auto sink = makeFileRenderSink(file("keep.wav"), wavPcm16);
        sink->begin(48000.0, 20000);
        // One frame short is enough for finish to refuse.
        sink->write(signal.left.data(), signal.right.data(), 19999);
        expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                             "Audio export ended before all frames were rendered.");
    }
    EXPECT_EQ(readText(file("keep.wav")), "keep me");
    EXPECT_TRUE(hiddenEntries(folder.path).empty());

    // A NaN in the second chunk of a block: the first chunk (16,383 frames of
    // 16-bit) is already in the temporary file, the sink is failed.
    {
        auto left = signal.left;
        // Frame 17000 lies past the first chunk of 16,383 frames, so that chunk is written before
        // the bad sample is found.
        left[17000] = std::nanf("");
        auto sink = makeFileRenderSink(file("keep.wav"), wavPcm16);
        sink->begin(48000.0, 20000);
        expectThrowsWith<std::invalid_argument>([&] { sink->write(left.data(), signal.right.data(), 20000); },
                                                "Audio contains a non-finite sample.");
        const auto hidden = hiddenEntries(folder.path);
        ASSERT_EQ(hidden.size(), 1u);
        // The file holds 44 + 65,532 bytes: the header and the first chunk, with nothing from the
        // chunk that failed. It stays until the sink is destroyed at the end of the block.
        EXPECT_EQ(fs::file_size(folder.path / hidden[0]), 44u + 16383u * 4u);

        // A single frame would fit in the declared count, so it is the failed state that refuses
        // it.
        expectThrowsWith<std::invalid_argument>([&] { sink->write(signal.left.data(), signal.right.data(), 1); },
                                                "Audio export received an unexpected frame count.");
        expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                             "Audio export ended before all frames were rendered.");
    }
    EXPECT_EQ(readText(file("keep.wav")), "keep me");
    EXPECT_TRUE(hiddenEntries(folder.path).empty());

    // An infinite right sample in float WAV fails too.
    {
        const float l = 0.0f;
        // Float WAV lets values beyond full scale through unclamped, but infinity is still
        // refused. Only the right channel is bad, so both have to be checked.
        const float r = -HUGE_VALF;
        auto sink = makeFileRenderSink(file("keep.wav"), wavFloat32);
        sink->begin(48000.0, 1);
        expectThrowsWith<std::invalid_argument>([&] { sink->write(&l, &r, 1); }, "Audio contains a non-finite sample.");
    }
    EXPECT_EQ(readText(file("keep.wav")), "keep me");
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

TEST_F(FileRenderSinkTest, TooManyFramesAreRefusedWithoutFailingTheSink)
{
    const auto signal = makeSignal(100, 48000.0);
    auto sink = makeFileRenderSink(file("count.wav"), wavPcm16);
    sink->begin(48000.0, 100);
    sink->write(signal.left.data(), signal.right.data(), 60);
    // 60 + 41 is one more than the 100 declared. The block is refused whole and the count stays at
    // 60, so the 40 frames below still fit.
    expectThrowsWith<std::invalid_argument>([&] { sink->write(signal.left.data(), signal.right.data(), 41); },
                                            "Audio export received an unexpected frame count.");
    sink->write(nullptr, nullptr, 0);
    sink->write(signal.left.data() + 60, signal.right.data() + 60, 40);
    // Once the declared count is reached, even one more frame is refused, and finish must still
    // succeed afterwards.
    expectThrowsWith<std::invalid_argument>([&] { sink->write(signal.left.data(), signal.right.data(), 1); },
                                            "Audio export received an unexpected frame count.");
    sink->finish();
    // 100 frames of 4 bytes: nothing from the refused blocks reached the file.
    EXPECT_EQ(fs::file_size(file("count.wav")), 44u + 400u);

    // A second begin on a begun sink is malformed.
    auto twice = makeFileRenderSink(file("twice.wav"), wavPcm16);
    twice->begin(48000.0, 1);
    // This sink reports a repeated begin as malformed audio with invalid_argument, where the FLAC
    // and OGG sinks throw logic_error.
    expectThrowsWith<std::invalid_argument>([&] { twice->begin(48000.0, 1); }, "Cannot export malformed audio.");
}

TEST_F(FileRenderSinkTest, FractionalRateIsWrittenRounded)
{
    const float s = 0.0f;
    auto sink = makeFileRenderSink(file("rate.wav"), wavPcm16);
    sink->begin(44100.4, 1);
    sink->write(&s, &s, 1);
    sink->finish();
    // Bytes 24 to 27 of a WAV header hold the sample rate as an integer, so 44100.4 is accepted
    // and stored as 44100.
    EXPECT_EQ(readLe(readBytes(file("rate.wav")), 24, 4), 44100u);
}

TEST_F(FileRenderSinkTest, BareFileNameUsesTheCurrentFolder)
{
    const auto previous = fs::current_path();
    // The current folder is shared by the whole process. It is put back before the temporary
    // folder goes away, so later tests do not run in a deleted one.
    fs::current_path(folder.path);
    const float s = 0.0f;
    {
        // The sink lives and ends inside this block, so its relative target is used only while the
        // temporary folder is current.
        auto sink = makeAiffRenderSink("bare.aiff");
        sink->begin(48000.0, 1);
        EXPECT_EQ(hiddenEntries(".").size(), 1u);
        sink->write(&s, &s, 1);
        sink->finish();
    }
    fs::current_path(previous);
    // 54 header bytes and one 6-byte frame.
    EXPECT_EQ(fs::file_size(file("bare.aiff")), 60u);
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

// Stands in for a caller's own audio type: the three-argument exportAudioBuffer call takes it
// whole, in place of two vectors and a rate. The test fills it by position, so the order of the
// fields matters.
struct RenderedAudio {
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 0.0;
};

TEST_F(FileRenderSinkTest, ExportAudioBuffer)
{
    // Channels of unequal length are caught with a message of their own. Two empty vectors match
    // in length and get the same error as a begin with zero frames.
    expectThrowsWith<std::invalid_argument>(
        [&] { exportAudioBuffer(std::vector<float>(10), std::vector<float>(11), 48000.0, file("b.wav"), wavPcm24); },
        "Cannot export malformed audio buffer.");
    expectThrowsWith<std::invalid_argument>(
        [&] { exportAudioBuffer(std::vector<float>(), std::vector<float>(), 48000.0, file("b.wav"), wavPcm24); },
        "Cannot export malformed audio.");
    EXPECT_TRUE(entries(folder.path).empty());

    const auto signal = makeSignal(1000, 44100.0);
    RenderedAudio audio{signal.left, signal.right, 44100.0};
    exportAudioBuffer(audio, file("b.wav"), wavPcm24);

    auto sink = makeFileRenderSink(file("c.wav"), wavPcm24);
    // The same signal sent through a sink by hand must give a byte-identical file, so the helper
    // may not convert or round differently.
    render(*sink, signal, 44100.0);
    EXPECT_EQ(readBytes(file("b.wav")), readBytes(file("c.wav")));
    EXPECT_EQ(fs::file_size(file("b.wav")), 44u + 6000u);
}

} // namespace
} // namespace velmora
