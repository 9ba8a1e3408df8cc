#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "app/launch_recovery.h"
#include "app/main_window.h"
#include "platform/desktop/desktop_window.h"
#include "platform/desktop/window_showing.h"
#include "theme/alert_box.h"

namespace velmora {
class ArrangementEngine;
class DisplayLossEnding;
class HandedOverSongs;
class QuitSignals;
class SingleInstance;
class TimerThreadRetry;

// Opens the audio output for the engine with an empty arrangement and returns the
// output's status: the device name, or "No audio output device" when there is none
// (a machine without a sound card keeps running and says so).
std::string startAudioOutput(ArrangementEngine& engine);

// What a start with no display to open its window on says on standard error; `display`
// is DISPLAY's value, or null when it is not set.
std::string noDisplayMessage(const char* display);

// What the program says on standard error as it ends because its display went away;
// `display` is the display's name (may be empty). It adds what became of unsaved work:
// offered at the next start when recovery keeps it, lost when recovery is off; then
// `recoveryOff` says where recovery keeps it and why that cannot be used
// (Workspace::crashRecoveryOffPlace).
enum class UnsavedAtDisplayLoss { none, keptByRecovery, notKept };
std::string lostDisplayMessage(const char* display, UnsavedAtDisplayLoss unsaved, const std::string& recoveryOff = {});

// The application object. The command line either names one self-check, which runs
// and ends the process with exit code 0 or 1 (never joining a running copy), or
// starts the desktop: a start while another desktop copy runs hands its command line
// to that copy and ends; otherwise the main window opens with its workspace.
class Application final : public juce::JUCEApplication {
public:
    using Window = MainWindow;

    const juce::String getApplicationName() override { return "Velmora"; }
    const juce::String getApplicationVersion() override { return "0.20.0"; }
    // One copy per user through SingleInstance, not JUCE's machine-wide lock.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    // A later start's command line: kept, and opened once the window can take it.
    void anotherInstanceStarted(const juce::String& commandLine) override;
    // The same, saying whether it was kept: a copy that is ending, or never started its
    // desktop, keeps nothing, and the later start then says its song did not open.
    bool keepHandOff(const juce::String& commandLine);
    // The window's close button, File > Exit and the system's quit signals (SIGTERM,
    // SIGINT, SIGHUP) all come here. A request while the question an earlier one asked
    // is still open brings that question to the front instead of asking again.
    void systemRequestedQuit() override;

    Window* mainWindow() noexcept { return window.get(); }
    // The project the last command line given to the window named (its own at the start,
    // then each one handed over as it opens; opening it comes with the project commands).
    const juce::String& requestedProject() const noexcept { return lastRequestedProject; }
    // What the program says if the display `display` went away now.
    std::string lostDisplaySentence(const char* display) const;

    Application();
    ~Application() override;

private:
    void watchQuitSignals();
    void stopWatchingQuitSignals();
    void startDesktop(const juce::String& commandLine);
    // A start whose session marker `marker` cannot be written: the kept work in `package`
    // is offered whenever it is there (kept_work_offer.h).
    void startWithoutMarker(const juce::String& commandLine, const juce::File& marker, const juce::File& package);
    // A start whose settings folder takes no file: the kept work in `package`, or moved aside
    // beside it, is offered from where it lies, and nothing there is moved or written.
    void startWithReadOnlySettings(const juce::String& commandLine, const juce::File& package);
    void openCommandLineFile(const juce::String& commandLine);
    // Whether the window may take the next song handed over: nothing is asked, nothing runs.
    bool readyForHandOff() const;
    // A kept hand-off, once the window may take it: the window comes to the front and the song opens.
    void openHandOff(const juce::String& commandLine);
    // An edit not saved yet, or a take being recorded.
    bool hasUnsavedWork() const;
    // The safe start's prompt is open, with this text (said at a quit while it waits).
    void showingSafeStart(juce::Component& prompt, const juce::String& text);
    // After the safe-start prompt, or at once when none was needed.
    void finishStartup(const juce::String& commandLine, const LaunchRecovery::Previous& previous, bool safe,
                       bool recover);
    // The display went away and the program ends at once (DisplayLossEnding): says why
    // and, when nothing is unsaved, marks the session ended, so the next start asks nothing;
    // unsaved work stays for the next start to offer, as after a crash.
    void displayWentAway(const char* display);

    // Before any window: each says it takes the close request of a window manager, also
    // one started after it, and the events read for the windows with a reply are handled.
    WindowCloseProtocol closeProtocol;
    WindowEventKeeper windowEvents;
    // Each window goes on screen when the program shows it, at its size.
    WindowShowingKeeper windowShowing;
    // The look of every window without one of its own, for the application's whole life:
    // the message boxes shown before the main window and after it are drawn whole.
    DefaultLookAndFeel defaultLook;
    // Watched by the message loop from the desktop's start; kept until the end, so a
    // signal during the teardown is counted and dropped instead of cutting it short.
    std::unique_ptr<QuitSignals> quitSignals;
    bool watchingQuitSignals = false;
    juce::Component::SafePointer<juce::Component> quitQuestion;
    juce::Component::SafePointer<juce::Component> safeStartPrompt;
    juce::String safeStartText;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<LaunchRecovery> launchRecovery; // empty in a self-check and after a failed read
    bool sessionBegan = false; // marked running: the main window was made
    std::unique_ptr<Window> window;
    // Every box the desktop shows stays above the main window under a window manager.
    std::unique_ptr<TransientBoxes> boxesOverWindow;
    juce::String lastRequestedProject;
    // From the desktop's start: what later starts handed over and the window did not take yet.
    std::unique_ptr<HandedOverSongs> handedOver;
    // From the desktop's start: a timer thread the system refused is asked for again.
    std::unique_ptr<TimerThreadRetry> timerThreadRetry;
    // From the desktop's start: a display that goes away ends the program with its reason.
    std::unique_ptr<DisplayLossEnding> displayLoss;
};
} // namespace velmora
