/*
 * Runs the plug-in catalogue against real test modules, each inspected by a separate scanner
 * process, and checks its records, its file and the processes it starts. A scan works in the
 * background: startScan begins it, the status is polled until it ends, and entries then gives a
 * sorted copy of the records. The scanner is wrapped in a script that logs its process id, so the
 * log tells both how many modules were really inspected and which processes must be gone
 * afterwards. Other tests write the catalogue file by hand to cover loading, and check module
 * fingerprints, architectures and kinds directly.
 */
#include "plugins/plugin_catalog.h"

#include "plugins/catalog_file.h"
#include "plugins/module_fingerprint.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/process_checks.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Waits (pumping nothing: the scan thread needs no message loop) until the scan ends,
// at most as long as a few scanner runs at their time limit.
PluginScanStatus waitForScan(const PluginCatalog& catalog)
{
    // Polls every 10 ms. Running out of time adds a failure but does not stop the test, and the
    // caller still receives the current status.
    if (!tests::waitUntil([&] { return !catalog.scanStatus().scanning; }, 4 * tests::eventDeadline, 10ms))
        ADD_FAILURE() << "The scan did not end.";
    return catalog.scanStatus();
}

// A file that does not exist gives an empty list, so a scanner log that was never written counts
// as no runs.
std::vector<std::string> lines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Matches any part of the identifier, which for modules is their path, and returns the first hit
// or null. The pointer refers into the given vector, so callers keep the copy from entries() in a
// variable while they use it.
const PluginCatalogEntry* findByName(const std::vector<PluginCatalogEntry>& entries, const std::string& stem)
{
    for (const auto& entry : entries)
        if (entry.identifier.find(stem) != std::string::npos)
            return &entry;
    return nullptr;
}

// A scan folder with private copies of some test plug-ins, a catalogue file and
// a scanner that logs the process id of every run before it becomes the real one.
struct ScanSetup {
    // Declared first because the two paths below are built from it; it is also destroyed last.
    tests::ScratchFolder scratch;
    std::filesystem::path plugins = scratch / "plugins";
    std::filesystem::path log = scratch / "scanner.log";
    PluginCatalogOptions options;

    explicit ScanSetup(const std::vector<std::string>& names)
    {
        std::filesystem::create_directories(plugins);
        for (const auto& name : names)
            add(name);
        options.catalogPath = (scratch / "PluginCatalog.json").string();
        // The shell writes its own process id and then exec replaces it with the scanner under the
        // same id, so a logged id is the scanner's own. All arguments are passed on unchanged.
        options.scannerPath = tests::writeScript(scratch / "scanner",
                                                 "echo $$ >> '" + log.string() + "'\nexec '"
                                                     + std::string(VELMORA_SCANNER_PROGRAM) + "' \"$@\"")
                                  .string();
        options.folders = {plugins.string()};
        options.scanTimeoutMs = tests::testScanTimeoutMs;
        // Leaves out what the catalogue would add by itself, so that counts in the tests refer to
        // the copied modules alone.
        options.includeDefaults = false;
    }
    void add(const std::string& name)
    {
        // A bundle is a folder, hence the recursive copy. Tests may change or delete the copy
        // without touching the built plug-in.
        std::filesystem::copy(tests::testPluginBundle(name), plugins / (name + ".vst3"),
                              std::filesystem::copy_options::recursive);
    }
};

TEST(PluginCatalog, ScanCataloguesGoodModulesMarksCrashAndHangAndLeavesNoProcess)
{
    // The modules that end are scanned under a limit a loaded machine meets; the hanging
    // one, added after them, under a short one (nothing ends it sooner).
    ScanSetup setup({"Velmora Test Synth", "Velmora Test Effect", "Velmora Test Crash"});
    {
        // Its own scope: this catalogue is gone before the next one reads the same file.
        PluginCatalog catalog(tests::testHost(), setup.options);
        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        EXPECT_FALSE(catalog.startScan(PluginScanMode::changes)); // one scan at a time
        EXPECT_EQ(waitForScan(catalog).done, 3u);
    }
    setup.add("Velmora Test Hang");
    setup.options.scanTimeoutMs = tests::hangScanTimeoutMs;
    {
        // Starts from the records the first catalogue saved, so only the hanging module is new to
        // it.
        PluginCatalog catalog(tests::testHost(), setup.options);
        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        const auto status = waitForScan(catalog);
        EXPECT_EQ(status.message, "");
        EXPECT_FALSE(status.cancelled);
        // Modules skipped as unchanged count as done too: three known ones plus the new one.
        EXPECT_EQ(status.done, 4u);
        EXPECT_EQ(status.total, 4u);
        EXPECT_EQ(status.current, "");

        const auto entries = catalog.entries();
        ASSERT_EQ(entries.size(), 4u);
        const auto* synth = findByName(entries, "Synth");
        const auto* effect = findByName(entries, "Effect");
        const auto* crash = findByName(entries, "Crash");
        const auto* hang = findByName(entries, "Hang");
        // Checked before the pointers are used below; a missing module ends the test here.
        ASSERT_TRUE(synth && effect && crash && hang);
        EXPECT_EQ(synth->status, PluginCatalogStatus::ready);
        EXPECT_EQ(synth->kind, PluginCatalogKind::instrument);
        EXPECT_EQ(effect->status, PluginCatalogStatus::ready);
        EXPECT_EQ(effect->kind, PluginCatalogKind::effect);
        EXPECT_EQ(crash->status, PluginCatalogStatus::scanFailed);
        // rfind with position 0 tests for a prefix, as the scanner's own details may follow this
        // sentence.
        EXPECT_EQ(crash->statusMessage.rfind("The scanner crashed or could not inspect this plug-in.", 0), 0u);
        EXPECT_EQ(hang->status, PluginCatalogStatus::scanFailed);
        EXPECT_EQ(hang->statusMessage, "Plug-in scan timed out.");
        for (const auto& entry : entries) {
            EXPECT_FALSE(entry.fingerprint.empty());
            EXPECT_EQ(entry.architecture, "x86_64");
        }
        // The catalogue file holds the same records.
        auto saved = loadCatalogFile(setup.options.catalogPath).entries;
        // The file's order is not relied on; sorting with the catalogue's own comparison makes the
        // two lists comparable.
        std::stable_sort(saved.begin(), saved.end(), comesBeforeInCatalog);
        EXPECT_EQ(saved, entries);
    }
    const auto runs = lines(setup.log);
    // Three runs in the first scan and one in the second: 3 + 1 = 4.
    EXPECT_EQ(runs.size(), 4u);
    for (const auto& pid : runs)
        EXPECT_TRUE(tests::processIsGone(std::stoi(pid))) << pid;

    // Unchanged modules start no scanner, whatever their result was.
    {
        PluginCatalog catalog(tests::testHost(), setup.options);
        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        EXPECT_EQ(waitForScan(catalog).done, 4u);
        // The log has not grown, so even the crashed and the timed-out module are left alone in
        // this mode.
        EXPECT_EQ(lines(setup.log).size(), 4u);
    }
}

TEST(PluginCatalog, ModesDecideWhichModulesAreInspectedAgain)
{
    ScanSetup setup({"Velmora Test Synth", "Velmora Test Crash"});
    PluginCatalog catalog(tests::testHost(), setup.options);
    // Runs one scan and returns how many scanner processes it started, taken from the growth of
    // the log.
    const auto scanAndCount = [&](PluginScanMode mode) {
        const auto before = lines(setup.log).size();
        EXPECT_TRUE(catalog.startScan(mode));
        waitForScan(catalog);
        return lines(setup.log).size() - before;
    };
    auto favourite = [&] {
        // Marks survive a successful rescan of the module.
        EXPECT_EQ(scanAndCount(PluginScanMode::changes), 2u);
    };
    // The first scan finds both modules new, so it starts two scanners.
    favourite();
    EXPECT_EQ(scanAndCount(PluginScanMode::changes), 0u);
    // Only the crashing module has a failed record, so only it is run again.
    EXPECT_EQ(scanAndCount(PluginScanMode::retryFailed), 1u);
    // A full scan ignores fingerprints and earlier results.
    EXPECT_EQ(scanAndCount(PluginScanMode::full), 2u);

    // Touching one file inside a bundle changes its fingerprint.
    const auto inner = setup.plugins / "Velmora Test Synth.vst3" / "Contents";
    // Adding a file is enough; the module's binary stays the same. The temporary stream is closed
    // at the end of the statement, before the scan reads the folder.
    std::ofstream(inner / "note.txt") << "changed";
    EXPECT_EQ(scanAndCount(PluginScanMode::changes), 1u);

    // A removed module is marked missing and keeps its other fields.
    const auto before = catalog.entries();
    std::filesystem::remove_all(setup.plugins / "Velmora Test Synth.vst3");
    // A module that is no longer there needs no scanner to be marked.
    EXPECT_EQ(scanAndCount(PluginScanMode::changes), 0u);
    const auto after = catalog.entries();
    const auto* gone = findByName(after, "Synth");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->status, PluginCatalogStatus::missing);
    EXPECT_EQ(gone->statusMessage,
              "Plug-in is no longer present in the configured locations. Reinstall it or add "
              "its folder, then Scan Changes.");
    EXPECT_EQ(gone->classIdentifier, findByName(before, "Synth")->classIdentifier);
}

TEST(PluginCatalog, FavouritesAndLastUseSurviveARescan)
{
    ScanSetup setup({"Velmora Test Synth"});
    // A placeholder record without a class: every new class takes its marks.
    PluginCatalogEntry placeholder;
    placeholder.name = "Velmora Test Synth";
    placeholder.format = "VST3";
    // The identifier has to equal the module's path; it is what ties this record to the scanned
    // module.
    placeholder.identifier = (setup.plugins / "Velmora Test Synth.vst3").string();
    placeholder.location = placeholder.identifier;
    placeholder.status = PluginCatalogStatus::missing;
    placeholder.favorite = true;
    placeholder.lastUsed = 1234;
    // Written before the catalogue is created, which reads the file while being constructed.
    writeCatalogFile(setup.options.catalogPath, {placeholder}, {});

    PluginCatalog catalog(tests::testHost(), setup.options);
    ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
    waitForScan(catalog);
    const auto entries = catalog.entries();
    // The placeholder is replaced by the scanned class and not kept beside it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status, PluginCatalogStatus::ready);
    EXPECT_TRUE(entries[0].favorite);
    EXPECT_EQ(entries[0].lastUsed, 1234);
}

TEST(PluginCatalog, CancelAndDestructionStopTheRunningScanner)
{
    ScanSetup setup({"Velmora Test Hang"});
    // Far longer than this test waits anywhere, so the scanner can end only because it was
    // stopped.
    setup.options.scanTimeoutMs = 60000;
    {
        PluginCatalog catalog(tests::testHost(), setup.options);
        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        // Cancelling before the scanner has started would prove nothing about stopping a process,
        // so the test waits for its logged id.
        ASSERT_TRUE(tests::waitUntil([&] { return !lines(setup.log).empty(); }));
        catalog.cancelScan();
        const auto status = waitForScan(catalog);
        EXPECT_TRUE(status.cancelled);
        // The module being inspected keeps its record untouched.
        ASSERT_EQ(catalog.entries().size(), 1u);
        // A cancelled inspection is neither a failure nor a timeout: the record stays as it was
        // when the module was found.
        EXPECT_EQ(catalog.entries()[0].status, PluginCatalogStatus::notScanned);

        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        // The second id shows that the new scan's scanner is running when the scope ends and the
        // destructor has to stop it.
        ASSERT_TRUE(tests::waitUntil([&] { return lines(setup.log).size() >= 2; }));
    } // destroyed while the scanner hangs
    // Covers both runs: the cancelled one and the one ended by destruction.
    for (const auto& pid : lines(setup.log))
        EXPECT_TRUE(tests::processIsGone(std::stoi(pid))) << pid;
}

// A pipe in a module's place would block whoever opens it, a looping link
// cannot be followed, and a module's own children must not outlive its scan:
// each fails or ends alone, and the catalogue still goes away at once.
TEST(PluginCatalog, PipesLoopsAndEscapingChildrenNeitherHoldNorOutliveTheScan)
{
    ScanSetup setup({"Velmora Test Orphan", "Velmora Test Effect"});
    ASSERT_EQ(::mkfifo((setup.plugins / "Stuck.vst3").c_str(), 0600), 0);
    // A link to itself, so following it ends in an error and never reaches a file.
    std::filesystem::create_symlink("Loop.vst3", setup.plugins / "Loop.vst3");
    const auto temporary = setup.scratch / "temporary";
    std::filesystem::create_directory(temporary);
    // The environment belongs to the whole process, so the old value is kept and put back for
    // later tests.
    const std::string oldTemporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    // The child processes started from the orphan module are checked through the ids in this file.
    const auto orphans = setup.scratch / "orphans.txt";
    ::setenv("VELMORA_TEST_ORPHAN_LOG", orphans.c_str(), 1);
    setup.options.scanTimeoutMs = tests::testScanTimeoutMs;
    {
        PluginCatalog catalog(tests::testHost(), setup.options);
        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        const auto status = waitForScan(catalog);
        // Pipe and loop count as done like real modules, so they do not hold up the others.
        EXPECT_EQ(status.done, 4u);
        const auto entries = catalog.entries();
        ASSERT_EQ(entries.size(), 4u);
        const std::string notModule =
            "This plug-in is neither a module file nor a bundle folder. Reinstall it, then Scan Changes.";
        // Both are refused by their kind alone, with the same message.
        for (const char* name : {"Stuck", "Loop"}) {
            const auto* entry = findByName(entries, name);
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->status, PluginCatalogStatus::scanFailed) << name;
            EXPECT_EQ(entry->statusMessage, notModule) << name;
        }
        // A module that leaves a child process behind is still a good module; its neighbours in
        // the folder do not affect it.
        for (const char* name : {"Orphan", "Effect"}) {
            const auto* entry = findByName(entries, name);
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->status, PluginCatalogStatus::ready) << name;
        }
        EXPECT_EQ(lines(setup.log).size(), 2u); // no scanner was started for the pipe or the loop

        // A scan that is still running when the catalogue goes ends with it.
        ASSERT_TRUE(catalog.startScan(PluginScanMode::full));
    }
    ::unsetenv("VELMORA_TEST_ORPHAN_LOG");
    // An unset variable was stored as an empty text, so it is removed again and not set to
    // nothing.
    if (oldTemporary.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", oldTemporary.c_str(), 1);

    // Includes any scanner of the full scan that was running when the catalogue was destroyed.
    for (const auto& pid : lines(setup.log))
        EXPECT_TRUE(tests::processIsGone(std::stoi(pid))) << pid;
    const auto started = lines(orphans);
    // Without this the loop below would pass even if no child had ever been started.
    EXPECT_FALSE(started.empty());
    for (const auto& pid : started)
        EXPECT_TRUE(tests::processIsGone(std::stoi(pid))) << pid;
    // Everything the scans put into the temporary folder has been removed, also by the scan that
    // was cut short.
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST(PluginCatalog, LoadingKeepsFoldersAndReportsDamage)
{
    tests::ScratchFolder scratch;
    PluginCatalogOptions options;
    options.catalogPath = (scratch / "PluginCatalog.json").string();
    // The scanner need not exist: loading and listing work without it.
    options.scannerPath = (scratch / "no-scanner").string();
    options.includeDefaults = false;

    {
        PluginCatalog missing(tests::testHost(), options);
        // No file yet is the normal first start and gives no message.
        EXPECT_EQ(missing.scanStatus().message, "");
        EXPECT_TRUE(missing.entries().empty());
    }

    std::ofstream(options.catalogPath)
        << "{\"schema\": 1, \"plugins\": [], \"folders\": [\"/a\", 3, \"\", {}, \"/b\"]}";
    {
        PluginCatalog fromFile(tests::testHost(), options);
        // Entries that are not text, and empty ones, are dropped one by one; the usable folders
        // keep their order.
        EXPECT_EQ(fromFile.folders(), (std::vector<std::string>{"/a", "/b"}));
        auto given = options;
        // Folders given in the options replace the saved ones; the two lists are not merged.
        given.folders = {"/given"};
        PluginCatalog fromOptions(tests::testHost(), given);
        EXPECT_EQ(fromOptions.folders(), (std::vector<std::string>{"/given"}));
    }

    std::ofstream(options.catalogPath) << "{\"schema\": 2, \"plugins\": []}";
    {
        PluginCatalog damaged(tests::testHost(), options);
        // A file with another schema number is refused as a whole, and the catalogue starts empty
        // but usable.
        EXPECT_EQ(damaged.scanStatus().message, "Unsupported or invalid plug-in catalog.");
        EXPECT_TRUE(damaged.entries().empty());
    }

    std::filesystem::remove(options.catalogPath);
    // The temporary stream in the condition creates the file before resize_file runs; both
    // branches name the same path. 16777217 bytes is 16 MiB plus one.
    std::filesystem::resize_file(std::ofstream(options.catalogPath) ? options.catalogPath : options.catalogPath,
                                 16777217);
    {
        PluginCatalog oversized(tests::testHost(), options);
        EXPECT_EQ(oversized.scanStatus().message, "Plug-in catalog exceeds its size limit.");
        EXPECT_TRUE(oversized.entries().empty());
    }
}

// A catalogue file the session may not replace (one it kept unread, or one the caller
// said to keep unchanged) is never written: a scan's results and changed folders stay
// in the session.
TEST(PluginCatalog, AFileItMayNotReplaceKeepsAScanInTheSessionOnly)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make; // the catalogue's place
        // Also decides which message is expected after loading and whether the test itself calls
        // keepFileUnchanged.
        bool keptUnread; // else kept unchanged by the caller
    };
    const Case cases[] = {
        {"a link to a valid catalogue",
         [](const auto& place) {
             writeCatalogFile(place.parent_path() / "elsewhere.json", {}, {"/kept"});
             std::filesystem::create_symlink("elsewhere.json", place);
         },
         true},
        {"a folder", [](const auto& place) { std::filesystem::create_directory(place); }, true},
        {"a valid catalogue the caller keeps unchanged",
         [](const auto& place) { writeCatalogFile(place, {}, {"/kept"}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSetup setup({"Velmora Test Effect"});
        const std::filesystem::path place = setup.options.catalogPath;
        c.make(place);
        // Read without following links, so replacing the link by a regular file would show up as a
        // different type.
        const auto type = std::filesystem::symlink_status(place).type();
        // Describes the relevant files as name=size; pairs, so that a new, vanished or resized
        // file changes the text. Folders and links to folders have no size in it.
        const auto state = [&] {
            std::string text;
            // The catalogue, its private save files, what it links to.
            for (const auto& entry : std::filesystem::directory_iterator(setup.scratch.path))
                if (const auto name = entry.path().filename().string();
                    name.find("PluginCatalog") != std::string::npos || name.starts_with("elsewhere"))
                    text += name + "=" + (entry.is_regular_file() ? std::to_string(entry.file_size()) : "") + ";";
            return text;
        };
        const auto before = state();
        // Filled only in the link case; in the other two the target does not exist and the list
        // stays empty.
        const auto elsewhere = std::filesystem::exists(setup.scratch / "elsewhere.json")
            ? loadCatalogFile(setup.scratch / "elsewhere.json").folders
            : std::vector<std::string>();
        {
            PluginCatalog catalog(tests::testHost(), setup.options);
            // Has to come before the scan, whose end would otherwise write the file.
            if (!c.keptUnread)
                catalog.keepFileUnchanged();
            EXPECT_EQ(catalog.scanStatus().message, c.keptUnread ? "Plug-in catalog must be a regular file." : "");
            ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
            // The message about the unread file is gone after a good scan, and not being able to
            // save is no error of the scan.
            EXPECT_EQ(waitForScan(catalog).message, "");
            EXPECT_NE(findByName(catalog.entries(), "Effect"), nullptr) << "the scan's results are in the session";
            // The second occasion for writing the file; it must not do so either.
            catalog.setFolders({"/changed"});
        }
        EXPECT_EQ(std::filesystem::symlink_status(place).type(), type);
        EXPECT_EQ(state(), before) << "the catalogue's folder changed";
        // Sizes alone would miss a change of equal length, so the contents are read back as well.
        if (!c.keptUnread)
            EXPECT_EQ(loadCatalogFile(place).folders, std::vector<std::string>{"/kept"});
        if (!elsewhere.empty())
            EXPECT_EQ(loadCatalogFile(setup.scratch / "elsewhere.json").folders, elsewhere);
    }
}

TEST(PluginCatalog, MissingScannerKeepsTheBuiltInsAndSaysSo)
{
    tests::ScratchFolder scratch;
    PluginCatalogOptions options;
    options.catalogPath = (scratch / "PluginCatalog.json").string();
    options.scannerPath = (scratch / "no-scanner").string();
    // This folder does not exist and includeDefaults keeps its default, so the records come from
    // the built-in plug-ins alone.
    options.folders = {(scratch / "none").string()};
    PluginCatalog catalog(tests::testHost(), options);
    // The refusal is reported by the return value and the status message, not by an exception.
    EXPECT_FALSE(catalog.startScan(PluginScanMode::changes));
    const auto status = catalog.scanStatus();
    EXPECT_EQ(status.message, "The isolated audio plug-in scanner is missing. Reinstall this Velmora build.");
    EXPECT_FALSE(status.scanning);
    const auto entries = catalog.entries();
    EXPECT_GE(entries.size(), 16u);
    for (const auto& entry : entries)
        EXPECT_TRUE(entry.bundled) << entry.name;
    // The built-ins are saved even though no scan could run.
    EXPECT_EQ(loadCatalogFile(options.catalogPath).entries.size(), entries.size());

    // Off the message thread nothing changes.
    bool refused = false;
    // The call is refused with a logic_error caught inside the thread; the join completes the
    // write to refused before it is read.
    std::thread([&] {
        refused = tests::refusalOf<std::logic_error>([&] { catalog.startScan(PluginScanMode::changes); })
            == "Plug-in controls must run on the application main thread.";
    }).join();
    EXPECT_TRUE(refused);
}

TEST(PluginCatalog, FoldersAreAbsoluteOnceEachAndRefusedDuringAScan)
{
    ScanSetup setup({"Velmora Test Hang"});
    // The hanging module keeps the scan active while the folder change is tried.
    setup.options.scanTimeoutMs = 60000;
    PluginCatalog catalog(tests::testHost(), setup.options);
    ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { catalog.setFolders({"/x"}); }),
              "Cancel the active scan before changing folders.");
    // The refused change must not have been applied in part.
    EXPECT_EQ(catalog.folders(), setup.options.folders);
    catalog.cancelScan();
    waitForScan(catalog);

    // The relative path is resolved against the current folder, and the second /x is dropped while
    // the first keeps its place.
    catalog.setFolders({"/x", "relative", "/x", "/y"});
    const auto cwd = std::filesystem::current_path().string();
    const std::vector<std::string> expected{"/x", cwd + "/relative", "/y"};
    EXPECT_EQ(catalog.folders(), expected);
    // Written at once, without waiting for a scan.
    EXPECT_EQ(loadCatalogFile(setup.options.catalogPath).folders, expected);
}

TEST(PluginCatalog, EntriesListBundledFirstThenByNameIgnoringCase)
{
    tests::ScratchFolder scratch;
    const auto record = [](std::string name, bool bundled, std::string identifier) {
        PluginCatalogEntry entry;
        entry.name = std::move(name);
        entry.format = "VST3";
        entry.identifier = std::move(identifier);
        entry.bundled = bundled;
        return entry;
    };
    // The names differ in case so that a plain byte comparison, which puts capitals first, would
    // give another order.
    writeCatalogFile(scratch / "c.json",
                     {record("beta", false, "/1"), record("Zed", true, "/2"), record("Alpha", false, "/3"),
                      record("BETA", false, "/4"), record("apex", true, "/5")},
                     {});
    PluginCatalogOptions options;
    options.catalogPath = (scratch / "c.json").string();
    PluginCatalog catalog(tests::testHost(), options);
    std::vector<std::string> order;
    for (const auto& entry : catalog.entries())
        order.push_back(entry.identifier);
    // Bundled apex and Zed come first, then Alpha, then beta and BETA. The last two are equal when
    // case is ignored and stay in the order of the file.
    EXPECT_EQ(order, (std::vector<std::string>{"/5", "/2", "/3", "/1", "/4"}));
}

TEST(ModuleFingerprint, FollowsContentsAndArchitectureComesFromTheElfHeader)
{
    tests::ScratchFolder scratch;
    const auto bundle = scratch / "M.vst3";
    std::filesystem::create_directories(bundle / "Contents" / "x86_64-linux");
    std::ofstream(bundle / "Contents" / "x86_64-linux" / "M.so") << "x";
    // The second argument is an optional cancel flag; null means the work cannot be cancelled.
    const auto first = computeModuleFingerprint(bundle, nullptr);
    EXPECT_EQ(first, computeModuleFingerprint(bundle, nullptr));
    // Opening the stream empties the file first, so the content goes from x to xy.
    std::ofstream(bundle / "Contents" / "x86_64-linux" / "M.so") << "xy";
    EXPECT_NE(first, computeModuleFingerprint(bundle, nullptr));
    const std::atomic<bool> cancelled{true};
    // A cancelled run returns an empty text, which cannot be taken for a real fingerprint.
    EXPECT_EQ(computeModuleFingerprint(bundle, &cancelled), "");

    EXPECT_EQ(detectBinaryArchitecture(tests::testPluginBundle("Velmora Test Synth")), "x86_64");
    EXPECT_EQ(detectBinaryArchitecture(bundle), "unknown"); // not an ELF file
    EXPECT_EQ(detectBinaryArchitecture(scratch / "absent.vst3"), "unknown");
    // Pipes are never read (the read would wait for a writer for good).
    const auto piped = scratch / "Piped.vst3";
    std::filesystem::create_directories(piped / "Contents" / "x86_64-linux");
    // The pipe sits where the bundle's binary would be; the one below is given directly as the
    // module.
    ASSERT_EQ(::mkfifo((piped / "Contents" / "x86_64-linux" / "Piped.so").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((scratch / "pipe.so").c_str(), 0600), 0);
    EXPECT_EQ(detectBinaryArchitecture(piped), "unknown");
    EXPECT_EQ(detectBinaryArchitecture(scratch / "pipe.so"), "unknown");

    struct Case {
        unsigned char machine;
        std::string architecture;
    };
    // The numbers are ELF machine codes. 40 is 32-bit ARM, a valid code that is reported as
    // unknown all the same.
    for (const auto& c : {Case{62, "x86_64"}, Case{183, "arm64"}, Case{3, "x86"}, Case{40, "unknown"}}) {
        // The magic bytes, then 2 for 64-bit and 1 for little-endian. The remaining bytes are
        // zero.
        unsigned char header[64]{0x7F, 'E', 'L', 'F', 2, 1};
        // The machine field is two bytes at offset 18. All codes used here fit into the low byte,
        // which comes first in a little-endian file.
        header[18] = c.machine;
        std::ofstream(scratch / "m.so", std::ios::binary).write(reinterpret_cast<const char*>(header), 64);
        EXPECT_EQ(detectBinaryArchitecture(scratch / "m.so"), c.architecture);
    }
}

TEST(ModuleFingerprint, ModuleKindIsReadWithoutFollowingLinks)
{
    tests::ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "Bundle.vst3");
    std::ofstream(scratch / "File.vst3") << "x";
    ASSERT_EQ(::mkfifo((scratch / "Pipe.vst3").c_str(), 0600), 0);
    std::filesystem::create_symlink("Loop.vst3", scratch / "Loop.vst3");
    // The target is a proper bundle, yet the link counts as other: the kind is that of the entry
    // itself.
    std::filesystem::create_symlink(scratch / "Bundle.vst3", scratch / "Link.vst3");
    struct Case {
        const char* name;
        ModuleKind kind;
    };
    // A path below a regular file cannot exist, so it counts as missing and not as an error.
    for (const auto& c : {Case{"Bundle.vst3", ModuleKind::bundle}, Case{"File.vst3", ModuleKind::file},
                          Case{"Pipe.vst3", ModuleKind::other}, Case{"Loop.vst3", ModuleKind::other},
                          Case{"Link.vst3", ModuleKind::other}, Case{"Absent.vst3", ModuleKind::missing},
                          Case{"File.vst3/inside", ModuleKind::missing}})
        EXPECT_EQ(moduleKindOf(scratch / c.name), c.kind) << c.name;
}

TEST(PluginCatalog, ForeignArchitectureModulesAreNotRun)
{
    // A bundle is read only where this program's architecture keeps its binary.
    struct Case {
        const char* module;
        std::filesystem::path binary; // inside the scan folder
        const char* message;
    };
    // The single file is read and named as arm64. In the bundle only the folder for this program's
    // architecture is looked at, so its foreign binary is not found and the result is unknown.
    const Case cases[] = {
        {"single arm64 file", "Arm.vst3",
         "This binary is arm64. Install a version matching this Velmora architecture."},
        {"bundle built for arm64 only", "Arm.vst3/Contents/aarch64-linux/Arm.so",
         "This binary is unknown. Install a version matching this Velmora architecture."},
    };
    for (const auto& c : cases) {
        ScanSetup setup({});
        const auto binary = setup.plugins / c.binary;
        // For the single file this is the scan folder itself; for the bundle it creates the
        // folders down to the binary.
        std::filesystem::create_directories(binary.parent_path());
        unsigned char header[64]{0x7F, 'E', 'L', 'F', 2, 1};
        // 183 is the ELF machine code of 64-bit ARM.
        header[18] = 183;
        std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char*>(header), 64);
        PluginCatalog catalog(tests::testHost(), setup.options);
        ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
        waitForScan(catalog);
        const auto entries = catalog.entries();
        ASSERT_EQ(entries.size(), 1u) << c.module;
        EXPECT_EQ(entries[0].status, PluginCatalogStatus::wrongArchitecture) << c.module;
        EXPECT_EQ(entries[0].statusMessage, c.message) << c.module;
        // The architecture is settled before a scanner is started, so the log stays empty.
        EXPECT_TRUE(lines(setup.log).empty()) << c.module;
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The workspace's 20 Hz poll reads only the status: the record count in it tells when
// to recount the records, and "Scan Changes" is a scan in the changes mode.
TEST(PluginCatalog, TheStatusCountsTheRecordsAndCancelSaysWhetherItWasAlreadyAsked)
{
    ScanSetup setup({"Velmora Test Synth", "Velmora Test Effect"});
    PluginCatalog catalog(tests::testHost(), setup.options);
    // No catalogue file exists yet and nothing has been scanned.
    EXPECT_EQ(catalog.scanStatus().entryCount, 0u);
    ASSERT_TRUE(catalog.startScan(PluginScanMode::changes));
    auto status = waitForScan(catalog);
    EXPECT_EQ(status.entryCount, 2u);
    EXPECT_EQ(catalog.entries().size(), 2u);

    // The return value tells whether a cancel had been asked for before. The request is remembered
    // even while no scan is running, so the second call returns true.
    EXPECT_FALSE(catalog.cancelScan());
    EXPECT_TRUE(catalog.cancelScan());
    ASSERT_TRUE(catalog.startScan(PluginScanMode::changes)); // a new scan clears the request
    // False again shows that starting the scan cleared the earlier request.
    EXPECT_FALSE(catalog.cancelScan());
    waitForScan(catalog);
    // Both modules already have records, so the cancelled scan neither adds nor removes one.
    EXPECT_EQ(catalog.scanStatus().entryCount, 2u);

    // Records added by a scan that cannot start are counted too.
    auto options = setup.options;
    options.scannerPath = (setup.scratch / "no-scanner").string();
    // A separate file, so the two records of the first catalogue do not enter this count.
    options.catalogPath = (setup.scratch / "Other.json").string();
    options.includeDefaults = true;
    PluginCatalog builtins(tests::testHost(), options);
    EXPECT_FALSE(builtins.startScan(PluginScanMode::changes));
    // The count has to follow the records that the failed start added, or a poll of the status
    // would miss them.
    EXPECT_EQ(builtins.scanStatus().entryCount, builtins.entries().size());
    EXPECT_GE(builtins.scanStatus().entryCount, 16u);
}

} // namespace
} // namespace velmora
