// The Fades dialog's entry and the removal of hidden duplicate clips: the removal
// runs through the edit pipeline as one undo step and moves a selection on a removed
// clip to the clip that stays.

#include <string>

#include "clip_editing/hidden_duplicates.h"
#include "desktop/clips/fade_editor.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::showFadeEditor()
{
    desktop::showFadeEditor(*this);
}

bool Workspace::hasHiddenDuplicateClips() const
{
    return !findHiddenDuplicateClips(documentSession.document()).empty();
}

void Workspace::setStatusText(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
}

void Workspace::removeHiddenDuplicates()
{
    bool ran = false;
    HiddenDuplicateRemoval removal;
    edit([&](Song& song) {
        removal = removeHiddenDuplicateClips(song);
        const Track* track = selectedTrack();
        moveSelectionToCoveringClips(selected, track != nullptr ? track->id : std::string(), removal);
        ran = true;
    });
    if (!ran)
        return;
    // A failed commit (reported by the pipeline) leaves the removed clips in place.
    const Song& song = documentSession.document();
    for (const HiddenDuplicateClip& hidden : removal.removed)
        if (song.findMidiClip({hidden.trackId, hidden.clipId}) != nullptr)
            return;
    setStatusText(hiddenDuplicateRemovalMessage(removal.removed.size(), removal.keptCount));
}

void Workspace::offerHiddenDuplicateRemoval(std::size_t count)
{
    juce::Component::SafePointer<Workspace> self(this);
    const std::uint64_t identity = documentSession.identity();
    juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::QuestionIcon, "Hidden duplicate clips", hiddenDuplicateQuestion(count), "Remove them",
        "Not now", nullptr, juce::ModalCallbackFunction::create([self, identity](int result) {
            // Only for the project the question was about.
            if (result == 1 && self != nullptr && self->documentSession.identity() == identity)
                self->runGuarded([&] { self->removeHiddenDuplicates(); });
        }));
}

} // namespace velmora::desktop
