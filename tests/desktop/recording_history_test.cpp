#include "desktop/shell/rules/recording_root.h"
#include "desktop/workspace/workspace.h"
#include "persistence/persistence_service.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::desktop {
namespace {

void editMasterGain(Workspace& ws, float gain)
{
    const EditContext context = ws.session().beginEdit();
    Song song = ws.session().document();
    song.masterGain = gain;
    ASSERT_TRUE(ws.session().commit(std::move(song), context, "Master gain"));
}

// A settings folder of this test's own, also when one process runs both tests (ctest
// gives each test process its own): two of these tests writing one recovery package
// disturbed each other.
struct PrivateSettings {
    const juce::File folder = juce::File::createTempFile("settings");
    const juce::String kept = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const bool wasSet = std::getenv("XDG_CONFIG_HOME") != nullptr;

    PrivateSettings()
    {
        folder.createDirectory();
        ::setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateSettings()
    {
        if (wasSet)
            ::setenv("XDG_CONFIG_HOME", kept.toRawUTF8(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        folder.deleteRecursively();
    }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;
};

// The desktop workspace in a private settings folder, its recovery package not written yet.
struct RecoveryDesk {
    PrivateSettings settings;
    tests::GuiSession gui;
    Workspace ws{false};
    const std::filesystem::path package = ws.recoveryPackage();

    RecoveryDesk()
    {
        std::error_code ignored;
        std::filesystem::remove_all(package, ignored);
        tests::pumpFor(50);
    }
};

// The workspace keeps one recovery package in its recording folder: scheduled once per
// document revision, written once for a burst of edits, and a failed write is said in
// the status line.
TEST(RecordingHistory, RecoveryIsWrittenOncePerBurstAndAFailureIsShown)
{
    RecoveryDesk desk;
    Workspace& ws = desk.ws;
    const std::filesystem::path& package = desk.package;
    ASSERT_NE(ws.recoveryPersistence(), nullptr);
    std::error_code ignored;

    editMasterGain(ws, 0.5f);
    ws.scheduleRecordingRecovery();
    ws.scheduleRecordingRecovery(); // same revision: nothing new
    editMasterGain(ws, 0.25f);
    ws.refresh(); // the newer request replaces the pending one, and says nothing
    ASSERT_TRUE(tests::pumpUntil([&] { return std::filesystem::exists(package); }));
    tests::pumpFor(400);
    EXPECT_EQ(ws.statusLine().getText().indexOf("Recovery save failed"), -1) << ws.statusLine().getText();
    EXPECT_TRUE(ws.pendingHistoryContext.has_value());

    // A plain file where the package belongs cannot take the checkpoint; put there once the
    // burst's write has ended (on a loaded machine it may still run), so that it stays.
    ws.recoveryPersistence()->drain(false);
    tests::pumpFor(50);
    std::filesystem::remove_all(package, ignored);
    std::ofstream(package) << "not a package";
    editMasterGain(ws, 0.125f);
    ws.refresh();
    EXPECT_TRUE(tests::pumpUntil([&] { return ws.statusLine().getText().startsWith("Recovery save failed: "); }))
        << ws.statusLine().getText();
    std::filesystem::remove_all(package, ignored);

    // Closing records the pending history checkpoint once; a second close does nothing.
    ws.recordHistoryAtClose();
    EXPECT_EQ(ws.recoveryPersistence(), nullptr);
    EXPECT_FALSE(ws.pendingHistoryContext.has_value());
    ws.recordHistoryAtClose();
}

// The modal boxes open now that carry `title`.
int openBoxesTitled(const juce::String& title)
{
    int count = 0;
    auto* const modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* box = modal->getModalComponent(i); box != nullptr && box->getName() == title)
            ++count;
    return count;
}

// A checkpoint that fails says why on the status line each time, and in a box only the
// first time for each cause; the session marker hears of every failure, and of the next
// checkpoint that works. A package holding a link is moved aside and said in a box of its
// own, and crash recovery goes on in a fresh package.
TEST(RecordingHistory, AFailedCheckpointIsToldOncePerCauseAndASetAsidePackageIsTold)
{
    RecoveryDesk desk;
    Workspace& ws = desk.ws;
    const std::filesystem::path& package = desk.package;
    ASSERT_NE(ws.recoveryPersistence(), nullptr);
    std::vector<juce::String> heard;
    ws.onRecoveryCheckpoint = [&](const juce::String& failure) { heard.push_back(failure); };
    const juce::String failedBox = "Crash recovery could not keep your edits";
    std::error_code ignored;

    // A plain file where the package belongs, for two checkpoints: one box.
    std::ofstream(package) << "not a package";
    float gain = 0.5f;
    for (int checkpoint = 0; checkpoint < 2; ++checkpoint) {
        ws.statusLine().setText({}, juce::dontSendNotification);
        editMasterGain(ws, gain /= 2);
        ws.refresh();
        EXPECT_TRUE(tests::pumpUntil([&] { return ws.statusLine().getText().startsWith("Recovery save failed: "); }))
            << ws.statusLine().getText();
        EXPECT_EQ(openBoxesTitled(failedBox), 1);
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.back().isNotEmpty());
    EXPECT_TRUE(ws.statusLine().getText().endsWith(heard.back())) << ws.statusLine().getText();

    // The package back: the next checkpoint works, and the marker hears that nothing failed.
    std::filesystem::remove(package, ignored);
    editMasterGain(ws, gain /= 2);
    ws.refresh();
    ASSERT_TRUE(tests::pumpUntil([&] { return std::filesystem::is_directory(package) && heard.back().isEmpty(); }));
    EXPECT_EQ(openBoxesTitled(failedBox), 1);

    // A link in the package: moved aside and told, and the next checkpoint writes afresh.
    ws.recoveryPersistence()->drain(false);
    tests::pumpFor(50);
    const auto origin = package / "Recovery origin.json";
    std::filesystem::remove(origin, ignored);
    std::filesystem::create_symlink("/etc/hostname", origin);
    editMasterGain(ws, gain /= 2);
    ws.refresh();
    const juce::String asideBox = "Recovery package set aside";
    EXPECT_TRUE(tests::pumpUntil([&] { return openBoxesTitled(asideBox) == 1; }));
    EXPECT_TRUE(ws.statusLine().getText().startsWith("Crash recovery found a symbolic link in its package "))
        << ws.statusLine().getText();
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(package)));
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(origin)));
    EXPECT_TRUE(heard.back().isEmpty()) << heard.back();
    std::filesystem::directory_iterator listing(package.parent_path());
    EXPECT_EQ(std::count_if(begin(listing), end(listing),
                            [](const auto& entry) {
                                return entry.path().filename().string().starts_with(
                                    "Recovery set aside (holds a link) ");
                            }),
              1);

    auto* const modal = juce::ModalComponentManager::getInstance();
    while (modal->getNumModalComponents() > 0)
        modal->getModalComponent(0)->exitModalState(0);
    tests::pumpFor(50);
    ws.recordHistoryAtClose();
}

// A history checkpoint that fails at close cannot reach the status line any more: it
// is written to the framework's log, or to standard error when no logger is set.
TEST(RecordingHistory, AFailedCheckpointAtCloseIsLogged)
{
    struct Messages final : juce::Logger {
        void logMessage(const juce::String& message) override { lines.add(message); }
        juce::StringArray lines;
    };
    for (const bool withLogger : {false, true}) {
        SCOPED_TRACE(withLogger);
        RecoveryDesk desk;
        Workspace& ws = desk.ws;
        ASSERT_NE(ws.recoveryPersistence(), nullptr);
        // A plain file where the package belongs: neither recovery nor history can use it.
        std::ofstream(desk.package) << "not a package";
        editMasterGain(ws, 0.5f);
        ws.scheduleRecordingRecovery();
        ASSERT_TRUE(ws.pendingHistoryContext.has_value());

        Messages messages;
        if (withLogger)
            juce::Logger::setCurrentLogger(&messages);
        ::testing::internal::CaptureStderr();
        ws.recordHistoryAtClose();
        const std::string err = ::testing::internal::GetCapturedStderr();
        juce::Logger::setCurrentLogger(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(desk.package, ignored);

        const juce::String logged = withLogger ? messages.lines.joinIntoString("\n") : juce::String(err);
        EXPECT_TRUE(logged.startsWith("Project history at close: ")) << logged;
        EXPECT_EQ(err.empty(), withLogger) << err;
        EXPECT_FALSE(ws.statusLine().getText().contains("at close")) << ws.statusLine().getText();
    }
}

} // namespace
} // namespace velmora::desktop
