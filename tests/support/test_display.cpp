// When ctest hands each test a display of its own (scripts/test starts one virtual
// X server per parallel test), the test uses it. Windows, pointer warps and keyboard
// focus of tests running at the same time then never meet.

#include <cstdlib>
#include <string>

namespace {

struct OwnDisplay {
    OwnDisplay()
    {
        // Set by ctest for a test that asked for one "display" resource: "id:93,slots:1".
        const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY");
        if (given == nullptr)
            return;
        const std::string text(given);
        const auto start = text.find("id:");
        if (start == std::string::npos)
            return;
        const auto end = text.find(',', start);
        const std::string number =
            text.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
        if (!number.empty())
            ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
} ownDisplay; // before main, so before anything opens the display

} // namespace
