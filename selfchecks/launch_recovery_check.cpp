// The launch-recovery check of the desktop smoke test: a crash with unsaved work,
// an interrupted plug-in load, a start left at its prompt, a finished load and a clean
// end, each read back the way the next start reads them.

#include <stdexcept>

#include "app/launch_recovery.h"
#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "selfchecks/application_checks.h"
#include "selfchecks/self_check_environment.h"

namespace velmora {

namespace {

// Deletes the fixture folder however the check ends.
struct FixtureFolder {
    juce::File folder;
    ~FixtureFolder() { folder.deleteRecursively(); }
};

void require(bool condition, const char* failure)
{
    if (!condition)
        throw std::runtime_error(failure);
}

// A crashed session's package, as a build without the package's origin wrote it; spoiled,
// an empty project text that no start keeps.
bool writeProject(const juce::File& package, bool spoiled)
{
    if (spoiled)
        return package.createDirectory() && package.getChildFile("Project.vlm").create().wasOk();
    try {
        Song fixture = createProjectFromTemplate("house", true, "");
        fixture.title = "Launch recovery fixture";
        writeProjectPackage(fixture, package.getFullPathName().toStdString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void launchRecoverySelfCheck()
{
    FixtureFolder fixture{juce::File::getSpecialLocation(juce::File::tempDirectory)
                              .getNonexistentChildFile("Velmora-launch-recovery", {}, false)};
    require(fixture.folder.createDirectory().wasOk(), "Could not create the launch recovery fixture.");
    const juce::File package = fixture.folder.getChildFile("Recovery.vlmp");
    LaunchRecovery recovery(fixture.folder.getChildFile("Session.json"), package);

    require(!recovery.readPrevious().uncleanSession, "A first launch was reported as unclean.");

    recovery.mark(true, {});
    require(writeProject(package, selfCheckFault("launch-recovery")), "Could not create the recovery copy fixture.");

    const auto written = package.getChildFile("Project.vlm").loadFileAsString();
    recovery.mark(true, "Fixture Verb");
    const auto interrupted = recovery.readPrevious();
    require(interrupted.uncleanSession && interrupted.loadingPlugin == "Fixture Verb",
            "An interrupted plug-in load was not reported.");
    require(!package.exists() && interrupted.keptRecovery != juce::File()
                && interrupted.keptRecovery.getChildFile("Project.vlm").loadFileAsString() == written,
            "The previous recovery copy was not kept under a new name.");
    const auto message = safeStartMessage(interrupted);
    require(message.contains("Fixture Verb") && message.contains("not a proven cause"),
            "The startup prompt did not explain the interrupted load.");

    // A start quit or killed at its prompt: the next start still offers the kept package.
    const auto unanswered = recovery.readPrevious();
    require(unanswered.uncleanSession && unanswered.keptRecovery == interrupted.keptRecovery,
            "A start after a quit at the startup prompt forgot the kept recovery copy.");

    recovery.mark(true, {});
    const auto finished = recovery.readPrevious();
    require(finished.uncleanSession && finished.loadingPlugin.isEmpty() && finished.keptRecovery == juce::File(),
            "A finished plug-in load was still reported, or a missing copy was invented.");

    recovery.mark(false, {});
    require(package.createDirectory().wasOk(), "Could not recreate the recovery copy fixture.");
    const auto clean = recovery.readPrevious();
    require(!clean.uncleanSession && package.isDirectory() && clean.keptRecovery == juce::File(),
            "A normal shutdown was reported as unclean or moved the recovery copy.");
}

} // namespace velmora
