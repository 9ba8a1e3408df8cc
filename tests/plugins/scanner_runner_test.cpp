/*
 * Drives runScannerProcess from launch to clean-up, with the real scanner on the test modules and
 * with shell scripts that play a scanner failing in a chosen way. A good run gives an empty
 * message and the class records; a failed one gives a sentence and no classes. The fixture points
 * TMPDIR at a private folder, so a test can see whether a run left its scan folder behind. TMPDIR
 * and the SIGCHLD setting belong to the whole process, so these tests cannot run side by side in
 * one process.
 */
#include "plugins/catalog_file.h"
#include "plugins/scanner_process_runner.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/process_checks.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

// The scanner's own output may follow this sentence after a space, so tests of real crashes
// compare just the beginning.
const std::string crashMessage = "The scanner crashed or could not inspect this plug-in.";

// Every run gets a private temporary folder, so the scan folders it leaves
// (none, when all is well) can be counted.
class ScannerRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TMPDIR"))
            oldTemporary = old;
        ::setenv("TMPDIR", temporary.path.c_str(), 1);
    }
    // An empty saved value stands for a variable that was not set. Without this step, later tests
    // in the same process would still use this test's folder.
    void TearDown() override
    {
        if (oldTemporary.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", oldTemporary.c_str(), 1);
    }

    // A scanner made of a shell script: $4 is the result path.
    PluginCatalogOptions fakeScanner(const std::string& body)
    {
        PluginCatalogOptions options;
        options.scannerPath = tests::writeScript(scripts / ("scanner-" + std::to_string(++made)), body).string();
        options.scanTimeoutMs = tests::testScanTimeoutMs;
        return options;
    }

    bool temporaryIsEmpty() const { return std::filesystem::is_empty(temporary.path); }

    tests::ScratchFolder temporary;
    // Kept apart from the temporary folder, so that scripts, prepared results and process id logs
    // do not count as leftovers in temporaryIsEmpty.
    tests::ScratchFolder scripts;
    std::string oldTemporary;
    // Numbers the scripts and also the prepared result files, so no two runs in a test share a
    // file.
    int made = 0;
};

PluginCandidate candidateFor(const std::string& name)
{
    PluginCandidate candidate;
    candidate.name = name;
    candidate.format = "VST3";
    candidate.identifier = tests::testPluginBundle(name).string();
    candidate.location = candidate.identifier;
    // A made-up value rather than the module's real fingerprint: finding it in a result shows that
    // it was taken over from the candidate.
    candidate.fingerprint = "f00d";
    candidate.architecture = "x86_64";
    return candidate;
}

TEST_F(ScannerRunner, RealScannerCataloguesGoodModulesAndReportsCrashAndHang)
{
    PluginCatalogOptions options;
    options.scannerPath = VELMORA_SCANNER_PROGRAM;
    options.scanTimeoutMs = tests::testScanTimeoutMs;
    const std::atomic<bool> cancel{false};

    auto synth = candidateFor("Velmora Test Synth");
    synth.bundled = true;
    const auto good = runScannerProcess(synth, options, &cancel);
    ASSERT_EQ(good.message, "");
    ASSERT_EQ(good.classes.size(), 1u);
    // The scanner knows neither the bundled flag nor the fingerprint; the runner adds both from
    // the candidate, so they are set by hand on the expected record.
    auto expected = tests::scannedRecord("Velmora Test Synth");
    expected.bundled = true;
    expected.fingerprint = "f00d";
    EXPECT_EQ(tests::withoutDescriptionTimes(good.classes[0]), tests::withoutDescriptionTimes(expected));

    const auto crash = runScannerProcess(candidateFor("Velmora Test Crash"), options, &cancel);
    EXPECT_TRUE(crash.classes.empty());
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(crash.message.rfind(crashMessage, 0), 0u) << crash.message;

    options.scanTimeoutMs = tests::hangScanTimeoutMs;
    const auto hang = runScannerProcess(candidateFor("Velmora Test Hang"), options, &cancel);
    EXPECT_EQ(hang.message, "Plug-in scan timed out.");
    // A time-out must stay distinct from a cancel, even though a cancel flag was passed in.
    EXPECT_FALSE(hang.cancelled);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ScannerRunner, NonZeroExitsGiveTheCrashSentenceWithTheCleanedDiagnostics)
{
    struct Case {
        std::string body;
        std::string message;
    };
    // Exit codes 64 and 124 get no wording of their own, and without output no space follows the
    // sentence. In the first case the final line feed is trimmed, but the carriage return before
    // it becomes "?". In the bell case the outer spaces and line feeds go, the bell becomes "?"
    // and the inner tab stays. That case writes to standard output and the first to standard
    // error, so both streams must be collected.
    const std::vector<Case> cases{
        {"printf 'No compatible plug-in classes found. Check architecture and installation.\\r\\n' >&2; exit 1",
         crashMessage + " No compatible plug-in classes found. Check architecture and installation.?"},
        {"exit 64", crashMessage},
        {"exit 124", crashMessage},
        {"printf '  bell\\007 and tab\\there \\n\\n' ; exit 3", crashMessage + " bell? and tab\there"},
        {"kill -9 $$", crashMessage},
        // A cut-off or broken UTF-8 byte becomes "?" too (the sentence is stored).
        {"printf 'caf\\303' >&2; exit 1", crashMessage + " caf?"},
    };
    for (const auto& c : cases) {
        const auto result = runScannerProcess(candidateFor("Velmora Test Synth"), fakeScanner(c.body), nullptr);
        EXPECT_EQ(result.message, c.message) << c.body;
        EXPECT_TRUE(result.classes.empty());
    }
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ScannerRunner, ChattyScannerIsNotBlockedAndOnly1024BytesAreKept)
{
    // 300000 bytes are more than a pipe holds by default on Linux (64 KiB). The runner has to go
    // on reading after its first 1024 bytes, or the script would block in its write and end as a
    // time-out.
    const auto result = runScannerProcess(candidateFor("Velmora Test Synth"),
                                          fakeScanner("head -c 300000 /dev/zero | tr '\\0' 'x' >&2; exit 1"), nullptr);
    EXPECT_EQ(result.message, crashMessage + " " + std::string(1024, 'x'));
}

TEST_F(ScannerRunner, ResultsAreReadStrictlyAndEveryClassIsChecked)
{
    const auto synth = tests::scannedRecord("Velmora Test Synth");
    auto secondClass = synth;
    {
        // The identifier and the XML are made again from the changed description, so that the
        // second record agrees with itself and passes the same checks as the first. XOR with a
        // nonzero value is certain to give another id.
        auto description = tests::testPluginDescription("Velmora Test Synth");
        description.uniqueId ^= 0x5A5A;
        description.name = "Second";
        secondClass.name = "Second";
        secondClass.classIdentifier = description.createIdentifierString().toStdString();
        secondClass.descriptionXml = description.createXml()->toString().toStdString();
    }
    // Each record from here on differs from the good one in a single respect, so that one
    // particular check has to refuse it. This one says effect while its description still says
    // instrument.
    auto wrongKind = synth;
    wrongKind.kind = PluginCatalogKind::effect;
    auto otherModule = tests::scannedRecord("Velmora Test Effect");
    auto wrongFormat = synth;
    wrongFormat.format = "AudioUnit";
    auto brokenDescription = synth;
    brokenDescription.descriptionXml = "<NOT_A_PLUGIN/>";
    auto unnamed = synth;
    unnamed.name.clear();

    // Writes the records to a file at once and returns the shell command that copies it to the
    // result path. The files therefore exist before the first script runs.
    const auto writeResult = [&](const std::vector<PluginCatalogEntry>& records) {
        const auto file = scripts / ("result-" + std::to_string(++made) + ".json");
        std::ofstream(file, std::ios::binary) << scanResultText(records);
        return "cp '" + file.string() + "' \"$4\"";
    };
    struct Case {
        std::string body;
        std::string message;
    };
    // A clean exit is not enough without a result file. The named pipe has to be refused by its
    // type, since opening one to read can block until a writer comes. One bad or repeated record
    // spoils the whole result, so no classes come back from {synth, synth}. The last file is one
    // byte over the limit (16 * 1024 * 1024 = 16777216), and its script then sleeps, so the size
    // can be noticed while the scanner still runs.
    const std::vector<Case> cases{
        {"exit 0", "The scanner ended without a result."},
        {"mkfifo \"$4\"", "Plug-in catalog must be a regular file."},
        {"printf '{\"schema\": 2, \"plugins\": []}' > \"$4\"", "Unsupported or invalid plug-in catalog."},
        {writeResult({}), "No compatible classes were returned."},
        {writeResult({unnamed}), "Invalid plug-in catalog fields."},
        {writeResult({brokenDescription}), "Scanner returned an invalid class description."},
        {writeResult({wrongFormat}), "Scanner returned a class with the wrong plug-in format."},
        {writeResult({otherModule}), "Scanner returned a class outside the requested plug-in module."},
        {writeResult({wrongKind}), "Scanner returned inconsistent class identity or instrument/effect metadata."},
        {writeResult({synth, synth}), "Scanner returned a duplicate class identity."},
        {"head -c 16777217 /dev/zero > \"$4\"; sleep 5", "Scanner result exceeded 16 MiB."},
    };
    for (const auto& c : cases) {
        const auto result = runScannerProcess(candidateFor("Velmora Test Synth"), fakeScanner(c.body), nullptr);
        EXPECT_EQ(result.message, c.message) << c.body;
        EXPECT_TRUE(result.classes.empty());
    }

    auto candidate = candidateFor("Velmora Test Synth");
    candidate.architecture = "";
    const auto two = runScannerProcess(candidate, fakeScanner(writeResult({synth, secondClass})), nullptr);
    ASSERT_EQ(two.message, "");
    ASSERT_EQ(two.classes.size(), 2u);
    for (const auto& entry : two.classes) {
        EXPECT_EQ(entry.identifier, candidate.identifier);
        EXPECT_EQ(entry.location, candidate.location);
        EXPECT_EQ(entry.fingerprint, "f00d");
        EXPECT_EQ(entry.status, PluginCatalogStatus::ready);
        EXPECT_EQ(entry.architecture, "x86_64"); // the scanner's, since the candidate had none
    }
    EXPECT_EQ(two.classes[1].name, "Second");
    EXPECT_TRUE(temporaryIsEmpty());
}

// A host that ignores SIGCHLD has its children reaped by the kernel: the runner
// can then no longer wait for the scanner and says so at once, instead of
// waiting out the time-out and blaming the plug-in.
TEST_F(ScannerRunner, AScannerThatCannotBeWaitedForIsReportedAtOnce)
{
    // With SIGCHLD ignored, an ended child leaves nothing to collect and waiting for it fails. The
    // setting is process-wide, so the previous handler returns before the checks; otherwise later
    // tests could not wait for their scanners either.
    const auto previous = ::signal(SIGCHLD, SIG_IGN);
    const auto result = runScannerProcess(candidateFor("Velmora Test Synth"), fakeScanner("exit 0"), nullptr);
    ::signal(SIGCHLD, previous);
    EXPECT_EQ(result.message, "Plug-in scanner process became unavailable.");
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.classes.empty());
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ScannerRunner, ArgumentsReachTheScannerUnchanged)
{
    const auto seen = scripts / "arguments.txt";
    auto candidate = candidateFor("Velmora Test Synth");
    // Spaces, quotes and trailing backslashes would be altered if the arguments passed through a
    // shell or were joined into one command line. The identifier keeps the bundle path, so the
    // test also shows that the location is what the scanner receives.
    candidate.location = "/odd place/with \"quote\" and trailing\\\\";
    // The script records the argument count and just the last part of the result path, because the
    // folder before it belongs to the single run.
    const auto options = fakeScanner("printf '%s|%s|%s|%s|%s' \"$#\" \"$1\" \"$2\" \"$3\" \"$(basename \"$4\")\" > '"
                                     + seen.string() + "'; exit 1");
    runScannerProcess(candidate, options, nullptr);
    std::ifstream in(seen);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "4|--scan|VST3|" + candidate.location + "|result.json");
}

TEST_F(ScannerRunner, TimeOutAndCancelEndTheWholeProcessGroup)
{
    // Scripts append to this file, so it collects the ids from both runs: the plain sleep, the one
    // in its own session and the shell itself.
    const auto pids = scripts / "pids.txt";
    // The scanner starts a grandchild and one in a session of its own, and all wait forever.
    const std::string body = "sleep 600 & echo $! >> '" + pids.string() + "'; setsid sleep 600 & echo $! >> '"
        + pids.string() + "'; echo $$ >> '" + pids.string() + "'; wait";

    auto options = fakeScanner(body);
    options.scanTimeoutMs = 0; // raised to 10 ms
    const auto timedOut = runScannerProcess(candidateFor("Velmora Test Synth"), options, nullptr);
    EXPECT_EQ(timedOut.message, "Plug-in scan timed out.");

    const auto linesWritten = [&pids] {
        std::ifstream in(pids);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    // The run that timed out may have written anything from no line to three. If it wrote one, the
    // canceller waits until there are four.
    const auto beforeCancelledRun = linesWritten();
    std::atomic<bool> cancel{false};
    // The canceller gives up waiting after eventDeadline, which is as long as testScanTimeoutMs.
    // Twice that leaves room for the cancel to come before the time-out, even when the wait runs
    // its full length.
    options.scanTimeoutMs = 2 * tests::testScanTimeoutMs;
    // Cancels once the scanner has started all three processes (on a loaded machine the shell
    // may take longer than any fixed delay to get there), or when the wait for them ends.
    std::thread canceller([&] {
        tests::waitUntil([&] { return linesWritten() >= beforeCancelledRun + 3; }, tests::eventDeadline,
                         std::chrono::milliseconds(10));
        cancel = true;
    });
    const auto cancelled = runScannerProcess(candidateFor("Velmora Test Synth"), options, &cancel);
    // The thread uses local variables by reference, and destroying a thread that was not joined
    // would end the program.
    canceller.join();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.message, "Scan cancelled.");
    EXPECT_TRUE(cancelled.classes.empty());

    std::ifstream in(pids);
    std::vector<pid_t> started;
    for (pid_t pid; in >> pid;)
        started.push_back(pid);
    EXPECT_GE(started.size(), 3u); // the timed-out run may end before its script wrote
    for (const auto pid : started)
        EXPECT_TRUE(tests::processIsGone(pid)) << pid;
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ScannerRunner, ChildrenThatAModuleStartsEndWithItsScan)
{
    PluginCatalogOptions options;
    options.scannerPath = VELMORA_SCANNER_PROGRAM;
    options.scanTimeoutMs = tests::testScanTimeoutMs;
    // Each module starts a child in a session of its own while it loads; one
    // then crashes the scanner, which leaves no room for a clean-up of its own.
    struct Case {
        std::string module;
        std::string message;
        std::size_t classes;
    };
    const Case cases[] = {{"Velmora Test Orphan", "", 1}, {"Velmora Test Orphan Crash", crashMessage, 0}};
    for (const auto& c : cases) {
        // The scanner and the module it loads inherit this variable, and the module's child writes
        // its process id to the file before loading goes on.
        const auto orphans = scripts / (c.module + ".txt");
        ::setenv("VELMORA_TEST_ORPHAN_LOG", orphans.c_str(), 1);
        const auto result = runScannerProcess(candidateFor(c.module), options, nullptr);
        ::unsetenv("VELMORA_TEST_ORPHAN_LOG");
        // Compares only as many characters as expected, since diagnostics may follow the crash
        // sentence.
        EXPECT_EQ(result.message.substr(0, c.message.size()), c.message) << c.module;
        EXPECT_EQ(result.classes.size(), c.classes) << c.module;

        std::ifstream in(orphans);
        std::vector<pid_t> started;
        for (pid_t pid; in >> pid;)
            started.push_back(pid);
        EXPECT_FALSE(started.empty()) << c.module; // the module is loaded at least once
        for (const auto pid : started)
            EXPECT_TRUE(tests::processIsGone(pid)) << c.module << " " << pid;
    }
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ScannerRunner, FoldersOfKilledScansGoWithTheNextScan)
{
    // The clean-up goes by the name, the prefix and 32 hexadecimal digits, and then by type and
    // lock. Of the four entries just the first has such a name, is a real folder and is not
    // locked; each of the others misses one of these conditions.
    const std::string hex(32, 'a');
    const auto abandoned = temporary / ("velmora-plugin-scan-" + hex);
    const auto live = temporary / ("velmora-plugin-scan-" + std::string(32, 'b'));
    const auto otherName = temporary / "velmora-plugin-scan-notours";
    const auto linkName = temporary / ("velmora-plugin-scan-" + std::string(32, 'c'));
    for (const auto& folder : {abandoned, live, otherName, scripts / "target"})
        std::filesystem::create_directory(folder);
    std::ofstream(abandoned / "result.json") << "{}";
    std::filesystem::create_directory_symlink(scripts / "target", linkName);
    // A running scan holds its folder's lock.
    const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to this one opening of the folder, so it also holds off another opening
    // made by the runner in this same process. It must stay open until the run is over.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // The scan itself fails here, and the old folder must go all the same.
    runScannerProcess(candidateFor("Velmora Test Synth"), fakeScanner("exit 1"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(otherName));
    EXPECT_TRUE(std::filesystem::is_symlink(linkName));
    // Following the link would have removed a folder outside the temporary one.
    EXPECT_TRUE(std::filesystem::exists(scripts / "target"));
    ::close(held);
    for (const auto& kept : {live, otherName, linkName})
        std::filesystem::remove(kept);
}

TEST_F(ScannerRunner, MissingScannerProgramCannotLaunch)
{
    PluginCatalogOptions options;
    // A scanner that cannot be started gets its own sentence, so that the plug-in is not blamed
    // for it, and its scan folder must go too.
    options.scannerPath = (scripts / "no-such-scanner").string();
    const auto result = runScannerProcess(candidateFor("Velmora Test Synth"), options, nullptr);
    EXPECT_EQ(result.message, "Cannot launch the plug-in scanner.");
    EXPECT_TRUE(temporaryIsEmpty());
}

} // namespace
} // namespace velmora
