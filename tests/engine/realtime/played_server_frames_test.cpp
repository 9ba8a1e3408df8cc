#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/realtime/played_server_frames.h"
#include "tests/support/allocation_counter.h"

namespace velmora {
namespace {

// A mark only where the song stops running in step with the server's frames: Play,
// cycles the engine missed, a cycle run twice, a seek, a latency change, a stop, and a
// block without a server frame between two with one. The audio thread's side allocates
// nothing, and a full log drops the newest marks until the reader collects.
TEST(PlayedServerFrameLog, MarksOnlyWhereTheSongLeavesTheServersStep)
{
    struct Block {
        std::uint32_t frame; // 0: a block without a server frame
        std::int64_t song;
        std::int32_t latency;
        bool playing;
    };
    const Block blocks[] = {
        {1000, 0, 0, false},     {1512, 0, 0, false},     {2024, 0, 0, true}, // Play
        {2536, 512, 0, true},    {4072, 1024, 0, true}, // two cycles missed
        {4584, 1536, 0, true},   {4584, 2048, 0, true}, // run twice
        {5096, 9000, 0, true}, // a seek
        {5608, 9448, 64, true}, // a plug-in's latency
        {6120, 9960, 64, false}, // a stop
        {0, 9960, 64, false},    {7144, 9960, 64, false}, // a block elsewhere between
    };
    PlayedServerFrameLog log;
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        for (const Block& b : blocks) {
            if (b.frame == 0)
                log.noteUnframed();
            else
                log.noteBlock(b.frame, b.song, b.latency, b.playing, 512);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    const std::vector<PlayedServerFrames> expected = {
        {1000, 0, 0, false},   {2024, 0, 0, true},     {4072, 1024, 0, true},   {4584, 2048, 0, true},
        {5096, 9000, 0, true}, {5608, 9448, 64, true}, {6120, 9960, 64, false}, {7144, 9960, 64, false},
    };
    EXPECT_EQ(log.collect(), expected);
    EXPECT_TRUE(log.collect().empty());

    // Full: the newest are dropped; once collected, marks come again.
    for (std::uint32_t i = 0; i < PlayedServerFrameLog::capacity + 10; ++i)
        log.noteBlock(10000 + 1024 * i, 0, 0, (i % 2) == 0, 512);
    const std::vector<PlayedServerFrames> full = log.collect();
    ASSERT_EQ(full.size(), PlayedServerFrameLog::capacity);
    EXPECT_EQ(full.back().serverFrame, 10000 + 1024 * (PlayedServerFrameLog::capacity - 1));
    log.noteBlock(5, 0, 0, true, 512);
    EXPECT_EQ(log.collect().size(), 1u);
}

} // namespace
} // namespace velmora
