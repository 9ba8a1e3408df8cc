// Sinks writing into a small, full file system: a private tmpfs mounted for
// the test (skipped when mounting is not allowed) and always unmounted.

#include "delivery/encoded_render_sink.h"
#include "delivery/file_render_sink.h"
#include "delivery/mp3_render_sink.h"

#include "sink_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace velmora {
namespace {

using namespace sink_tests;

// Each test gets a fresh 24 MiB mount, because GoogleTest builds a new fixture object per test. It
// sits on a directory inside folder, so filling it leaves the real file system alone.
class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mountPoint = folder.path / "small";
        fs::create_directory(mountPoint);
        // A skip raised here keeps the test body from running, but TearDown still runs; mounted is
        // then false, so nothing is unmounted.
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=24m,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        mounted = true;
    }

    void TearDown() override
    {
        // A plain unmount fails while a file on the mount is still open; MNT_DETACH then detaches
        // it at once. This happens before the fixture's members are destroyed, so folder goes
        // after the mount.
        if (mounted && ::umount2(mountPoint.c_str(), 0) != 0)
            ::umount2(mountPoint.c_str(), MNT_DETACH);
    }

    fs::path file(const std::string& name) const { return mountPoint / name; }

    // Takes every byte still free, so the next write that needs space fails.
    void fillFileSystem()
    {
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(65536, 'f');
        // Retries each size until a write fails, then halves it, from 65536 down to 1 byte. A
        // large block may be refused while a smaller one still fits; a short write counts as
        // progress.
        for (std::size_t size = block.size(); size > 0; size /= 2) {
            while (true) {
                const ssize_t n = ::write(fd, block.data(), size);
                if (n <= 0)
                    break;
            }
        }
        ::close(fd);
    }

    TempFolder folder;
    fs::path mountPoint;
    bool mounted = false;
};

// One sink format with its expected texts: begin must throw noSpace, and write or finish must
// throw writeFailure. name is both the file name and the trace label.
struct SinkCase {
    const char* name;
    std::function<std::unique_ptr<AudioRenderSink>(const fs::path&)> make;
    std::string writeFailure;
    std::string noSpace;
    std::uint64_t tooManyFrames; // frames whose expected size does not fit 24 MiB less the margin
};

std::vector<SinkCase> sinkCases()
{
    // With the WAV margin of 16777296 bytes, 8388528 of the 25165824 remain, and 2200000 * 4 =
    // 8800000 is too much. The MP3 row asks for 220 seconds at 40000 bytes each, again 8800000.
    return {
        {"mix.wav", [](const fs::path& p) { return makeFileRenderSink(p, wavPcm16); },
         "Could not finish writing audio. Check free disk space.", "Not enough disk space for this audio export.",
         2200000},
        {"mix.aiff", [](const fs::path& p) { return makeAiffRenderSink(p); },
         "Could not finish writing audio. Check free disk space.", "Not enough disk space for this audio export.",
         1500000},
        {"mix.flac", [](const fs::path& p) { return makeFlacRenderSink(p, 24); },
         "FLAC export could not be written. Check free disk space.", "FLAC export needs more free disk space.",
         1500000},
        {"mix.ogg", [](const fs::path& p) { return makeOggRenderSink(p, 9); },
         "OGG export could not be written. Check free disk space.", "OGG export needs more free disk space.",
         48000ull * 150},
        {"mix.mp3", [](const fs::path& p) { return makeMp3RenderSink(p, 320); },
         "Could not write MP3. Check free disk space.", "Not enough disk space for this MP3 export.", 48000ull * 220},
    };
}

TEST_F(FullDiskTest, TooLittleSpaceIsRefusedBeforeWriting)
{
    for (const auto& c : sinkCases()) {
        SCOPED_TRACE(c.name);
        writeText(file(c.name), "previous");
        auto sink = c.make(file(c.name));
        expectThrowsWith<std::runtime_error>([&] { sink->begin(48000.0, c.tooManyFrames); }, c.noSpace);
        // Destroying the refused sink must not disturb the target either, so the checks follow it.
        sink.reset();
        EXPECT_EQ(readText(file(c.name)), "previous");
        EXPECT_TRUE(hiddenEntries(mountPoint).empty());
        fs::remove(file(c.name));
    }
}

TEST_F(FullDiskTest, FreeSpaceMustCoverTheDataAndTheMargin)
{
    // 16-bit stereo: four bytes a frame; the margin is 16 MiB plus 80 bytes.
    const std::uint64_t available = fs::space(mountPoint).available;
    // The division drops at most three spare bytes, so one more frame cannot fit. With 25165824
    // bytes available this gives 8388528 / 4 = 2097132 frames. The subtraction is unsigned and
    // relies on more than the margin being free.
    const std::uint64_t fitting = (available - 16777296) / 4;
    {
        auto sink = makeFileRenderSink(file("edge.wav"), wavPcm16);
        sink->begin(48000.0, fitting);
    }
    auto sink = makeFileRenderSink(file("edge.wav"), wavPcm16);
    expectThrowsWith<std::runtime_error>([&] { sink->begin(48000.0, fitting + 1); },
                                         "Not enough disk space for this audio export.");
    EXPECT_TRUE(entries(mountPoint).empty());
}

TEST_F(FullDiskTest, FillingUpWhileWritingFailsAndKeepsTheTarget)
{
    // Short enough for begin to accept: as 16-bit WAV, 1920000 bytes plus the margin make 18697296
    // of 25165824.
    const std::uint64_t frames = 480000;
    const auto signal = makeSignal(frames, 48000.0);

    for (const auto& c : sinkCases()) {
        SCOPED_TRACE(c.name);
        writeText(file(c.name), "previous");
        {
            auto sink = c.make(file(c.name));
            sink->begin(48000.0, frames);
            sink->write(signal.left.data(), signal.right.data(), 48000);
            fillFileSystem();

            // Buffering decides which call first meets the full disk, so one lambda covers the 90
            // remaining chunks and finish.
            const std::string message = messageOf([&] {
                for (std::uint64_t at = 48000; at < frames; at += 4800)
                    sink->write(signal.left.data() + at, signal.right.data() + at, 4800);
                sink->finish();
            });
            EXPECT_EQ(message, c.writeFailure);

            // A failed sink publishes nothing.
            EXPECT_THROW(sink->finish(), std::runtime_error);
            EXPECT_EQ(readText(file(c.name)), "previous");
        }
        EXPECT_EQ(readText(file(c.name)), "previous");
        EXPECT_TRUE(hiddenEntries(mountPoint).empty());
        // The filler has to go before the next format, whose begin needs the free space again.
        fs::remove(file("filler"));
        fs::remove(file(c.name));
    }
}

TEST_F(FullDiskTest, FlacFailsInFinishWhenItsLastBlocksDoNotFit)
{
    // Not a whole number of encoder blocks: the last one is encoded by finish.
    const std::uint64_t frames = 4096 * 20 + 4000;
    const auto signal = makeSignal(frames, 48000.0);
    writeText(file("end.flac"), "previous");
    {
        auto sink = makeFlacRenderSink(file("end.flac"), 24);
        sink->begin(48000.0, frames);
        sink->write(signal.left.data(), signal.right.data(), frames);
        // Filled after write has taken all 85920 frames (20 blocks of 4096 plus 4000), so the
        // failure is left to finish.
        fillFileSystem();
        expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                             "FLAC export could not be written. Check free disk space.");
        EXPECT_EQ(readText(file("end.flac")), "previous");
    }
    EXPECT_EQ(readText(file("end.flac")), "previous");
    EXPECT_TRUE(hiddenEntries(mountPoint).empty());
}

} // namespace
} // namespace velmora
