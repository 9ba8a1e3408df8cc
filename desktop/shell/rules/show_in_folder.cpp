// The folder goes to xdg-open as one argument with no shell, so nothing in a path
// (quotes, $(...), spaces) is ever interpreted.

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "desktop/shell/rules/show_in_folder.h"
#include "platform/threads/thread_start.h"

extern char** environ;

namespace velmora::desktop {

void showInFolder(const juce::File& folder)
{
    const std::string path = folder.getFullPathName().toStdString();
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return; // no file manager helper: the status line already names the path
    // Reap it off the message thread so that no zombie is left behind.
    try {
        startThread([child] {
            int status = 0;
            waitpid(child, &status, 0);
        }).detach();
    } catch (const ThreadStartRefused&) {
        // The folder opens all the same; its helper stays a zombie until Velmora ends.
    }
}

} // namespace velmora::desktop
