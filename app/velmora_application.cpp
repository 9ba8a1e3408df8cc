#include "app/velmora_application.h"

#include <cstdlib>
#include <iostream>

#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "app/command_line.h"
#include "app/handed_over_songs.h"
#include "app/kept_aside_packages.h"
#include "app/kept_work_offer.h"
#include "app/kept_work_read_only.h"
#include "app/live_editor_host.h"
#include "app/single_instance.h"
#include "desktop/shell/rules/recording_root.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/render_threads.h"
#include "instruments/outside_plugin_policy.h"
#include "model/song.h"
#include "persistence/recovery/kept_work_verdict.h"
#include "platform/desktop/display_loss.h"
#include "platform/processes/quit_signals.h"
#include "platform/threads/timer_thread_retry.h"
#include "platform/files/user_folder.h"
#include "selfchecks/self_check_dispatch.h"
#include "selfchecks/self_check_environment.h"

namespace velmora {
std::string noDisplayMessage(const char* display)
{
    if (display == nullptr || *display == '\0')
        return "Velmora needs a graphical desktop to start: DISPLAY is not set.";
    return std::string("Velmora needs a graphical desktop to start: the display \"") + display
        + "\" cannot be reached.";
}

std::string lostDisplayMessage(const char* display, UnsavedAtDisplayLoss unsaved, const std::string& recoveryOff)
{
    std::string text = display == nullptr || *display == '\0'
        ? std::string("Velmora closed because its display went away.")
        : std::string("Velmora closed because the display \"") + display + "\" went away.";
    if (unsaved == UnsavedAtDisplayLoss::keptByRecovery)
        text += " The next start offers the unsaved work that recovery kept.";
    else if (unsaved == UnsavedAtDisplayLoss::notKept)
        text += " Its unsaved work could not be kept: "
            + (recoveryOff.empty() ? std::string("crash recovery is off for this session") : recoveryOff) + ".";
    return text;
}

std::string startAudioOutput(ArrangementEngine& engine)
{
    try {
        Song silence;
        silence.arrangementBars = 1;
        engine.load(silence, true, 44100.0);
    } catch (const std::exception&) {
        // No usable output (no sound card, device busy): the program runs on without one.
    }
    return engine.outputDeviceStatus();
}

Application::Application() = default;

Application::~Application()
{
    stopWatchingQuitSignals();
}

void Application::initialise(const juce::String& commandLine)
{
    // Every engine of the program, the self-checks' included, loads a song's outside
    // plug-ins only when the desktop's catalogue lists them as scanned, ready and
    // unchanged; before the desktop exists that catalogue is empty.
    installArrangementProcessorFactory([this] {
        return window != nullptr ? window->workspace().catalogue().entries() : std::vector<PluginCatalogEntry>{};
    });
    const SelfCheck check = chooseSelfCheck(commandLine);
    if (check != SelfCheck::none) {
        releaseQuitSignals(); // a check ends at a quit signal, as any console program
        // A display that goes away would otherwise end the check with status 1 and not a
        // word (the X library ends the program), so that the last lines on standard error
        // were those of refusals the check provokes on purpose.
        juce::Desktop::getInstance().getDisplays();
        displayLoss = std::make_unique<DisplayLossEnding>([](const char* display) {
            std::cerr << lostDisplayMessage(display, UnsavedAtDisplayLoss::none) << std::endl;
            removeSelfCheckTemporaryRootNow();
        });
        try {
            runSelfCheck(check, commandLine, std::cout);
            setApplicationReturnValue(0);
        } catch (const std::exception& failure) {
            std::cerr << failure.what() << std::endl;
            setApplicationReturnValue(1);
        }
        quit();
        return;
    }
    try {
        const auto handedOff = handOffCommandLine(commandLine, juce::File::getCurrentWorkingDirectory());
        instance = std::make_unique<SingleInstance>(
            handedOff.toStdString(), [](std::string text, SingleInstance::Confirm confirm) {
                // Confirmed on the message thread once kept: a message never delivered (the
                // program ends first) confirms nothing, and the later start says so.
                juce::MessageManager::callAsync([text = std::move(text), confirm = std::move(confirm)] {
                    auto* application = dynamic_cast<Application*>(juce::JUCEApplicationBase::getInstance());
                    if (application != nullptr && application->keepHandOff(juce::String::fromUTF8(text.c_str())))
                        confirm();
                });
            });
    } catch (const std::exception& failure) {
        // No copy of this user's could be found or ruled out. A second copy would share the
        // first one's settings, take its running session for a crash and move its crash
        // recovery aside, so none starts; the user is told why and what to do.
        std::cerr << failure.what() << std::endl;
        releaseQuitSignals();
        setApplicationReturnValue(1);
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) {
            quit();
            return;
        }
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::WarningIcon)
                                         .withTitle("Velmora did not start")
                                         .withMessage(juce::String::fromUTF8(failure.what()))
                                         .withButton("Quit"),
                                     [](int) { quit(); });
        return;
    }
    if (instance->role() == SingleInstance::Role::first && !instance->notice().empty())
        std::cerr << instance->notice() << std::endl;
    if (instance->role() == SingleInstance::Role::handedOff) {
        releaseQuitSignals();
        setApplicationReturnValue(0);
        quit();
        return;
    }
    // With no screen to place a window on the framework would crash at the first window;
    // a start from a terminal outside a desktop session ends with the reason instead,
    // before the session is marked as running.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) {
        std::cerr << noDisplayMessage(std::getenv("DISPLAY")) << std::endl;
        releaseQuitSignals();
        setApplicationReturnValue(1);
        quit();
        return;
    }
    displayLoss = std::make_unique<DisplayLossEnding>([this](const char* display) { displayWentAway(display); });
    watchQuitSignals();
    // Under a thread limit the framework's timer thread may be refused, and with it every
    // repaint: the window would stay black.
    timerThreadRetry = std::make_unique<TimerThreadRetry>();
    handedOver = std::make_unique<HandedOverSongs>([this] { return readyForHandOff(); },
                                                   [this](const juce::String& line) { openHandOff(line); });
    startDesktop(commandLine);
}

std::string Application::lostDisplaySentence(const char* display) const
{
    if (!hasUnsavedWork())
        return lostDisplayMessage(display, UnsavedAtDisplayLoss::none);
    if (window->workspace().crashRecoveryOn())
        return lostDisplayMessage(display, UnsavedAtDisplayLoss::keptByRecovery);
    return lostDisplayMessage(display, UnsavedAtDisplayLoss::notKept, window->workspace().crashRecoveryOffPlace());
}

bool Application::hasUnsavedWork() const
{
    // Only reads of the open document: after a lost display the windows cannot be touched.
    return window != nullptr && (window->workspace().hasWorkToSave() || window->workspace().isRecordingNow());
}

void Application::displayWentAway(const char* display)
{
    if (launchRecovery != nullptr && sessionBegan && !hasUnsavedWork())
        launchRecovery->markEndedNow();
    std::cerr << lostDisplaySentence(display) << std::endl;
    // As at a quit: a folder of its own in the temporary folder that kept nothing goes.
    if (window != nullptr && !window->workspace().isIsolated() && window->workspace().recordsInTemporaryFolder())
        desktop::removeEmptyTemporaryRecordingRoot();
}

void Application::watchQuitSignals()
{
    try {
        quitSignals = std::make_unique<QuitSignals>();
    } catch (const std::exception& failure) {
        // The desktop still starts; those signals then end it as they would any program.
        std::cerr << failure.what() << std::endl;
        releaseQuitSignals();
        return;
    }
    juce::LinuxEventLoop::registerFdCallback(quitSignals->descriptor(), [this](int) {
        if (quitSignals != nullptr && quitSignals->take() > 0 && watchingQuitSignals)
            systemRequestedQuit();
    });
    watchingQuitSignals = true;
}

void Application::stopWatchingQuitSignals()
{
    if (watchingQuitSignals && quitSignals != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback(quitSignals->descriptor());
    watchingQuitSignals = false;
}

void Application::startDesktop(const juce::String& commandLine)
{
    // The musician's renders, freezes and bounces use every core.
    setOfflineRenderThreads(0);
    // Sessions that recorded in the temporary folder and were killed left their folders.
    desktop::removeTemporaryRecordingRootsOfEndedProcesses();
    const auto package =
        juce::File(juce::String::fromUTF8((desktop::recordingWorkspaceRoot(false) / "Recovery.vlmp").string().c_str()));
    // A settings folder that takes no file keeps no session marker: one left there (in a
    // read-only folder) would ask "Start Velmora safely?" at every start. The kept work can
    // still be read, so it is offered all the same; the workspace says why recovery is off.
    if (!userVelmoraFolderWritable()) {
        startWithReadOnlySettings(commandLine, package);
        return;
    }
    const auto marker = userVelmoraFile("Session.json");
    if (!unusableSettingsEntryReason(marker.getFullPathName().toStdString(), SettingsEntry::file).empty()) {
        startWithoutMarker(commandLine, marker, package);
        return;
    }
    launchRecovery = std::make_unique<LaunchRecovery>(marker, package);
    LaunchRecovery::Previous previous;
    try {
        previous = launchRecovery->readPrevious();
    } catch (const std::exception& failure) {
        // The marker stays as it was, so the next start sees the unclean session again;
        // this one goes on without it.
        launchRecovery.reset();
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::WarningIcon)
                                         .withTitle("Unsaved work could not be kept")
                                         .withMessage(juce::String::fromUTF8(failure.what()))
                                         .withButton("Start Velmora"),
                                     [this, commandLine](int) { finishStartup(commandLine, {}, false, false); });
        return;
    }
    const bool shift = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    if (!needsSafeStartPrompt(previous, shift)) {
        finishStartup(commandLine, previous, false, false);
        return;
    }
    auto* prompt = makeSafeStartPrompt(previous).release();
    showingSafeStart(*prompt, safeStartMessage(previous));
    prompt->enterModalState(true, juce::ModalCallbackFunction::create([this, commandLine, previous](int result) {
                                finishStartup(commandLine, previous, result != 0, result == 2);
                            }),
                            true);
}

void Application::startWithReadOnlySettings(const juce::String& commandLine, const juce::File& package)
{
    // Nothing is moved or written there this session (no marker, no note of the answer),
    // so what is offered now is offered again at the next start.
    LaunchRecovery::Previous previous;
    previous.keptRecovery = readOnlyKeptWork(package);
    if (previous.keptRecovery == juce::File()) {
        finishStartup(commandLine, previous, false, false);
        return;
    }
    const auto folder = juce::File(juce::String::fromUTF8(userVelmoraFolder().c_str()));
    auto* prompt = makeReadOnlyKeptWorkPrompt(folder, previous.keptRecovery).release();
    showingSafeStart(*prompt, readOnlyKeptWorkMessage(folder, previous.keptRecovery));
    prompt->enterModalState(true, juce::ModalCallbackFunction::create([this, commandLine, previous](int result) {
                                finishStartup(commandLine, previous, result != 0, result == 2);
                            }),
                            true);
}

void Application::showingSafeStart(juce::Component& prompt, const juce::String& text)
{
    safeStartPrompt = &prompt;
    safeStartText = text;
}

void Application::startWithoutMarker(const juce::String& commandLine, const juce::File& marker,
                                     const juce::File& package)
{
    // No marker is kept this session, so none is read either: what it says may be any
    // session's. The workspace says what is off, and why.
    LaunchRecovery::Previous previous;
    previous.keptRecovery = keptWorkWithoutMarker(package);
    // A package whose project does not read back holds nothing to offer, but this session's
    // recovery would replace it where it lies: it goes aside as it is, and the prompt says so.
    if (previous.keptRecovery == juce::File()
        && judgeKeptWork(package.getFullPathName().toStdString()).state == KeptWork::damaged) {
        std::error_code failure;
        const auto kept = moveAsideForKeeping(package, failure);
        previous.damagedRecovery = failure ? package : kept;
    }
    // Work an earlier start moved aside and never had answered: it is aside already.
    const auto earlier = previous.keptRecovery == juce::File() ? unansweredKeptAside(package) : juce::File();
    const bool shift = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    if (earlier != juce::File()) {
        previous.keptRecovery = earlier;
        auto* prompt = makeKeptWorkPrompt(marker, earlier).release();
        showingSafeStart(*prompt, keptWorkWithoutMarkerMessage(marker, earlier));
        prompt->enterModalState(true, juce::ModalCallbackFunction::create([this, commandLine, previous](int result) {
                                    noteKeptAsideAnswered(previous.keptRecovery);
                                    finishStartup(commandLine, previous, result != 0, result == 2);
                                }),
                                true);
        return;
    }
    if (previous.keptRecovery == juce::File() && previous.damagedRecovery == juce::File() && !shift) {
        finishStartup(commandLine, previous, false, false);
        return;
    }
    // Named before the prompt shows, so that it can say where the answer puts the edits.
    const auto aside = previous.keptRecovery == juce::File() ? juce::File() : keptAsideName(previous.keptRecovery);
    auto* prompt = (previous.keptRecovery == juce::File() ? makeSafeStartPrompt(previous)
                                                          : makeKeptWorkPrompt(marker, previous.keptRecovery, aside))
                       .release();
    showingSafeStart(*prompt,
                     previous.keptRecovery == juce::File()
                         ? safeStartMessage(previous)
                         : keptWorkWithoutMarkerMessage(marker, previous.keptRecovery, aside));
    prompt->enterModalState(
        true, juce::ModalCallbackFunction::create([this, commandLine, previous, aside](int result) mutable {
            // This session's recovery writes where the offered work lies: it goes aside first.
            // Work that cannot be moved stays, and is offered again at the next start.
            if (previous.keptRecovery != juce::File()) {
                std::error_code failure;
                if (moveAsideTo(previous.keptRecovery, aside, failure)) {
                    previous.keptRecovery = aside;
                    noteKeptAsideAnswered(aside);
                }
            }
            finishStartup(commandLine, previous, result != 0, result == 2);
        }),
        true);
}

void Application::finishStartup(const juce::String& commandLine, const LaunchRecovery::Previous& previous, bool safe,
                                bool recover)
{
    setOutsidePluginsAllowed(!safe);
    if (launchRecovery != nullptr) {
        launchRecovery->mark(true, {});
        sessionBegan = true;
        setPluginLoadObserver([marker = launchRecovery.get()](const std::string& name) {
            marker->mark(true, juce::String::fromUTF8(name.c_str()));
        });
    }
    boxesOverWindow.reset();
    window.reset();
    window = std::make_unique<Window>(true);
    boxesOverWindow = std::make_unique<TransientBoxes>(*window);
    auto& workspace = window->workspace();
    if (instance != nullptr)
        workspace.tellRunningCopyNotice(juce::String::fromUTF8(instance->notice().c_str()));
    // A crash of this session keeps nothing: the next start says so.
    if (launchRecovery != nullptr && !workspace.crashRecoveryOn())
        launchRecovery->noteCrashRecoveryOff();
    // Nor what a failed checkpoint could not keep.
    if (launchRecovery != nullptr)
        workspace.onRecoveryCheckpoint = [marker = launchRecovery.get()](const juce::String& failure) {
            marker->noteCheckpointFailure(failure);
        };
    hostLiveEditorWindows(workspace.arrangementEngine());
    startAudioOutput(workspace.arrangementEngine());
    workspace.runGuarded([&] { workspace.updateEngine(); });
    if (safe)
        workspace.showStatus("Safe recovery: outside plug-ins are turned off for this session. Their saved settings "
                             "are kept; restart Velmora normally to use them.");
    if (recover)
        workspace.openStartupProject(previous.keptRecovery);
    else
        openCommandLineFile(commandLine);
    // Songs handed over while the prompt waited, or while this start was on its way.
    if (handedOver != nullptr)
        handedOver->goOn();
}

void Application::openCommandLineFile(const juce::String& commandLine)
{
    lastRequestedProject = commandLineProject(commandLine);
    if (window != nullptr && lastRequestedProject.isNotEmpty())
        window->workspace().openProject(juce::File::getCurrentWorkingDirectory().getChildFile(lastRequestedProject));
}

void Application::anotherInstanceStarted(const juce::String& commandLine)
{
    keepHandOff(commandLine);
}

bool Application::keepHandOff(const juce::String& commandLine)
{
    if (handedOver == nullptr || juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return false;
    handedOver->keep(commandLine);
    // "Start Velmora safely?" is left alone: the song waits for the window its answer makes.
    if (window != nullptr) {
        window->toFront(true);
        // Raising the window must not hide the question it has open, nor take its keys.
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront(true);
        if (auto* const asked = juce::Component::getCurrentlyModalComponent())
            asked->toFront(true);
    }
    handedOver->goOn();
    return true;
}

bool Application::readyForHandOff() const
{
    // What the workspace would drop (an open while it works) or keep only one of (an open
    // while a question or chooser is open) waits here instead, one song at a time.
    return window != nullptr && window->workspace().canEdit() && !window->workspace().isFileChooserOpen()
        && juce::Component::getCurrentlyModalComponent() == nullptr;
}

void Application::openHandOff(const juce::String& commandLine)
{
    window->toFront(true);
    openCommandLineFile(commandLine);
}

void Application::shutdown()
{
    instance.reset(); // no further hand-offs are posted
    // A song kept for the window and not opened before the end (a quit at the prompt, or
    // the quit's own question answered) is named, as the start that handed it over ended well.
    if (handedOver != nullptr)
        for (const auto& line : handedOver->waiting())
            if (const auto project = commandLineProject(line); project.isNotEmpty())
                std::cerr << "Velmora closed before it opened " << project << ", which a later start handed to it."
                          << std::endl;
    handedOver.reset();
    stopWatchingQuitSignals();
    // Without a window the session never began: a quit while "Start Velmora safely?" waits
    // for its answer leaves the marker as it was, so the next start asks again.
    const bool began = window != nullptr;
    // A session whose settings could not keep its recordings kept them in a folder of its
    // own in the temporary folder; one that kept nothing there leaves nothing behind.
    const bool temporaryRecordings =
        began && !window->workspace().isIsolated() && window->workspace().recordsInTemporaryFolder();
    boxesOverWindow.reset();
    window.reset();
    if (temporaryRecordings)
        desktop::removeEmptyTemporaryRecordingRoot();
    setPluginLoadObserver({});
    timerThreadRetry.reset();
    if (launchRecovery != nullptr && began)
        launchRecovery->mark(false, {});
}

void Application::systemRequestedQuit()
{
    if (window == nullptr) {
        // At a logout nobody answers the prompt: what it asked is kept on standard error,
        // and the next start asks again.
        if (safeStartPrompt != nullptr)
            std::cerr << "Start Velmora safely?: " << safeStartText << std::endl;
        quit();
        return;
    }
    if (quitQuestion != nullptr) {
        quitQuestion->toFront(true);
        return;
    }
    auto* const modalBefore = juce::Component::getCurrentlyModalComponent();
    window->workspace().requestClose([] {
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->quit();
    });
    // "Save this project?", a refusal or "Velmora is still working": the answer decides.
    if (auto* const asked = juce::Component::getCurrentlyModalComponent(); asked != modalBefore)
        quitQuestion = asked;
}
} // namespace velmora
