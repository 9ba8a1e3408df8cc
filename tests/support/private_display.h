#pragma once

// A virtual X server of the test's own (Xvfb), fresh as a desktop without a window
// manager is when a program starts: nothing else has run on it, so it knows only the
// names the server itself defines. While it lives, DISPLAY names it, for the test and
// for the programs it starts; the display the test had comes back at the end.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes/contained_process.h"
#include "tests/support/program_on_path.h"

namespace velmora::tests {

class PrivateDisplay {
public:
    PrivateDisplay()
    {
        const std::string program = programOnPath("Xvfb");
        if (program.empty()) {
            problem = "Xvfb is not installed (scripts/setup installs it)";
            return;
        }
        // The server writes its display's number on standard output once it takes
        // connections. What it says on standard error stays out of that number: it tells
        // of each display it found taken before its own ("_XSERVTransSocketUNIXCreateListener:
        // ...SocketCreateListener() failed" whenever another server holds :0).
        process = std::make_unique<ContainedProcess>(
            std::vector<std::string>{program, "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
            ContainedErrors::discarded);
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (process->started() && number.find('\n') == std::string::npos && !process->exitCode()
               && std::chrono::steady_clock::now() < end) {
            char buffer[64];
            if (const auto n = process->readOutput(buffer, sizeof buffer); n > 0)
                number.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (number.find('\n') == std::string::npos) {
            problem = "Xvfb did not start within 20 s";
            process.reset();
            return;
        }
        const std::string line = number.substr(0, number.find('\n'));
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
            problem = "Xvfb gave no display number but \"" + line + "\"";
            process.reset();
            return;
        }
        if (const char* given = std::getenv("DISPLAY"))
            previous = given;
        ::setenv("DISPLAY", (":" + line).c_str(), 1);
    }
    ~PrivateDisplay()
    {
        if (process == nullptr)
            return;
        if (previous)
            ::setenv("DISPLAY", previous->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        process->killGroup(2000);
    }
    // Kills the server, as a crash of it or the end of its session does: every program on
    // it loses its display at once. DISPLAY names it until the end all the same.
    void kill()
    {
        if (process != nullptr)
            process->killGroup(2000);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Empty while the display runs; otherwise why not, for the test's skip.
    const std::string& missing() const { return problem; }

private:
    std::unique_ptr<ContainedProcess> process;
    std::optional<std::string> previous;
    std::string problem;
};

} // namespace velmora::tests
