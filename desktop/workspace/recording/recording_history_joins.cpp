// The workspace's side of crash recovery and Project History for recordings: a
// recovery checkpoint once per document revision, a history checkpoint of the edited
// document when it is left, managed history for published take and comp edits, the
// last checkpoint at close, and the status texts of what the service reports.

#include "desktop/workspace/workspace.h"

#include <ctime>
#include <iostream>

#include "desktop/shell/rules/recording_root.h"
#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/projects/project_storage.h"
#include "persistence/message_thread_dispatcher.h"
#include "persistence/persistence_service.h"
#include "persistence/recovery/recovery_session_notes.h"
#include "persistence/recovery/saved_recovery.h"
#include "recording_store/recording_identities.h"

namespace velmora::desktop {

namespace {
using Result = PersistenceService::Result;
using Status = PersistenceService::ResultStatus;

bool isFailure(const Result& result)
{
    return result.status == Status::conflict || result.status == Status::failed;
}

std::string persistenceProblemText(const Result& result)
{
    std::string text = result.message.empty() ? "The complete recovery copy could not be confirmed." : result.message;
    if (result.recordingOutcome) {
        const RecordingProjectPublication& publication = result.recordingOutcome->publication;
        const bool published =
            publication.projectPublished || publication.recordingStatePublished || publication.foldersPublished;
        if (!publication.confirmed && published)
            text += " Some data was published; inspect the recovery copy before retrying. Rollback has not been "
                    "assumed.";
    }
    return text;
}

// "%Y-%m-%d %H-%M-%S <uuid>" in local time: one Project History checkpoint.
std::string historyStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return std::string(text) + " " + makeRecordingUuid();
}

// At close the status line is gone: the framework's log, or standard error without a logger.
void logLine(const std::string& text)
{
    juce::Logger::writeToLog(juce::String::fromUTF8(text.c_str()));
}
} // namespace

void Workspace::initializeRecordingPersistence()
{
    // A settings folder, or a recording folder in it, that takes no file has no room for
    // recovery or history, nor has one whose recovery package or Project History cannot
    // be used (each checks the other's place first): the start has said so once.
    if (persistence != nullptr || persistenceFailed || historyClosing || !settingsWritable
        || !recordingFolderProblem.empty() || !settingsPlaceProblem(projectHistoryName).empty()
        || !settingsPlaceProblem(recoveryPackageName).empty())
        return;
    try {
        recoveryPackagePath = recordingWorkspaceRoot(isolated) / "Recovery.vlmp";
        PersistenceService::Options options;
        options.recoveryDelayMilliseconds = 250;
        options.historyLimits = {20, 10'737'418'240ull};
        options.completionDispatcher = messageThreadDispatcher();
        const bool selfCheck = isolated;
        options.prepareRecoveryStorage = [selfCheck] { recordingWorkspaceDirectory(selfCheck); };
        options.detachedArchiveFolder = recordingWorkspaceRoot(isolated) / "Unplaced Takes";
        persistence = std::make_unique<PersistenceService>(std::move(options));
        juce::Component::SafePointer<Workspace> self(this);
        persistence->inspectRecovery(
            recoveryPackagePath,
            [self](Result result) {
                if (self == nullptr || self->historyClosing || self->persistence == nullptr)
                    return;
                std::string text;
                if (result.status == Status::failed) {
                    text = persistenceProblemText(result);
                    self->lastPersistenceMessage = text;
                } else if (const auto storage = self->persistence->lastRecoveryStatus(); storage) {
                    text = storage->message;
                }
                if (!text.empty())
                    self->status.setText(juce::String::fromUTF8(("Recovery storage: " + text).c_str()),
                                         juce::dontSendNotification);
            },
            documentSession.projectPath());
    } catch (const std::exception& failure) {
        // The program runs on without recovery checkpoints and says why.
        persistenceFailed = true;
        recoveryPackagePath.clear();
        showStatus(juce::String::fromUTF8(failure.what()));
    }
}

void Workspace::joinRecordingHistory()
{
    joins.scheduleRecordingRecovery = [this] { scheduleRecordingRecovery(); };
    joins.recordHistoryAtClose = [this] { recordHistoryAtClose(); };
}

void Workspace::saveRecordingRecovery()
{
    desktop::saveRecordingRecovery(*takeHost);
}

void Workspace::scheduleRecordingRecovery()
{
    if (persistence == nullptr || historyClosing)
        return;
    const std::pair<std::uint64_t, std::uint64_t> document{documentSession.identity(), documentSession.revision()};
    if (lastScheduledDocument == document)
        return;
    lastScheduledDocument = document;
    try {
        if (pendingHistoryContext && pendingHistoryContext->identity != document.first)
            checkpointRecordingHistory();
        if (!hasWorkToSave()) {
            persistence->cancelRecovery();
            pendingHistoryContext.reset();
            noteRecoverySaved();
            return;
        }
        EditContext context = documentSession.beginEdit({}, true);
        pendingHistoryContext = context;
        // Without a package to keep the work in, or its record to tell it from saved work,
        // no checkpoint is written (the start said so); history still keeps its own.
        if (!crashRecoveryOn())
            return;
        juce::Component::SafePointer<Workspace> self(this);
        persistence->scheduleRecovery(context.base, context, recoveryPackagePath, [self](Result result) {
            if (self == nullptr || self->historyClosing || self->persistence == nullptr)
                return;
            // The package is no longer where it was, whatever became of this checkpoint.
            if (!result.setAsideNotice.empty())
                self->tellRecoveryCheckpoint(result.setAsideNotice, {});
            // A checkpoint that met the package changed by the save's own note left nothing
            // unsaved behind: no failure to tell.
            const bool failed = isFailure(result) && !(result.status == Status::conflict && !self->hasWorkToSave());
            // Kept for the next start even when a newer checkpoint is on its way: a crash
            // before it ends leaves the edits of this one in no file.
            if (failed && self->onRecoveryCheckpoint)
                self->onRecoveryCheckpoint(juce::String::fromUTF8(persistenceProblemText(result).c_str()));
            // A checkpoint that ran on while the document was saved holds nothing unsaved.
            if (result.status == Status::completed && !self->hasWorkToSave())
                self->noteRecoverySaved(self->documentSession.isCurrent(result.context));
            if (!self->persistence->isLatestRecovery(result) || !self->documentSession.isCurrent(result.context))
                return;
            if (result.status == Status::completed) {
                self->lastPersistenceMessage.clear();
                if (self->onRecoveryCheckpoint)
                    self->onRecoveryCheckpoint({});
                const auto storage = self->persistence->lastRecoveryStatus();
                if (storage && !storage->message.empty() && result.setAsideNotice.empty())
                    self->status.setText(juce::String::fromUTF8(("Recovery storage: " + storage->message).c_str()),
                                         juce::dontSendNotification);
            } else if (failed) {
                self->lastPersistenceMessage = persistenceProblemText(result);
                self->tellRecoveryCheckpoint({}, self->lastPersistenceMessage);
            }
        });
    } catch (const std::exception& failure) {
        lastPersistenceMessage = failure.what();
        if (onRecoveryCheckpoint)
            onRecoveryCheckpoint(juce::String::fromUTF8(failure.what()));
        tellRecoveryCheckpoint({}, lastPersistenceMessage);
    }
}

void Workspace::tellRecoveryCheckpoint(const std::string& setAside, const std::string& failure)
{
    const bool aside = !setAside.empty();
    status.setText(juce::String::fromUTF8((aside ? setAside : "Recovery save failed: " + failure).c_str()),
                   juce::dontSendNotification);
    // The status line keeps saying a cause that stays; a box for each failed checkpoint
    // of it would stand between the user and every edit.
    if (!aside && !toldRecoveryFailures.insert(failure).second)
        return;
    const std::string text = aside ? setAside
                                   : "Crash recovery could not keep your latest edits: " + failure
            + "\n\nSave the song to keep them. Until a checkpoint works again, a crash loses the edits made after the "
              "last one that worked.";
    if (isolated && !alertsInSelfCheck) {
        std::cerr << text << '\n';
        return;
    }
    showReport(juce::MessageBoxIconType::WarningIcon,
               aside ? "Recovery package set aside" : "Crash recovery could not keep your edits",
               juce::String::fromUTF8(text.c_str()), this);
}

void Workspace::checkpointRecordingHistory()
{
    if (persistence == nullptr || historyClosing || !pendingHistoryContext)
        return;
    juce::Component::SafePointer<Workspace> self(this);
    persistence->checkpointHistory(
        *pendingHistoryContext, recoveryPackagePath, historyStamp(), true, [self](Result result) {
            if (self == nullptr || self->historyClosing || !isFailure(result))
                return;
            self->lastPersistenceMessage = persistenceProblemText(result);
            self->status.setText(juce::String::fromUTF8(("Project history: " + self->lastPersistenceMessage).c_str()),
                                 juce::dontSendNotification);
        });
    pendingHistoryContext.reset();
}

void Workspace::registerRecordingCheckpoint(const RecordingProjectPublication& publication)
{
    if (persistence == nullptr || historyClosing)
        return;
    const auto report = [this](const std::string& problem) {
        lastPersistenceMessage = problem;
        status.setText(juce::String::fromUTF8(("History cleanup could not be confirmed. " + problem).c_str()),
                       juce::dontSendNotification);
    };
    try {
        juce::Component::SafePointer<Workspace> self(this);
        persistence->registerManagedHistory(
            publication,
            [self, report](Result result) {
                if (self != nullptr && !self->historyClosing && isFailure(result))
                    report(persistenceProblemText(result));
            },
            documentSession.projectPath());
    } catch (const std::exception& failure) {
        report(failure.what());
    }
}

void Workspace::recordHistoryAtClose()
{
    if (historyClosing || persistence == nullptr)
        return;
    historyClosing = true;
    try {
        persistence->drain(false);
        if (pendingHistoryContext) {
            const EditContext context = *pendingHistoryContext;
            const Result result = persistence->checkpointHistoryAndWait(context.base, context, recoveryPackagePath,
                                                                        historyStamp(), true, false);
            if (isFailure(result))
                logLine("Project history at close: " + persistenceProblemText(result));
        }
        persistence->drain(false);
    } catch (const std::exception& failure) {
        logLine(std::string("Recovery storage at close: ") + failure.what());
    }
    try {
        persistence.reset();
    } catch (const std::exception& failure) {
        logLine(std::string("Recovery storage at close: ") + failure.what());
    }
    persistence.reset();
    pendingHistoryContext.reset();
    // The session ends here: what the package holds was saved, or left unsaved on purpose.
    // The package says so itself, so that no record lost or put back beside it can turn
    // that into a crash's work.
    if (!recoveryPackagePath.empty() && crashRecoveryOn())
        noteRecoverySessionEnded(recoveryPackagePath);
    noteRecoverySaved();
}

void Workspace::noteRecoverySaved(bool songSaved)
{
    if (!recoveryPackagePath.empty() && crashRecoveryOn()) {
        // A save left nothing to save: the song holds what the package holds, and the package
        // keeps which song that is, as saved, for a start to compare by content.
        if (songSaved && !hasWorkToSave() && documentSession.projectPath())
            noteRecoverySessionSave(recoveryPackagePath, *documentSession.projectPath());
        recordRecoverySaved(recoveryPackagePath);
    }
    // Nothing is left that a failed checkpoint could not keep. At close the session's own
    // end speaks for it.
    if (!historyClosing && onRecoveryCheckpoint)
        onRecoveryCheckpoint({});
}

} // namespace velmora::desktop
