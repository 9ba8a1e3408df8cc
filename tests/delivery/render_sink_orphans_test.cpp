/*
 * Checks how exports to one target treat each other's hidden files, using forked processes as the
 * other exporter. For each sink kind, a first child dies in mid-export and the parent's next
 * export must clear its file. A second child then pauses in mid-export, held by two pipes, while
 * the parent completes an export to the same target; the child must still be able to finish
 * afterwards.
 */
#include "delivery/file_render_sink.h"
#include "delivery/mp3_render_sink.h"

#include "sink_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

using namespace sink_tests;

struct Kind {
    const char* name;
    std::function<std::unique_ptr<AudioRenderSink>(const fs::path&)> make;
};

const Kind kinds[] = {
    {"song.wav", [](const fs::path& target) { return makeFileRenderSink(target, wavPcm24); }},
    {"song.mp3", [](const fs::path& target) { return makeMp3RenderSink(target, 192); }},
};

// An export killed halfway leaves its hidden file; the next export to the
// same file removes it. A second process still exporting to that file keeps
// its hidden file, and completes.
TEST(RenderSinkOrphans, TheNextExportRemovesAKilledExportsFileButNeverALiveOnes)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempFolder folder;
        const fs::path target = folder.path / kind.name;
        const auto signal = makeSignal(48000, 48000.0);

        const pid_t killed = ::fork();
        ASSERT_GE(killed, 0);
        if (killed == 0) {
            auto sink = kind.make(target);
            sink->begin(48000.0, 48000);
            // Stops at 20000 of 48000 frames; SIGKILL then ends the process without running
            // destructors, so the sink cannot clean up.
            sink->write(signal.left.data(), signal.right.data(), 20000);
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(hiddenEntries(folder.path).size(), 1u);
        {
            auto sink = kind.make(target);
            render(*sink, signal, 48000.0);
        }
        EXPECT_TRUE(hiddenEntries(folder.path).empty());

        // inside carries the child's word that its export is under way; release carries the
        // parent's permission to go on.
        int inside[2];
        int release[2];
        ASSERT_EQ(::pipe(inside), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t live = ::fork();
        ASSERT_GE(live, 0);
        if (live == 0) {
            // Each path out of the child ends in _exit, so it neither continues the parent's test
            // run nor destroys its copy of folder. Status 3 means the pipe exchange failed, 2 an
            // exception.
            try {
                auto sink = kind.make(target);
                sink->begin(48000.0, 48000);
                sink->write(signal.left.data(), signal.right.data(), 20000);
                char byte = 'x';
                if (::write(inside[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1)
                    ::_exit(3);
                sink->write(signal.left.data() + 20000, signal.right.data() + 20000, 28000);
                sink->finish();
                ::_exit(0);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "live export: %s\n", error.what());
                ::_exit(2);
            }
        }
        ::close(inside[1]);
        ::close(release[0]);
        // The parent has closed its own write end, so a child that dies early makes this read
        // return 0 instead of blocking.
        char byte = 0;
        ASSERT_EQ(::read(inside[0], &byte, 1), 1) << "the live export failed to start";
        ASSERT_EQ(hiddenEntries(folder.path).size(), 1u);

        auto sink = kind.make(target);
        render(*sink, signal, 48000.0);
        const auto after = hiddenEntries(folder.path);
        ASSERT_EQ(after.size(), 1u) << "the live export's file stays";
        // The hidden name contains the exporting process's id, which proves the remaining file is
        // the child's and not the parent's.
        EXPECT_NE(after[0].find("-" + std::to_string(live) + "-"), std::string::npos) << after[0];

        ASSERT_EQ(::write(release[1], &byte, 1), 1);
        ASSERT_EQ(::waitpid(live, &status, 0), live);
        // Status 0 requires the child's last 28000 frames and its finish to succeed after the
        // parent has replaced the target.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(hiddenEntries(folder.path).empty());
        EXPECT_TRUE(fs::exists(target));
        ::close(inside[0]);
        ::close(release[1]);
    }
}

} // namespace
} // namespace velmora
