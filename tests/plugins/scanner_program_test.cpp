/*
 * Starts the scanner as a separate process and checks its exit code, its output text and the
 * result file it writes. runScanner carries the tests that need the finished program, while the
 * hang test calls scannerMainWithWatchdog inside a death test so that it can pass a limit of 300
 * ms. The expected codes are 64 for a wrong command line, 1 for a failure told in one sentence, 0
 * for a written result and 124 for a run ended by the watchdog. Files go to a scratch folder that
 * each test makes for itself.
 */
#include "platform/processes/contained_process.h"
#include "plugins/catalog_file.h"
#include "scanner/scanner_main.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Runs the scanner program with these arguments (after the program path) and
// collects everything it writes.
ProgramRun runScanner(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{VELMORA_SCANNER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ContainedProcess process(argv);
    EXPECT_TRUE(process.started());
    ProgramRun run;
    char buffer[4096];
    // Reads until nothing more is returned and appends by length, so that zero bytes in the output
    // are kept too.
    const auto drain = [&] {
        for (std::int64_t n; (n = process.readOutput(buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, static_cast<std::size_t>(n));
    };
    // Output is taken between waits of 10 ms: a scanner that writes a lot must not stay blocked on
    // unread output while this loop waits for its exit.
    while (!process.waitForExit(10))
        drain();
    // What the scanner wrote between the last read and its exit is still unread here, often its
    // one sentence.
    drain();
    run.exitCode = *process.exitCode();
    return run;
}

TEST(ScannerProgram, WrongCommandLinesExit64WithoutOutput)
{
    // One argument too few, one too many, the option in the wrong case, and none. The count
    // printed on failure (3, 5, 4 or 0) tells which case it was.
    const std::vector<std::vector<std::string>> cases{
        {"--scan", "VST3", "/a.vst3"},
        {"--scan", "VST3", "/a.vst3", "/r.json", "extra"},
        {"--SCAN", "VST3", "/a.vst3", "/r.json"},
        {},
    };
    for (const auto& arguments : cases) {
        const auto run = runScanner(arguments);
        EXPECT_EQ(run.exitCode, 64) << arguments.size();
        EXPECT_EQ(run.output, "");
    }
}

TEST(ScannerProgram, FailuresExit1WithTheirSentence)
{
    tests::ScratchFolder scratch;
    const auto notAModule = scratch / "Broken.vst3";
    std::ofstream(notAModule) << "not a module";
    const auto synth = tests::testPluginBundle("Velmora Test Synth").string();
    const auto result = (scratch / "result.json").string();

    struct Case {
        std::vector<std::string> arguments;
        std::string sentence;
    };
    // Each case spoils one argument. The last one names a good module, but the folder for its
    // result does not exist and must not be created either.
    const std::vector<Case> cases{
        {{"--scan", "LV2", synth, result}, "Unsupported audio plug-in format."},
        {{"--scan", "VST3", notAModule.string(), result},
         "No compatible plug-in classes found. Check architecture and installation."},
        {{"--scan", "VST3", "/plugins/../Synth.vst3", result}, "The VST3 path contains an invalid component."},
        {{"--scan", "VST3", synth, (scratch / "missing" / "result.json").string()},
         "Cannot write plug-in scan result."},
    };
    for (const auto& c : cases) {
        const auto run = runScanner(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.sentence;
        EXPECT_EQ(run.output, c.sentence + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(result));
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
}

TEST(ScannerProgram, WritesOneReadyRecordPerClass)
{
    // Both rounds share this folder, so it holds one file after the synth and two after the
    // effect.
    tests::ScratchFolder scratch;
    for (const auto& [name, kind] : {std::pair{std::string("Velmora Test Synth"), PluginCatalogKind::instrument},
                                     std::pair{std::string("Velmora Test Effect"), PluginCatalogKind::effect}}) {
        const auto result = scratch / (name + ".json");
        // The run has to replace this text; if any of it stayed, the file could not be read as a
        // catalogue.
        std::ofstream(result) << "old result";
        const auto run = runScanner({"--scan", "VST3", tests::testPluginBundle(name).string(), result.string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "");
        const auto records = readCatalogRoot(readCatalogFile(result));
        ASSERT_EQ(records.size(), 1u);
        auto expected = tests::scannedRecord(name);
        EXPECT_EQ(tests::withoutDescriptionTimes(records[0]), tests::withoutDescriptionTimes(expected));
        EXPECT_EQ(records[0].kind, kind);
        EXPECT_EQ(records[0].fingerprint, "");
        // No stray temporary sibling is left beside the result.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path), {}),
                  name == "Velmora Test Synth" ? 1 : 2);
    }
}

TEST(ScannerProgram, CrashingModuleEndsOnlyTheScanner)
{
    tests::ScratchFolder scratch;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer would catch the module's crash and exit 1 itself; let the signal end
    // the scanner as it does in a normal build.
    const std::string saved = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (saved + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0").c_str(), 1);
#endif
    const auto run = runScanner(
        {"--scan", "VST3", tests::testPluginBundle("Velmora Test Crash").string(), (scratch / "r.json").string()});
#if defined(__SANITIZE_ADDRESS__)
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
#endif
    // 0 would mean success and 1 a failure that the scanner reported itself, so another code shows
    // that the crash ended the process.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(scratch / "r.json"));
}

TEST(ScannerProgramDeathTest, WatchdogEndsAModuleThatHangsWhileLoading)
{
    // This style runs the test binary again for the child instead of going on in a bare fork, so
    // the lines before EXPECT_EXIT run in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tests::ScratchFolder scratch;
    const auto module = tests::testPluginBundle("Velmora Test Hang").string();
    const auto result = (scratch / "r.json").string();
    // The array borrows its text from module and result, which must outlive the call. The count of
    // 5 leaves out the closing null.
    const char* arguments[] = {"velmora_plugin_scanner", "--scan", "VST3", module.c_str(), result.c_str(), nullptr};
    EXPECT_EXIT(scannerMainWithWatchdog(5, arguments, std::chrono::milliseconds(300)), ::testing::ExitedWithCode(124),
                "");
    EXPECT_FALSE(std::filesystem::exists(result));
}

} // namespace
} // namespace velmora
