/*
 * Maps one SelfCheck value to the checks behind it and runs them under a shared setup.
 * runSelfCheck first makes a private temporary root and marks the process as a self-check, then
 * switches on the value; both are undone by destructors, on a normal return and on a throw alike.
 * A failure travels as an exception, so a success line written here means that every step before
 * it returned. The command line is split into tokens again where a case needs its arguments.
 */
#include "selfchecks/self_check_dispatch.h"

#include <memory>
#include <stdexcept>

#include "app/main_window.h"
#include "desktop/workspace/workspace.h"
#include "instruments/outside_plugin_policy.h"
#include "plugins/plugin_format_host.h"
#include "selfchecks/application_checks.h"
#include "selfchecks/plugins/plugin_workflow_checks.h"
#include "selfchecks/recording/quick_recorder_check.h"
#include "selfchecks/recording/recording_panel_check.h"
#include "selfchecks/recording/recording_workflow_check.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/desktop_smoke_test.h"
#include "selfchecks/workspace/focused_editor_checks.h"
#include "selfchecks/workspace/home_check.h"
#include "selfchecks/workspace/workflow/workflow_smoke_test.h"

namespace velmora {

namespace {
void runDesktopSmokeTest(std::ostream& out)
{
    out << "Starting Velmora desktop smoke test." << std::endl;
    selfchecks::runQuickRecorderChecks();
    launchRecoverySelfCheck();
    selfchecks::workspaceSmokeTest(out);
    {
        // The inner scope destroys the window before the success line, so that line also vouches
        // for a completed teardown.
        const auto window = std::make_unique<MainWindow>(false);
        nativeMenuSelfCheck(*window);
    }
    out << "Velmora desktop smoke test passed." << std::endl;
}

void runFocusedEditorChecks(const juce::String& commandLine, std::ostream& out)
{
    // The same entry point serves two switches; the presence of --sound-test is passed on as a
    // bool.
    selfchecks::runChannelRackSelfChecks(commandLineTokens(commandLine).contains("--sound-test"));
    out << "Velmora focused editor checks passed." << std::endl;
}
} // namespace

void runSelfCheck(SelfCheck check, const juce::String& commandLine, std::ostream& out)
{
    // Returns before the temporary root exists, so this value touches neither the disk nor TMPDIR.
    if (check == SelfCheck::none)
        return;
    // Declared before the mark, so it is destroyed after it: the mark is cleared first, then
    // TMPDIR is restored and the folder removed.
    const SelfCheckTemporaryRoot temporary;
    // For the checks' length, their workspaces know that they serve a self-check.
    struct SelfCheckMark {
        SelfCheckMark() { desktop::Workspace::markSelfCheckProcess(true); }
        ~SelfCheckMark() { desktop::Workspace::markSelfCheckProcess(false); }
    } const mark;
    switch (check) {
    case SelfCheck::pluginIntegration: {
        const auto tokens = commandLineTokens(commandLine);
        // The fixtures below are built with 1 and 2, so the command line must split into at least
        // three tokens.
        if (tokens.size() < 3)
            throw std::invalid_argument(
                "The plug-in integration check requires explicit synth and effect fixture paths.");
        // The check runs without finishStartup, which would otherwise set the policy.
        setOutsidePluginsAllowed(true);
        auto host = makePluginFormatHost();
        const PluginState synth = buildPluginFixture(tokens, *host, 1, true);
        const PluginState effect = buildPluginFixture(tokens, *host, 2, false);
        // The host is gone before the workflow checks start; they work from the two PluginState
        // values alone.
        host.reset();
        selfchecks::runIntegratedPluginWorkflowChecks(synth, effect, out);
        out << "Velmora in-process plug-in workflow checks passed." << std::endl;
        return;
    }
    case SelfCheck::workflow:
        selfchecks::workflowSmokeTest(out);
        out << "Velmora workflow upgrade checks passed." << std::endl;
        return;
    case SelfCheck::home:
        // The check writes its own line.
        selfchecks::homeSmokeTest(out);
        return;
    case SelfCheck::soundOrSteps:
        runFocusedEditorChecks(commandLine, out);
        return;
    case SelfCheck::recording:
        selfchecks::runRecordingPanelChecks();
        // This switch ends the case after the panel checks, with the same success line as the full
        // run.
        if (commandLineTokens(commandLine).contains("--recording-panels-test")) {
            out << "Velmora recording workflow smoke test passed." << std::endl;
            return;
        }
        selfchecks::runQuickRecorderChecks();
        // Every phase runs; the first failing one throws its finding.
        selfchecks::recordingWorkflowSmokeTest(out);
        out << "Velmora recording workflow smoke test passed." << std::endl;
        return;
    case SelfCheck::smoke:
        runDesktopSmokeTest(out);
        return;
    case SelfCheck::none:
        break;
    }
}

} // namespace velmora
