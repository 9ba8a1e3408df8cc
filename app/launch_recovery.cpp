#include "app/launch_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/kept_work_offer.h"
#include "app/kept_aside_packages.h"
#include "persistence/recovery/kept_work_verdict.h"
#include "platform/files/files.h"
#include "platform/files/user_folder.h"

namespace velmora {

namespace {
// Beside "uncleanSession" and "loadingPlugin" while a start that moved the package
// waits for its answer; older markers never hold it.
constexpr const char* keptKey = "keptRecovery";
// Beside them while an unclean session's package still waits to be moved aside.
constexpr const char* toKeepKey = "recoveryToKeep";
constexpr const char* keptPrefix = keptAsidePrefix;
// Beside them while the session runs with crash recovery off: a crash then kept nothing.
constexpr const char* recoveryOffKey = "crashRecoveryOff";
// Beside them while the session's last checkpoint failed: its cause. The edits after the
// last checkpoint that worked are then in no file.
constexpr const char* checkpointFailedKey = "lastCheckpointFailed";

// Why the recording folder cannot be used, in words; empty when it can.
std::string folderReason(const std::filesystem::path& folder)
{
    try {
        return unusableFolderReason(folder, false);
    } catch (const std::exception&) {
        return "its path cannot be resolved";
    }
}

// Why the package itself could not be moved in a usable folder.
const char* moveFailureWords(int failure)
{
    switch (failure) {
    case EACCES:
    case EPERM:
        return "this user may not move it";
    case EROFS:
        return "it lies on a read-only file system";
    case EBUSY:
        return "it is in use";
    default:
        return "it cannot be moved";
    }
}
} // namespace

LaunchRecovery::LaunchRecovery(juce::File marker_, juce::File recoveryPackage_)
    : marker(std::move(marker_)),
      recoveryPackage(std::move(recoveryPackage_)),
      endedText(endedMarkerText(false)),
      markerPath(marker.getFullPathName().toStdString()),
      endingPath(markerPath + ".ending")
{}

LaunchRecovery::Previous LaunchRecovery::readPrevious()
{
    Previous previous;
    // However it returns: a package moved aside that it offers is noted answered at the
    // session's first mark.
    struct Offered {
        LaunchRecovery& self;
        const Previous& previous;
        ~Offered()
        {
            self.offeredAside =
                isKeptAside(self.recoveryPackage, previous.keptRecovery) ? previous.keptRecovery : juce::File();
        }
    } offered{*this, previous};
    const auto parsed = juce::JSON::parse(marker.loadFileAsString());
    bool toKeep = false;
    if (parsed.isObject()) {
        previous.uncleanSession = static_cast<bool>(parsed.getProperty("uncleanSession", false));
        previous.loadingPlugin = parsed.getProperty("loadingPlugin", juce::String()).toString();
        toKeep = static_cast<bool>(parsed.getProperty(toKeepKey, false));
        previous.crashRecoveryWasOff =
            previous.uncleanSession && static_cast<bool>(parsed.getProperty(recoveryOffKey, false));
        if (previous.uncleanSession)
            previous.lastCheckpointFailure = parsed.getProperty(checkpointFailedKey, juce::String()).toString();
    }
    const std::filesystem::path package = recoveryPackage.getFullPathName().toStdString();
    const auto folder = package.parent_path();
    struct stat status {};
    if (::lstat(package.c_str(), &status) != 0) {
        if (errno != ENOENT && (previous.uncleanSession || toKeep)) {
            // A file where the recording folder belongs, or a folder that may not be looked
            // into: the package may be there all the same, and back once the folder is.
            const auto reason = folderReason(folder);
            packageToKeep = !reason.empty();
            if (packageToKeep)
                previous.keptNote = "Velmora could not look for it in its recording folder "
                    + juce::String::fromUTF8(folder.c_str()) + ", which cannot be used: "
                    + juce::String::fromUTF8(reason.c_str()) + ". The next start looks again.";
        }
        // No session ran since a start moved the package and was quit or killed at its
        // prompt: that package is still the unsaved work to offer.
        previous.keptRecovery = namedKeptPackage(parsed);
        offerUnansweredAside(previous);
        if (previous.keptRecovery != juce::File())
            previous.songNote = keptSongNote(judgeKeptWork(previous.keptRecovery.getFullPathName().toStdString()));
        if (packageToKeep)
            endedText = endedMarkerText(true);
        return previous;
    }
    // Whatever the marker says (it may have been unusable while a session crashed, and
    // repaired since), the package is looked at: it is kept only when it holds edits newer
    // than its song's last save. A package of an older build that no record speaks for is
    // kept after a session that did not end normally, as that build did.
    const auto verdict = judgeKeptWork(package);
    const bool damaged = verdict.state == KeptWork::damaged;
    const bool keep = verdict.state == KeptWork::unsaved
        || (verdict.state == KeptWork::unknown && (previous.uncleanSession || toKeep));
    if (!keep && !damaged) {
        // Only a package that a song on disk holds says nothing was lost; something else
        // in its place (a file) holds no project, and a package whose session ended
        // normally was saved or left on purpose, perhaps long before the session that crashed.
        previous.nothingUnsaved = previous.uncleanSession && verdict.state == KeptWork::saved && verdict.inASong;
        previous.keptRecovery = namedKeptPackage(parsed);
        offerUnansweredAside(previous);
        if (previous.keptRecovery != juce::File())
            previous.songNote = keptSongNote(judgeKeptWork(previous.keptRecovery.getFullPathName().toStdString()));
        return previous;
    }
    std::error_code moved;
    const auto kept = moveAsideForKeeping(recoveryPackage, moved);
    if (damaged) {
        // Nothing to recover from it, but nothing is thrown away either: this session's
        // recovery would replace it where it is.
        previous.damagedRecovery = moved ? recoveryPackage : kept;
        return previous;
    }
    previous.songNote = keptSongNote(verdict);
    if (moved) {
        // Most often the folder cannot be written, and then the user cannot move it either:
        // the work is offered from where it is. While that folder cannot be used, recovery
        // writes nothing there, so the next start finds the same work and tries again.
        previous.keptRecovery = recoveryPackage;
        const auto reason = folderReason(folder);
        packageToKeep = !reason.empty();
        previous.keptNote = "Velmora could not move it aside for safe keeping: "
            + (packageToKeep ? "its recording folder " + juce::String::fromUTF8(folder.c_str())
                       + " cannot be used: " + juce::String::fromUTF8(reason.c_str()) + "."
                             : juce::String(moveFailureWords(moved.value())) + ".")
            + " Recovering opens it from where it is.";
        if (packageToKeep)
            endedText = endedMarkerText(true);
        return previous;
    }
    previous.keptRecovery = kept;
    // On disk before the prompt shows, so a quit or a crash there does not lose the name.
    write(previous.uncleanSession, previous.loadingPlugin, kept, false);
    return previous;
}

void LaunchRecovery::offerUnansweredAside(Previous& previous) const
{
    // A start killed at its prompt, its marker then removed, damaged or emptied, leaves its
    // package aside with nothing naming it: it is found by what it holds.
    if (previous.keptRecovery != juce::File())
        return;
    previous.keptRecovery = unansweredKeptAside(recoveryPackage);
    previous.keptFromEarlier = previous.keptRecovery != juce::File();
}

juce::File keptAsideName(const juce::File& package)
{
    return package.getSiblingFile(keptPrefix + juce::Time::getCurrentTime().formatted("%Y-%m-%d %H-%M-%S") + " "
                                  + juce::Uuid().toString().substring(0, 8) + package.getFileExtension());
}

bool moveAsideTo(const juce::File& package, const juce::File& kept, std::error_code& failure)
{
    failure.clear();
    if (kept.exists())
        failure = std::make_error_code(std::errc::file_exists);
    else
        std::filesystem::rename(package.getFullPathName().toStdString(), kept.getFullPathName().toStdString(), failure);
    return !failure;
}

juce::File moveAsideForKeeping(const juce::File& package, std::error_code& failure)
{
    const auto kept = keptAsideName(package);
    return moveAsideTo(package, kept, failure) ? kept : juce::File();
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
    // Answered already (the marker's first write of that session failed): not offered again.
    if (keptAsideAnswered(kept))
        return {};
    return kept;
}

void LaunchRecovery::mark(bool uncleanSession, const juce::String& loadingPlugin)
{
    write(uncleanSession, loadingPlugin, {}, packageToKeep);
    const std::lock_guard lock(writing);
    if (offeredAside != juce::File())
        noteKeptAsideAnswered(offeredAside);
    offeredAside = juce::File();
}

void LaunchRecovery::noteCrashRecoveryOff()
{
    recoveryOff = true;
    write(true, {}, {}, packageToKeep);
}

void LaunchRecovery::noteCheckpointFailure(const juce::String& cause)
{
    {
        const std::lock_guard lock(writing);
        if (cause == checkpointFailure)
            return;
        checkpointFailure = cause;
    }
    write(true, {}, {}, packageToKeep);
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

std::string LaunchRecovery::endedMarkerText(bool toKeep)
{
    return markerText(false, {}, {}, toKeep, false, {}).replace("\r\n", "\n").replace("\n", "\r\n").toStdString();
}

juce::String LaunchRecovery::markerText(bool uncleanSession, const juce::String& loadingPlugin,
                                        const juce::File& keptRecovery, bool toKeep, bool recoveryOff,
                                        const juce::String& checkpointFailure)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("uncleanSession", uncleanSession);
    object->setProperty("loadingPlugin", loadingPlugin);
    if (keptRecovery != juce::File())
        object->setProperty(keptKey, keptRecovery.getFullPathName());
    if (toKeep)
        object->setProperty(toKeepKey, true);
    if (recoveryOff && uncleanSession)
        object->setProperty(recoveryOffKey, true);
    if (checkpointFailure.isNotEmpty() && uncleanSession)
        object->setProperty(checkpointFailedKey, checkpointFailure);
    return juce::JSON::toString(juce::var(object), false, 15);
}

void LaunchRecovery::write(bool uncleanSession, const juce::String& loadingPlugin, const juce::File& keptRecovery,
                           bool toKeep)
{
    const std::lock_guard lock(writing);
    const auto text =
        markerText(uncleanSession, loadingPlugin, keptRecovery, toKeep, recoveryOff.load(), checkpointFailure);
    if (!marker.getParentDirectory().createDirectory())
        return;
    marker.replaceWithText(text, false, false, "\r\n");
}

juce::String safeStartMessage(const LaunchRecovery::Previous& previous)
{
    juce::String text = previous.uncleanSession
        ? "Velmora may not have closed normally last time. Nothing reopens automatically."
        : previous.keptRecovery != juce::File()
        ? "An earlier Velmora session did not close normally, and its unsaved work is in the recording folder. "
          "Nothing reopens automatically."
        : previous.damagedRecovery != juce::File()
        ? "An earlier Velmora session left its crash recovery damaged. Nothing reopens automatically."
        : "You held Shift while starting Velmora.";
    text << "\n\nStarting without outside plug-ins loads only Velmora sounds for this session. Your projects keep "
            "every plug-in's saved settings; restart normally to use them again.";
    if (previous.loadingPlugin.isNotEmpty())
        text << "\n\nThe last session stopped while loading " << previous.loadingPlugin
             << ". This shows which load was interrupted, not a proven cause.";
    // With crash recovery off the last session kept nothing: work kept is an earlier one's.
    const bool off = previous.uncleanSession && previous.crashRecoveryWasOff;
    if (off)
        text << "\n\nCrash recovery was off in that session, so the edits made after its last save were not kept.";
    // A checkpoint that failed kept nothing of the edits after the last one that worked.
    const bool failed = previous.uncleanSession && previous.lastCheckpointFailure.isNotEmpty() && !off;
    if (failed)
        text << "\n\nCrash recovery's last checkpoint in that session failed, so the edits made after its last "
                "checkpoint that worked could not be kept. It failed because: "
             << previous.lastCheckpointFailure;
    // After an unclean session, a package found aside is an earlier session's, not that one's.
    const bool earlier = previous.uncleanSession && previous.keptFromEarlier;
    if (previous.nothingUnsaved && (previous.keptRecovery == juce::File() || earlier) && !off && !failed)
        text << "\n\nEverything crash recovery kept from that session is in the saved song, so none of it was lost.";
    if (previous.keptRecovery != juce::File())
        text << (off || earlier                    ? "\n\nUnsaved work of an earlier session is at:\n"
                     : previous.keptNote.isEmpty() ? "\n\nUnsaved work from that session was kept at:\n"
                                                   : "\n\nUnsaved work from that session is at:\n")
             << previous.keptRecovery.getFullPathName();
    if (previous.keptRecovery != juce::File() && previous.songNote.isNotEmpty())
        text << "\n\n" << previous.songNote;
    if (previous.damagedRecovery != juce::File())
        text << "\n\nThe crash recovery of " << (previous.uncleanSession ? "that session" : "an earlier session")
             << " is damaged: its project cannot be opened, so nothing can be recovered from it. It is kept as it "
                "is at:\n"
             << previous.damagedRecovery.getFullPathName();
    if (previous.keptNote.isNotEmpty())
        text << "\n\n" << previous.keptNote;
    return text;
}

bool needsSafeStartPrompt(const LaunchRecovery::Previous& previous, bool shiftHeld)
{
    return previous.uncleanSession || previous.keptRecovery != juce::File() || previous.damagedRecovery != juce::File()
        || shiftHeld;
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
