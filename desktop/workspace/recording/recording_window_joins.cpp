// The workspace's side of the recording windows: "Recording Setup" and "Take Lanes &
// Comp", what their panels reach, and keeping an open take editor current with the
// project. Each window is hidden by closing and replaced by the next opening.

#include <algorithm>

#include "desktop/takes/windows/recording_setup_panel.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/audio_clip_queries.h"
#include "model/midi_pattern.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// Opens, hides, refreshes and destroys two windows whose panels call back into the workspace
// through lambdas holding a safe pointer to it. Both flows take an edit context from the document
// session on opening and compare it later to notice that the project has moved on. The setup flow
// keeps its context inside the apply callback, while the take editor's context sits in the take
// operations, where previewing, refreshing, reloading and closing share it. Closing hides a
// window, so a hidden take editor can still hold a panel with old choices until it is shown and
// refreshed.
constexpr const char* pluginPending =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
    "plug-in's last saved settings, or reconnect audio and try again.";

// The span of the selected MIDI and audio clips, if any.
std::optional<TimelineLoopRange> selectedClipRange(const Song& song, const std::vector<std::string>& clipIds)
{
    // Stays empty when no id matches a clip, which lets the caller tell "no selection" from a
    // range starting at tick 0.
    std::optional<TimelineLoopRange> range;
    const auto add = [&range](std::int64_t start, std::int64_t end) {
        if (!range)
            range = TimelineLoopRange{start, end};
        // The first clip has just seeded the range, so this changes nothing for it. Later clips
        // widen it across any gap: clips at 480 to 960 and 1920 to 2400 give 480 to 2400.
        range->start = std::min(range->start, start);
        range->end = std::max(range->end, end);
    };
    for (const std::string& id : clipIds)
        for (const Track& track : song.tracks) {
            for (const MidiClip& clip : track.midiClips)
                if (clip.id == id)
                    add(clip.startTick, clip.startTick + clip.lengthTicks);
            // A MIDI clip carries its length in ticks, but the end of an audio clip has to be
            // worked out from the song.
            for (const AudioClip& clip : track.audioClips)
                if (clip.id == id)
                    add(clip.startTick, audioClipEndTick(song, clip));
        }
    return range;
}

RecordingState emptyRecordingState()
{
    return RecordingState{};
}

} // namespace

// A hidden editor counts as none here. Code that must reach the panel of a hidden window goes
// through getContentComponent itself.
RecordingTakeEditorPanel* Workspace::shownTakeEditorPanel() const
{
    if (takeEditorWindow == nullptr || !takeEditorWindow->isVisible())
        return nullptr;
    return dynamic_cast<RecordingTakeEditorPanel*>(takeEditorWindow->getContentComponent());
}

void Workspace::showRecordingSetup()
{
    if (!canEdit())
        return;
    // A visible setup window keeps its panel and the context it was opened with. A hidden one
    // falls through and is rebuilt from the current song, playhead, loop and selection.
    if (setupWindow != nullptr && setupWindow->isVisible()) {
        setupWindow->toFront(true);
        return;
    }
    const Song& song = documentSession.document();
    // The settings outlive the window but belong to one project, so a different identity resets
    // them before the panel reads them.
    if (recordingSettings.projectToken != documentSession.identity())
        recordingSettings.resetForSong(song, documentSession.identity());
    const EditContext context = documentSession.beginEdit({}, true);
    // The Loop button's state is captured beside the context because apply compares the two
    // separately.
    const bool loopAtOpening = loopOn;
    const std::int64_t playhead = song.tickAtSeconds(engine.positionSeconds());
    // Without a loop range the panel is offered the whole song, from tick 0 to its length.
    const TimelineLoopRange loop = song.loopRange.value_or(TimelineLoopRange{0, song.lengthTicks()});
    const auto selection = selectedClipRange(song, selectedClipsInOrder());

    juce::Component::SafePointer<Workspace> self(this);
    auto apply = [self, context, loopAtOpening](const RecordingSettings& settings) {
        if (self == nullptr)
            return;
        Workspace& w = *self;
        // Throwing before the assignment below leaves the stored settings as they were and the
        // window open.
        if (!w.canEdit() || !w.documentSession.isCurrent(context) || w.loopOn != loopAtOpening)
            throw StaleEdit("The project or main Loop changed while Recording Setup was open. Reopen setup to use "
                            "the current controls.");
        w.recordingSettings = settings;
        w.status.setText(settings.loop ? "Loop recording ready: up to " + juce::String(settings.passLimit)
                                 + " passes. Arm the tracks, then press Record."
                                       : juce::String("Single-take recording ready. Turn on the main Loop button "
                                                      "for repeated takes."),
                         juce::dontSendNotification);
        // Hidden rather than destroyed, because this callback was handed to the panel inside that
        // window and is still running.
        if (w.setupWindow != nullptr)
            w.setupWindow->setVisible(false);
    };
    auto cancel = [self] {
        if (self != nullptr && self->setupWindow != nullptr)
            self->setupWindow->setVisible(false);
    };
    auto panel = std::make_unique<RecordingSetupPanel>(song, recordingSettings, documentSession.identity(), playhead,
                                                       loop, selection, std::move(apply), std::move(cancel), loopOn);
    auto window = std::make_unique<RecordingWindow>("Recording Setup", [self] {
        if (self != nullptr && self->setupWindow != nullptr)
            self->setupWindow->setVisible(false);
    });
    // Any earlier, hidden setup window is destroyed here with its panel. The new panel and window
    // are built first, so a throw while building them leaves the old window in place.
    setupWindow = std::move(window);
    setupWindow->setResizeLimits(600, 414, 1000, 700);
    // The window takes ownership of the released panel and deletes it when it goes.
    setupWindow->setContentOwned(panel.release(), true);
    setupWindow->centreAroundComponent(this, 600, 414);
    setupWindow->setVisible(true);
}

void Workspace::openRecordingTakeEditor(const std::string& groupId)
{
    // While editing is blocked no editor is created or refreshed. A busy one is still brought
    // back, even if it was hidden, so that its running operation can be seen and cancelled.
    if (!canEdit()) {
        RecordingTakeEditorPanel* panel = takeEditorWindow
            ? dynamic_cast<RecordingTakeEditorPanel*>(takeEditorWindow->getContentComponent())
            : nullptr;
        if (panel != nullptr && panel->busy) {
            takeEditorWindow->setVisible(true);
            takeEditorWindow->toFront(true);
        }
        return;
    }
    if (takeEditorWindow != nullptr) {
        // Shown first: a hidden editor is not refreshed, and the project may have moved on
        // while it was hidden.
        takeEditorWindow->setVisible(true);
        // Runs before openGroup so that the group is looked up in reloaded choices, unless a busy
        // panel or an unapplied draft keeps the old ones.
        refreshRecordingTakeEditor();
        if (auto* panel = dynamic_cast<RecordingTakeEditorPanel*>(takeEditorWindow->getContentComponent()))
            panel->openGroup(groupId);
        takeEditorWindow->toFront(true);
        return;
    }
    // This check and the next one throw before any context or window is made, so a failed opening
    // leaves nothing half built.
    if (!engine.commitPluginEditors())
        throw std::runtime_error(pluginPending);
    const RecordingSessionStatePointer restored = retainedRecordingState();
    // The panel is built from a dereferenced state further down, which relies on this test having
    // ruled out a null one.
    if (restored == nullptr || !restored->state || restored->state->groups.empty())
        throw std::runtime_error(
            "Record an armed track to create takes, or open a complete project with matching recording state.");
    // Preview requests and refreshes compare the document with this context, so it has to describe
    // the same project state the panel is filled from.
    takeOperations->setTakeEditorContext(documentSession.beginEdit({}, true));

    juce::Component::SafePointer<Workspace> self(this);
    auto apply = [self](const RecordingComp& comp) {
        if (self != nullptr)
            self->applyRecordingComp(comp);
    };
    auto reload = [self] {
        if (self != nullptr)
            self->reloadTakeChoices();
    };
    auto close = [self] {
        if (self == nullptr)
            return;
        RecordingTakeEditorPanel* panel = self->shownTakeEditorPanel();
        // With work in progress the panel's close request asks for cancellation and leaves the
        // window up. The window's own close handler goes straight to closeRecordingTakeEditor,
        // which hides it even then.
        if (panel != nullptr && panel->busy) {
            self->requestCancel();
            return;
        }
        self->closeRecordingTakeEditor();
    };
    auto audition = [self](const std::string& group, const std::string& pass) {
        if (self == nullptr)
            return;
        // A missing context is refused like an outdated one, since the pass on show may no longer
        // match the document.
        const auto& context = self->takeOperations->takeEditorContext();
        if (!context || !self->documentSession.isCurrent(*context))
            throw StaleEdit("The project changed. Reload take choices before previewing.");
        self->takeOperations->toggleTakePreview(group, pass);
    };
    auto auditioning = [self](const std::string& group, const std::string& pass) {
        return self != nullptr && self->takeOperations->isPreviewingTake(group, pass);
    };
    auto panel = std::make_unique<RecordingTakeEditorPanel>(
        *restored->state, std::move(apply), std::move(reload), std::move(close),
        trackNameChoices(documentSession.document()), std::move(audition), std::move(auditioning));
    panel->openGroup(groupId);
    takeEditorWindow = std::make_unique<RecordingWindow>("Take Lanes & Comp", [self] {
        if (self != nullptr)
            self->closeRecordingTakeEditor();
    });
    takeEditorWindow->setResizeLimits(680, 500, 1800, 1200);
    takeEditorWindow->setContentOwned(panel.release(), true);
    takeEditorWindow->centreAroundComponent(this, 800, 560);
    takeEditorWindow->setVisible(true);
}

void Workspace::joinRecordingWindows()
{
    // The teardown's step: each pointer is cleared before its window goes.
    joins.closeRecordingWindows = [this] {
        // Moving into a temporary empties the member first, so a callback that runs during
        // destruction and tests it finds null instead of a window being torn down.
        std::unique_ptr<RecordingWindow>(std::move(setupWindow)).reset();
        std::unique_ptr<RecordingWindow>(std::move(takeEditorWindow)).reset();
    };
}

void Workspace::hideRecordingWindows()
{
    // What they show belongs to the inputs and takes that were just dropped.
    if (setupWindow != nullptr)
        setupWindow->setVisible(false);
    if (takeEditorWindow != nullptr)
        takeEditorWindow->setVisible(false);
    // Without a context the next refresh of a shown editor can neither return early as current nor
    // keep a draft, so it reloads or marks the choices as outdated.
    if (takeOperations != nullptr)
        takeOperations->setTakeEditorContext(std::nullopt);
}

void Workspace::closeRecordingTakeEditor()
{
    if (takeOperations->isTakeOperationPreparing())
        requestCancel();
    // The preview is stopped before hiding. If it is still active afterwards, the return below
    // keeps the window visible.
    runGuarded([this] { takeOperations->stopTakePreview(true); });
    if (takeOperations->isTakePreviewActive())
        return;
    if (RecordingTakeEditorPanel* panel = shownTakeEditorPanel(); panel != nullptr && panel->busy) {
        requestCancel();
        // Clearing the context and emptying the panel drops the choices the cancelled work was
        // based on. Once the panel is no longer busy, a refresh of the shown editor sees no
        // context and loads them again.
        takeOperations->setTakeEditorContext(std::nullopt);
        panel->setRecordingState(emptyRecordingState(), {});
        panel->setStatus(true, "Cancelling comp. Retained take choices will reload when processing finishes.");
    }
    if (takeEditorWindow != nullptr)
        takeEditorWindow->setVisible(false);
}

void Workspace::discardRecordingTakeEditor()
{
    if (takeEditorWindow == nullptr)
        return;
    closeRecordingTakeEditor();
    // The close above normally hid the window, so shownTakeEditorPanel would give null and the
    // panel is fetched directly. A busy panel or a preview that did not stop keeps the window
    // alive.
    const auto* panel = dynamic_cast<RecordingTakeEditorPanel*>(takeEditorWindow->getContentComponent());
    if ((panel != nullptr && panel->busy) || takeOperations->isTakePreviewActive())
        return;
    takeOperations->setTakeEditorContext(std::nullopt);
    // The pointer is cleared before the window goes, as at teardown.
    std::unique_ptr<RecordingWindow>(std::move(takeEditorWindow)).reset();
}

void Workspace::reloadTakeChoices()
{
    RecordingTakeEditorPanel* panel = shownTakeEditorPanel();
    if (!canEdit()) {
        if (panel != nullptr)
            panel->showMessage("Finish the current recording or operation before reloading take choices.");
        return;
    }
    runGuarded([this] {
        const RecordingSessionStatePointer restored = retainedRecordingState();
        // The context is renewed together with the choices. Otherwise the next refresh would find
        // the old one outdated and reload again.
        takeOperations->setTakeEditorContext(documentSession.beginEdit({}, true));
        // Having no retained state empties the panel here, whereas opening the editor in that
        // situation throws.
        if (RecordingTakeEditorPanel* shown = shownTakeEditorPanel())
            shown->setRecordingState(restored != nullptr && restored->state ? *restored->state : emptyRecordingState(),
                                     trackNameChoices(documentSession.document()));
    });
}

void Workspace::refreshRecordingTakeEditor()
{
    if (takeOperations == nullptr)
        return;
    RecordingTakeEditorPanel* panel = shownTakeEditorPanel();
    if (panel == nullptr || panel->busy)
        return;
    // Updated before the early return below, because whether editing is allowed and what is being
    // previewed can change while the project stays the same.
    panel->setEditingAllowed(canEdit());
    panel->updateAuditionButton();
    const auto& context = takeOperations->takeEditorContext();
    if (context && documentSession.isCurrent(*context))
        return;
    // A draft is kept only while there is a context it was made against, and this test must
    // precede the reload, which would replace the choices under it.
    if (context && panel->hasUnappliedEdits()) {
        panel->markProjectChanged("The project changed. Your unapplied draft is preserved. Reload project choices to "
                                  "discard it and edit the current project.");
        return;
    }
    if (canEdit()) {
        reloadTakeChoices();
        return;
    }
    // The old context is left in place, so a refresh after the recording or operation ends still
    // finds it outdated and then reloads.
    panel->markProjectChanged("Finish the recording or operation to refresh these take choices.");
}

} // namespace velmora::desktop
