// The clip context menu of the timeline and of the toolbar's "Clip" button.

#include "desktop/timeline/clips/clip_context_menu.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

// Builds the clip menu and shows it either at the mouse, for a click on an empty lane, or at the
// toolbar button when no click is given. The menu opens asynchronously, so its actions capture
// what was current at opening and compare it again when an entry is chosen; a mismatch makes the
// entry do nothing.
void Workspace::showClipMenu(std::optional<EmptyLaneClick> click)
{
    lastEmptyLaneClick = click;
    juce::PopupMenu menu = createClipContextMenu(click);
    menu.setLookAndFeel(&theme);
    juce::PopupMenu::Options options;
    if (click) {
        const auto mouse = juce::Desktop::getMousePosition();
        // A target area of one pixel makes the menu open at the pointer.
        options = juce::PopupMenu::Options().withTargetScreenArea({mouse.x, mouse.y, 1, 1});
    } else {
        options = menuOptionsFor(&controls->clipMenuButton);
    }
    menu.showMenuAsync(options);
}

juce::PopupMenu Workspace::createClipContextMenu(const std::optional<EmptyLaneClick>& click)
{
    // The actions can outlive the workspace; this pointer turns null when it is deleted.
    juce::Component::SafePointer<Workspace> self(this);
    const EditContext context = documentSession.beginEdit();
    const Track* track = selectedTrack();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::string primary = selected.primaryClipId;
    const std::vector<TimelineClipRef> clips = selectedTimelineClipRefs();
    const std::uint64_t sessionIdentity = documentSession.identity();

    ClipMenuActions actions;
    // A command runs only for the document, track and clips the menu was opened on.
    actions.command = [=](int id) {
        return std::function<void()>([=] {
            if (self == nullptr || !self->canEdit() || !self->session().isCurrent(context))
                return;
            const Track* now = self->selectedTrack();
            if (now == nullptr || now->id != trackId || self->selection().primaryClipId != primary
                || self->selectedTimelineClipRefs() != clips)
                return;
            self->performMainMenuCommand(id);
        });
    };
    // Adding a clip needs only the same project, not an unchanged document or selection, because
    // the click itself carries the track and the tick.
    actions.addEmptyClip = [=](int bars) {
        return std::function<void()>([=] {
            if (self == nullptr || !self->canEdit() || self->session().identity() != sessionIdentity || !click)
                return;
            self->addEmptyMidiClip(click->trackId, click->tick, bars);
        });
    };
    return buildClipContextMenu(createMainMenu(4), currentSong(), click, canEdit(), actions);
}

} // namespace velmora::desktop
