// The self-check switches of the real program: their exit codes and lines.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/velmora_program.h"

namespace velmora {
namespace {

using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;

TEST(Program, SelfCheckSwitchesEndWithTheirExitCodes)
{
    const char* homePassed =
        "Home checks passed: recent projects open from Home and File > Open recent, saving and opening list them, "
        "moved projects are safe, the list keeps twelve and survives damage, the studio panel and template previews "
        "are real, and the layout fits 700 to 1920 pixels.\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--plugin-integration-test", "x"},
         1,
         "",
         "The plug-in integration check requires explicit synth and effect fixture paths.\n"},
        // "--home-test" is tried before "--smoke-test"; it writes only its own line.
        {{"--home-test", "--smoke-test"}, 0, homePassed, ""},
        // The smoke test's and the workflow check's own lines are checked by their CTest
        // entries (label "selfcheck").
    };
    for (const Case& c : cases) {
        PrivateFolders folders;
        Program program(folders, c.arguments, "check");
        ASSERT_TRUE(program.started());
        const Outcome outcome = program.wait();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments[0];
        EXPECT_EQ(outcome.out, c.out) << c.arguments[0];
        EXPECT_EQ(outcome.err, c.err) << c.arguments[0];
    }
}

} // namespace
} // namespace velmora
