/*
 * Table-driven tests for how a command line is read: which self-check it selects, which project it
 * names, and what a later start passes to the running copy. Each test walks a local table and
 * streams the row's command line into its expectations, so a failure names its row and the
 * remaining rows still run. The hand-off test feeds one function's result into the project reader,
 * and the last test expects a self-check to end in an exception.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "selfchecks/self_check_dispatch.h"

#include <sstream>

namespace velmora {
namespace {

TEST(CommandLine, TheFirstSwitchInTableOrderDecides)
{
    struct Case {
        const char* line;
        SelfCheck check;
    };
    // Position in the line does not matter among the ordinary switches: home wins over smoke in
    // both orders. In these rows smoke also yields to workflow and recording, and recording yields
    // to sound or steps. A new switch needs a row pairing it with its neighbours in rank.
    const Case cases[] = {
        {"", SelfCheck::none},
        {"song.vlmp", SelfCheck::none},
        {"--plugin-integration-test synth.vst3 effect.vst3", SelfCheck::pluginIntegration},
        // Only the first token can be the integration switch.
        {"--smoke-test --plugin-integration-test a b", SelfCheck::smoke},
        {"song.vlmp --plugin-integration-test", SelfCheck::none},
        {"--home-test --smoke-test", SelfCheck::home},
        {"--smoke-test --home-test", SelfCheck::home},
        {"--smoke-test --workflow-smoke-test", SelfCheck::workflow},
        {"--steps-test", SelfCheck::soundOrSteps},
        {"--sound-test --recording-smoke-test", SelfCheck::soundOrSteps},
        {"--recording-panels-test", SelfCheck::recording},
        {"--recording-smoke-test --smoke-test", SelfCheck::recording},
        {"\t--smoke-test\r\n", SelfCheck::smoke},
        // Whole tokens only: a project whose path holds a switch's text opens as a project.
        {"/home/me/--smoke-test.vlmp", SelfCheck::none},
        {"\"/home/me/my --smoke-test folder/a.vlmp\"", SelfCheck::none},
        {"--smoke-tests", SelfCheck::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSelfCheck(c.line), c.check) << c.line;
}

TEST(CommandLine, TheProjectIsTheFirstTokenWithoutItsQuotationMarks)
{
    struct Case {
        const char* line;
        const char* project;
    };
    // Quotation marks come off only as a pair: two marks alone give an empty name, while a single
    // mark stays as the name itself.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"a.vlmp b.vlmp", "a.vlmp"},
        {"\"/home/me/My Songs/a.vlmp\" ignored", "/home/me/My Songs/a.vlmp"},
        {"\"\"", ""},
        {"\"", "\""},
        {"\t/tmp/x.vlm\n", "/tmp/x.vlm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandLineProject(c.line), juce::String(c.project)) << c.line;
    // Tokens keep their quotation marks, so removing them is left to the project reader. The
    // double space before d adds no empty token.
    EXPECT_EQ(commandLineTokens("a \"b c\"  d"), juce::StringArray({"a", "\"b c\"", "d"}));
}

TEST(CommandLine, ALaterStartHandsOverTheProjectItNamedWhereverItWasStarted)
{
    // The running copy works in its own folder: a relative name is resolved here, by
    // the start that was given it, and survives the hand-off's tokenising.
    const juce::File here("/home/me/Music");
    struct Case {
        const char* line;
        const char* handedOver;
        const char* project; // what the running copy then opens
    };
    const Case cases[] = {
        {"", "", ""},
        {"  \t", "", ""},
        {"song.vlmp --ignored", "\"/home/me/Music/song.vlmp\"", "/home/me/Music/song.vlmp"},
        {"\"My Songs/a b.vlmp\"", "\"/home/me/Music/My Songs/a b.vlmp\"", "/home/me/Music/My Songs/a b.vlmp"},
        {"../Other/x.vlm", "\"/home/me/Other/x.vlm\"", "/home/me/Other/x.vlm"},
        {"/srv/songs/y.vlmp", "\"/srv/songs/y.vlmp\"", "/srv/songs/y.vlmp"},
    };
    for (const Case& c : cases) {
        const auto handed = handOffCommandLine(c.line, here);
        EXPECT_EQ(handed, juce::String(c.handedOver)) << c.line;
        // Reading the result back proves the round trip: without the added quotation marks, "My
        // Songs/a b.vlmp" would split at its spaces and only the first piece would be opened.
        EXPECT_EQ(commandLineProject(handed), juce::String(c.project)) << c.line;
    }
}

TEST(CommandLine, ChecksNotInThisBuildFailWithTheirOwnSentence)
{
    struct Case {
        SelfCheck check;
        const char* line;
        const char* failure;
        const char* output;
    };
    const Case cases[] = {
        {SelfCheck::pluginIntegration, "--plugin-integration-test x",
         "The plug-in integration check requires explicit synth and effect fixture paths.", ""},
        {SelfCheck::pluginIntegration, "--plugin-integration-test",
         "The plug-in integration check requires explicit synth and effect fixture paths.", ""},
    };
    for (const Case& c : cases) {
        // Declared outside the try block so that text written before the exception can still be
        // compared afterwards.
        std::ostringstream out;
        try {
            runSelfCheck(c.check, c.line, out);
            // Reached only if nothing was thrown. It records the failure without leaving the test,
            // so the output comparison still runs.
            ADD_FAILURE() << c.line << ": no failure";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.failure) << c.line;
        }
        EXPECT_EQ(out.str(), c.output) << c.line;
    }
}

} // namespace
} // namespace velmora
