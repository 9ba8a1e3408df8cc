// The workspace's side of recent MIDI: the copy of the song the engine plays, handed to
// the live engine as the source of what is played and not recorded (withdrawn while the
// engine plays something else than the project), the history's collection on the timer,
// and the one "Keep what I just played" window.

#include <memory>
#include <stdexcept>
#include <utility>

#include "desktop/workspace/workspace.h"
#include "engine/live/recent_midi_recovery.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

// Installs the hooks through which the rest of the workspace reaches recent MIDI. The lambdas hold
// a plain pointer to this workspace, so they must not be called after it is gone.
void Workspace::joinRecentMidi()
{
    joins.collectRecentMidi = [this] { collectRecentMidi(); };
    joins.captureRecentMidiSource = [this](const Song& song) { captureRecentMidiSource(song); };
    updateRetrospectiveMidiContext = [this] { attachRecentMidiContext(); };
    // The windows close in the order they were joined: workflow editor, "Undo History", recent MIDI.
    joins.closeEditorWindows = [this, previous = joins.closeEditorWindows] {
        // The capture took the handler that was installed before this assignment. It is empty when
        // no window was joined earlier, and calling an empty std::function would throw.
        if (previous)
            previous();
        recentMidiWindow.reset();
    };
}

// Asked on capture, attach and plug-in refresh alike, so all three agree on when the project's
// copy may serve as the source.
bool Workspace::recentMidiContextWithdrawn() const
{
    // Pattern playback and take previews play a song that is not the project.
    return patternPlayback || isTakePreviewActive();
}

void Workspace::withdrawRecentMidiContext()
{
    // A failed detach is stored as text and not thrown, which lets the catch blocks below call
    // this method without raising a second exception.
    try {
        detachRetrospectiveSource(liveEngine);
    } catch (const std::exception& failure) {
        recentMidiError = failure.what();
    }
}

void Workspace::captureRecentMidiSource(const Song& song)
{
    // While another song is playing, no copy is taken and the old one is dropped, so a later
    // attach finds nothing to attach until the project is captured again.
    if (recentMidiContextWithdrawn()) {
        recentMidiSource = nullptr;
        withdrawRecentMidiContext();
        return;
    }
    // A full copy, so later edits to the project do not reach it. Capturing does not attach:
    // attachRecentMidiContext hands the copy to the live engine.
    recentMidiSource = std::make_shared<Song>(song);
    recentMidiSourceIdentity = documentSession.identity();
    recentMidiSourceRevision = documentSession.revision();
}

void Workspace::attachRecentMidiContext()
{
    // The identity, not the revision, decides whether the copy still fits. A copy captured under
    // identity 7 stays usable after edits to document 7, but once document 8 is open it is
    // withdrawn.
    if (recentMidiSource == nullptr || recentMidiSourceIdentity != documentSession.identity()
        || recentMidiContextWithdrawn()) {
        withdrawRecentMidiContext();
        return;
    }
    try {
        // The copy's address names the snapshot: a new copy is a new source.
        liveEngine.attachRetrospectiveSource(*recentMidiSource, recentMidiSourceIdentity, recentMidiSource.get());
        // An empty error text means the source is attached; refreshRecentMidiPluginState reads it
        // as its result.
        recentMidiError.clear();
    } catch (const std::exception& failure) {
        // Withdraw first, then store the text: a failing withdraw writes its own message into
        // recentMidiError and would otherwise hide the cause of the attach failure.
        withdrawRecentMidiContext();
        recentMidiError = failure.what();
    }
}

// Brings one plug-in slot of the prepared source up to date without capturing the whole song
// again. True means the updated copy is attached to the live engine; false means there was no
// usable source or the update failed.
bool Workspace::refreshRecentMidiPluginState(const std::string& ownerId, const std::string& slotId,
                                             const PluginState& captured)
{
    if (recentMidiSource == nullptr || recentMidiSourceIdentity != documentSession.identity()
        || recentMidiContextWithdrawn())
        return false;
    try {
        // The state must already be in the project under the same owner and slot and be equal in
        // full, or the source would hold a sound that the project does not have.
        const PluginState* committed = documentSession.document().findPluginSlot(ownerId, slotId);
        if (committed == nullptr || !(*committed == captured))
            throw StaleEdit("The captured plug-in state was not committed to this project.");
        // The change goes into a new copy because the copy's address tells the live engine which
        // snapshot it has. Writing into the present song would leave the address as it was.
        auto copy = std::make_shared<Song>(*recentMidiSource);
        PluginState* slot = copy->findPluginSlot(ownerId, slotId);
        // The preset and the shown name may have changed; the plug-in itself may not.
        if (slot == nullptr || slot->id != captured.id || slot->format != captured.format
            || slot->identifier != captured.identifier || slot->descriptionXml != captured.descriptionXml
            || slot->bypassed != captured.bypassed || slot->instrument != captured.instrument)
            throw StaleEdit("The captured plug-in no longer matches the prepared recent MIDI source.");
        *slot = captured;
        // From here the new copy is the source. The attach below catches its own failures, so the
        // result is read from the error text and not from an exception.
        recentMidiSource = std::move(copy);
        recentMidiSourceRevision = documentSession.revision();
        attachRecentMidiContext();
        return recentMidiError.empty();
    } catch (const std::exception& failure) {
        // After a failed refresh the source is dropped as well, so recent MIDI stays detached
        // until the next capture. The text is stored last because the withdraw may overwrite it.
        withdrawRecentMidiContext();
        recentMidiSource = nullptr;
        recentMidiError = failure.what();
        return false;
    }
}

void Workspace::collectRecentMidi()
{
    try {
        liveEngine.pollCapturedMidi();
        recentMidiError.clear();
    } catch (const std::exception& failure) {
        // A failure that persists is reported once.
        if (recentMidiError != failure.what()) {
            // The stored text is what silences repeats: the same failure on the next tick shows
            // nothing, a different one is shown, and a successful poll clears the text so that the
            // first failure would be shown again.
            recentMidiError = failure.what();
            showStatus("Recent MIDI: " + juce::String::fromUTF8(failure.what()));
        }
    }
}

RecentMidiPanel* Workspace::recentMidiPanelForChecks() const
{
    return recentMidiWindow != nullptr ? dynamic_cast<RecentMidiPanel*>(recentMidiWindow->getContentComponent())
                                       : nullptr;
}

void Workspace::showRecentMidi()
{
    // There is at most one window. An open one is brought to the front even when editing is not
    // possible at the moment; the checks below apply to opening a new one.
    if (recentMidiWindow != nullptr) {
        recentMidiWindow->setVisible(true);
        recentMidiWindow->toFront(true);
        return;
    }
    if (!canEdit() || fileChooserOpen)
        return;
    // Polls once more before the panel takes its snapshot, so that notes played since the last
    // timer tick are in it.
    collectRecentMidi();
    runGuarded([this] {
        // Each window gets its own number. If window 1 asks to close and window 2 is open by the
        // time the message runs, the counter is 2, the numbers differ and window 2 stays.
        const std::uint64_t generation = ++recentMidiWindowGeneration;
        // The pointer turns null when the workspace is destroyed, so the actions below test it
        // before each use.
        const juce::Component::SafePointer<Workspace> owner(this);
        RecentMidiPanel::Actions actions;
        actions.recover = [owner](std::uint64_t section, double seconds) -> RecentMidiPanel::Performance {
            auto* ws = owner.getComponent();
            if (ws == nullptr)
                throw StaleEdit("The project window closed.");
            // The recovered performance is shared and const: the panel, retainedRecentMidi and the
            // keep job can hold the same one without copying it.
            return std::make_shared<const RetrospectiveMidiRecovery>(
                ws->liveEngine.recoverRecentMidi(section, seconds));
        };
        actions.retain = [owner](RecentMidiPanel::Performance performance) {
            if (auto* ws = owner.getComponent())
                ws->retainedRecentMidi = std::move(performance);
        };
        actions.documentIdentity = [owner]() -> std::uint64_t {
            auto* ws = owner.getComponent();
            return ws != nullptr ? ws->documentSession.identity() : 0;
        };
        actions.canEdit = [owner] {
            auto* ws = owner.getComponent();
            return ws != nullptr && ws->canEdit();
        };
        const auto close = [owner, generation] {
            // Closing is posted as a message because the request comes from the window or its
            // panel; destroying them at once would delete objects whose code is still running.
            juce::MessageManager::callAsync([owner, generation] {
                // A late close of an older window leaves the newer one alone.
                if (auto* ws = owner.getComponent(); ws != nullptr && ws->recentMidiWindowGeneration == generation)
                    ws->recentMidiWindow.reset();
            });
        };
        actions.apply = [owner, close](RecentMidiPanel::Performance performance, bool saveSeparately) {
            auto* ws = owner.getComponent();
            if (ws == nullptr)
                return;
            if (performance != nullptr) {
                // Retained before the attempt, so a refused or failed Keep leaves the performance
                // there for the next time the window opens. A null performance just closes the
                // window.
                ws->retainedRecentMidi = performance;
                ws->runGuarded([&] { ws->runRecentMidiKeep(performance, saveSeparately); });
            }
            close();
        };
        actions.close = close;

        auto panel =
            std::make_unique<RecentMidiPanel>(liveEngine.recentMidiSnapshot(), retainedRecentMidi, std::move(actions));
        // The OR sets the alpha byte, so a palette value such as 0x202020 becomes the opaque
        // colour 0xff202020.
        auto window = std::make_unique<RecentMidiWindow>("Keep what I just played",
                                                         juce::Colour(0xff000000u | themePaletteColour(0)), close);
        recentMidiWindow = std::move(window);
        // JUCE does not take ownership of a look-and-feel, so the theme must outlive the window.
        recentMidiWindow->setLookAndFeel(&theme);
        // The window takes over the panel, hence the release. False keeps it from resizing to its
        // content; the size comes from the next line.
        recentMidiWindow->setContentOwned(panel.release(), false);
        recentMidiWindow->centreAroundComponent(this, 580, 400);
        recentMidiWindow->setVisible(true);
    });
}

} // namespace velmora::desktop
