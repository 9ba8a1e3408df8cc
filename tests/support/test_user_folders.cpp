// Each test program gives itself a home, a settings folder and a runtime folder of its
// own before main, removed at its end: ctest runs every test in a process of its own, so
// tests running at once never share the settings, recent projects, recovery package or
// single-instance socket of the program they drive, and none reaches the user's own.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Names the folders to the processes a test starts from its own program (a crash
// worker, a death test's child), which work in the folders of the test that started them.
constexpr const char* sharedName = "VELMORA_TEST_USER_FOLDERS";

struct OwnUserFolders {
    OwnUserFolders()
    {
        if (std::getenv(sharedName) != nullptr)
            return;
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") + "/velmora-test-user-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return; // the environment stays as given
        root = pattern;
        owner = ::getpid();
        // X clients find the display's cookie in the home folder unless XAUTHORITY names it.
        if (const char* home = std::getenv("HOME"); home != nullptr && std::getenv("XAUTHORITY") == nullptr)
            ::setenv("XAUTHORITY", (std::string(home) + "/.Xauthority").c_str(), 1);
        const std::string home = root + "/home";
        const std::string runtime = root + "/run";
        ::mkdir(home.c_str(), 0700);
        ::mkdir((home + "/.config").c_str(), 0700);
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv(sharedName, root.c_str(), 1);
    }
    ~OwnUserFolders()
    {
        // Only the process that made them: a forked child that exits runs this too.
        if (root.empty() || ::getpid() != owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    OwnUserFolders(const OwnUserFolders&) = delete;
    OwnUserFolders& operator=(const OwnUserFolders&) = delete;

    std::string root;
    pid_t owner = -1;
} ownUserFolders; // before main, so before anything reads the settings

} // namespace
