#include "app/launch_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/files.h"

namespace velmora {

namespace {
// Beside "uncleanSession" and "loadingPlugin" while a start that moved the package
// waits for its answer; older markers never hold it.
constexpr const char* keptKey = "keptRecovery";
constexpr const char* keptPrefix = "Recovery before restart ";
} // namespace

LaunchRecovery::LaunchRecovery(juce::File marker_, juce::File recoveryPackage_)
    : marker(std::move(marker_)),
      recoveryPackage(std::move(recoveryPackage_)),
      endedText(markerText(false, {}, {}).replace("\r\n", "\n").replace("\n", "\r\n").toStdString()),
      markerPath(marker.getFullPathName().toStdString()),
      endingPath(markerPath + ".ending")
{}

LaunchRecovery::Previous LaunchRecovery::readPrevious()
{
    Previous previous;
    const auto parsed = juce::JSON::parse(marker.loadFileAsString());
    if (parsed.isObject()) {
        previous.uncleanSession = static_cast<bool>(parsed.getProperty("uncleanSession", false));
        previous.loadingPlugin = parsed.getProperty("loadingPlugin", juce::String()).toString();
    }
    if (!previous.uncleanSession)
        return previous;
    if (!recoveryPackage.exists()) {
        // No session ran since a start moved the package and was quit or killed at its
        // prompt: that package is still the unsaved work to offer.
        previous.keptRecovery = namedKeptPackage(parsed);
        return previous;
    }
    const auto name = keptPrefix + juce::Time::getCurrentTime().formatted("%Y-%m-%d %H-%M-%S") + " "
        + juce::Uuid().toString().substring(0, 8) + recoveryPackage.getFileExtension();
    const auto kept = recoveryPackage.getSiblingFile(name);
    if (kept.exists() || !recoveryPackage.moveFileTo(kept))
        throw std::runtime_error("Velmora could not keep the unsaved work from the last session at "
                                 + recoveryPackage.getFullPathName().toStdString()
                                 + ". Move or back up that folder, then start Velmora again.");
    previous.keptRecovery = kept;
    // On disk before the prompt shows, so a quit or a crash there does not lose the name.
    write(true, previous.loadingPlugin, kept);
    return previous;
}

juce::File LaunchRecovery::namedKeptPackage(const juce::var& parsed) const
{
    if (!parsed.isObject() || !parsed.hasProperty(keptKey))
        return {};
    const auto path = parsed.getProperty(keptKey, juce::String()).toString();
    if (!juce::File::isAbsolutePath(path))
        return {};
    const juce::File kept(path);
    // Only a package this marker could have moved: a kept sibling of the recovery package.
    if (kept.getParentDirectory() != recoveryPackage.getParentDirectory() || !kept.getFileName().startsWith(keptPrefix)
        || !kept.exists())
        return {};
    return kept;
}

void LaunchRecovery::mark(bool uncleanSession, const juce::String& loadingPlugin)
{
    write(uncleanSession, loadingPlugin, {});
}

void LaunchRecovery::markEndedNow() noexcept
{
    const std::lock_guard lock(writing);
    const int descriptor = ::open(endingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return;
    const bool written = writeAll(descriptor, endedText.data(), endedText.size()) == 0;
    if (::close(descriptor) != 0 || !written || std::rename(endingPath.c_str(), markerPath.c_str()) != 0)
        ::unlink(endingPath.c_str());
}

juce::String LaunchRecovery::markerText(bool uncleanSession, const juce::String& loadingPlugin,
                                        const juce::File& keptRecovery)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("uncleanSession", uncleanSession);
    object->setProperty("loadingPlugin", loadingPlugin);
    if (keptRecovery != juce::File())
        object->setProperty(keptKey, keptRecovery.getFullPathName());
    return juce::JSON::toString(juce::var(object), false, 15);
}

void LaunchRecovery::write(bool uncleanSession, const juce::String& loadingPlugin, const juce::File& keptRecovery)
{
    const std::lock_guard lock(writing);
    const auto text = markerText(uncleanSession, loadingPlugin, keptRecovery);
    if (!marker.getParentDirectory().createDirectory())
        return;
    marker.replaceWithText(text, false, false, "\r\n");
}

juce::String safeStartMessage(const LaunchRecovery::Previous& previous)
{
    juce::String text = previous.uncleanSession
        ? "Velmora may not have closed normally last time. Nothing reopens automatically."
        : "You held Shift while starting Velmora.";
    text << "\n\nStarting without outside plug-ins loads only Velmora sounds for this session. Your projects keep "
            "every plug-in's saved settings; restart normally to use them again.";
    if (previous.loadingPlugin.isNotEmpty())
        text << "\n\nThe last session stopped while loading " << previous.loadingPlugin
             << ". This shows which load was interrupted, not a proven cause.";
    if (previous.keptRecovery != juce::File())
        text << "\n\nUnsaved work from that session was kept at:\n" << previous.keptRecovery.getFullPathName();
    return text;
}

bool needsSafeStartPrompt(const LaunchRecovery::Previous& previous, bool shiftHeld)
{
    return previous.uncleanSession || shiftHeld;
}

std::unique_ptr<juce::AlertWindow> makeSafeStartPrompt(const LaunchRecovery::Previous& previous)
{
    auto prompt = std::make_unique<juce::AlertWindow>("Start Velmora safely?", safeStartMessage(previous),
                                                      juce::MessageBoxIconType::QuestionIcon);
    prompt->addButton("Start normally", 0, juce::KeyPress(juce::KeyPress::returnKey),
                      juce::KeyPress(juce::KeyPress::escapeKey));
    prompt->addButton("Start without outside plug-ins", 1);
    if (previous.keptRecovery != juce::File())
        prompt->addButton("Recover without outside plug-ins", 2);
    return prompt;
}

} // namespace velmora
