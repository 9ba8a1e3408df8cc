// The framework starts short child processes of its own on whatever thread makes its
// desktop: it asks gsettings for the theme and the display scale, also on the message
// thread of each plug-in built with it. Ending such a child must close only the
// descriptors it owns, whatever number another thread has just been given: a second
// close of its pipe's number once cut an X connection a plug-in had just opened, and
// the program ended without a word.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

// Opens descriptors as fast as it can, each given the lowest free number, and checks
// that each still names what it opened until it closes it itself. A descriptor lost
// to another thread's close is left alone (its number may already be someone else's).
class DescriptorOpener {
public:
    DescriptorOpener() : thread([this] { run(); }) {}
    ~DescriptorOpener() { stop(); }

    void stop()
    {
        done.store(true, std::memory_order_release);
        if (thread.joinable())
            thread.join();
    }

    int losses() const { return lost.load(std::memory_order_acquire); }

private:
    void run()
    {
        while (!done.load(std::memory_order_acquire) && losses() == 0) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat opened {};
            ::fstat(fd, &opened);
            bool kept = true;
            for (int look = 0; look < 20 && kept; ++look) {
                struct stat now {};
                kept = ::fstat(fd, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
            }
            if (!kept) {
                lost.fetch_add(1, std::memory_order_acq_rel);
                return;
            }
            ::close(fd);
        }
    }

    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    std::thread thread;
};

TEST(FrameworkChildProcess, ReadingAChildsOutputClosesNoDescriptorAnotherThreadOpened)
{
    // Two openers, so that one holds the lowest free number while the other takes the
    // next: the number the child's pipe had.
    std::vector<std::unique_ptr<DescriptorOpener>> openers;
    for (int i = 0; i < 2; ++i)
        openers.push_back(std::make_unique<DescriptorOpener>());

    const auto lost = [&] {
        int total = 0;
        for (const auto& opener : openers)
            total += opener->losses();
        return total;
    };
    int children = 0;
    for (; children < 200 && lost() == 0; ++children) {
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray{"/bin/echo", "Adwaita"}, juce::ChildProcess::wantStdOut));
        // Read as the framework reads the theme's name: that gives the pipe a stream.
        EXPECT_EQ(child.readAllProcessOutput().trim(), "Adwaita");
    }
    for (auto& opener : openers)
        opener->stop();
    EXPECT_EQ(lost(), 0) << "after " << children << " children";
}

} // namespace
} // namespace velmora
