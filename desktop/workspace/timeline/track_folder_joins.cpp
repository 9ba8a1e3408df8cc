// The track folder commands: the folder menu of the track list, its name dialog,
// the menu's actions, a folder row's expand/collapse and the folder drag. Each
// works on a copy of the session's folder state and commits it as one labelled
// undo step; the song itself never changes here.

#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/folders/track_folder_edits.h"
#include "model/folders/track_folder_moves.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// Each call gives a fresh random UUID in lower-case dashed form, so a new folder's id does not
// depend on its name and two folders may share one.
std::string newFolderIdentity()
{
    return juce::Uuid().toDashedString().toLowerCase().toStdString();
}

} // namespace

// The last step of the folder commands here: the session gets the edited copy together with the
// context the command began with. The view refreshes only when the session reports that it took
// the commit, so a refused one leaves the screen as it was.
void Workspace::commitFolders(TrackFolderState folders, const EditContext& context, const std::string& label)
{
    if (documentSession.commitTrackFolders(std::move(folders), context, label))
        refresh();
}

// The context comes from the caller and must still be current; otherwise the click does nothing.
void Workspace::toggleTrackFolder(const std::string& folderId, const EditContext& context)
{
    if (!canEdit() || !documentSession.isCurrent(context))
        return;
    runGuarded([&] {
        const FolderTreePointer folders = documentSession.currentFolders();
        if (folders == nullptr)
            return;
        TrackFolderState copy = *folders;
        // The collapsed set holds the ids of closed folders, so a count of 0 means the folder is
        // open now and true is passed to close it. The argument is worked out before the call
        // changes the copy.
        setTrackFolderCollapsed(copy, currentSong(), folderId, copy.collapsed.count(folderId) == 0);
        commitFolders(std::move(copy), context, "Toggle folder visibility");
    });
}

// Moves a dragged folder next to or into the row it was dropped on. There is no runGuarded here,
// so an exception from the move reaches the caller, and the commit below is then not reached.
void Workspace::moveFolder(const FolderDrop& drop, const EditContext& context)
{
    if (!canEdit() || !documentSession.isCurrent(context))
        return;
    const FolderTreePointer folders = documentSession.currentFolders();
    if (folders == nullptr)
        return;
    TrackFolderState copy = *folders;
    const TrackFolderChild item{TrackFolderChild::Kind::folder, drop.folderId};
    // A folder target wins: the track id is read only when the folder id is empty.
    const TrackFolderChild target = drop.targetFolderId.empty()
        ? TrackFolderChild{TrackFolderChild::Kind::track, drop.targetTrackId}
        : TrackFolderChild{TrackFolderChild::Kind::folder, drop.targetFolderId};
    moveTrackFolderItem(copy, currentSong(), item, target, drop.after, drop.inside);
    commitFolders(std::move(copy), context, "Move folder");
}

// An empty folder id opens the general menu, which acts on the selected track; a non-empty one
// opens the menu of that folder. The context is taken before the menu shows, so a choice made
// after the document has moved on is dropped.
void Workspace::showTrackFolderMenu(const std::string& folderId)
{
    if (!canEdit())
        return;
    runGuarded([&] {
        const EditContext context = documentSession.beginEdit();
        const Song& song = currentSong();
        const FolderTreePointer current = documentSession.currentFolders();
        // Held by value because the choice arrives after this method has returned. The folder
        // pointer below points into this copy and is used only while the menu is being built.
        const TrackFolderState state = current != nullptr ? *current : makeTrackFolderState(song);
        const TrackFolder* folder = folderId.empty() ? nullptr : state.findFolder(folderId);
        if (!folderId.empty() && folder == nullptr)
            return;
        // The item that grouping and moving act on. With no folder and no selected track it stays
        // empty: grouping is greyed out and the move entries are left out.
        std::optional<TrackFolderChild> target;
        if (folder != nullptr)
            target = TrackFolderChild{TrackFolderChild::Kind::folder, folderId};
        else if (const Track* track = selectedTrack())
            target = TrackFolderChild{TrackFolderChild::Kind::track, track->id};

        juce::PopupMenu menu;
        menu.addSectionHeader(folder != nullptr ? juce::String::fromUTF8(folder->name.c_str()) : "Track folders");
        menu.addItem(1, folder != nullptr ? "Group this folder..." : "Group selected track...", target.has_value());
        menu.addItem(2, "New empty folder...");
        if (folder != nullptr) {
            menu.addItem(3, "Rename folder...");
            menu.addItem(4, "Remove folder, keep all tracks");
            menu.addItem(5, state.collapsed.count(folderId) != 0 ? "Expand folder" : "Collapse folder");
        }
        if (target.has_value()) {
            menu.addSeparator();
            // An empty parent id means the item sits at root level, so its siblings are the roots.
            const auto [parent, index] = locateTrackFolderParent(state, *target);
            const std::vector<TrackFolderChild>* siblings = &state.roots;
            if (!parent.empty()) {
                const TrackFolder* p = state.findFolder(parent);
                if (p == nullptr)
                    throw TrackFolderError("The destination folder is no longer available.");
                siblings = &p->children;
            }
            menu.addItem(6, "Move up", index != 0);
            // Adding to the index avoids subtracting from an unsigned size. With 3 siblings the
            // last has index 2, and 3 < 3 is false, so it can't move down.
            menu.addItem(7, "Move down", index + 1 < siblings->size());
            juce::PopupMenu moveTo;
            // Item 100 is the root and 101 + n is the folder at position n of this snapshot, so
            // the third folder gets 103. trackFolderMenuAction reverses this and must be given the
            // same snapshot.
            moveTo.addItem(100, "Root level", canMoveIntoTrackFolder(state, song, *target, {}));
            for (std::size_t n = 0; n < state.folders.size(); ++n)
                moveTo.addItem(101 + static_cast<int>(n), juce::String::fromUTF8(state.folders[n].name.c_str()),
                               canMoveIntoTrackFolder(state, song, *target, state.folders[n].id));
            menu.addSubMenu("Move to", moveTo, true);
        }
        menu.addSeparator();
        menu.addItem(8, "Expand all folders", !state.collapsed.empty());
        menu.addItem(9, "Collapse all folders", !state.folders.empty());
        menu.setLookAndFeel(&getLookAndFeel());

        juce::Component::SafePointer<Workspace> self(this);
        lastTrackFolderMenu = menu;
        lastTrackFolderChoice = [self, context, state, target, folderId](int result) {
            // A result of 0 means the menu was dismissed. The null test on self must come first,
            // since the workspace may be gone by the time the menu answers.
            if (self == nullptr || result == 0 || !self->canEdit() || !self->documentSession.isCurrent(context))
                return;
            // Grouping, creating and renaming need a name first, so they go through the dialog;
            // the other results are applied at once.
            if (result >= 1 && result <= 3) {
                self->showTrackFolderDialog(result, state, target, folderId, context);
                return;
            }
            self->runGuarded([&] { self->trackFolderMenuAction(result, state, target, folderId, context); });
        };
        const auto pointer = juce::Desktop::getMousePosition();
        // The callback holds its own copy of the choice, so opening another menu, which replaces
        // the member, does not change what this one does.
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({pointer.x, pointer.y, 1, 1}),
                           [choice = lastTrackFolderChoice](int result) { choice(result); });
    });
}

// Applies a menu result that needs no name to a copy of the snapshot the menu was built from, then
// commits it once under the label of the branch taken.
void Workspace::trackFolderMenuAction(int result, const TrackFolderState& state,
                                      const std::optional<TrackFolderChild>& target, const std::string& folderId,
                                      const EditContext& context)
{
    const Song& song = currentSong();
    TrackFolderState copy = state;
    std::string label = "Edit track folders";
    if (result == 4) {
        removeTrackFolder(copy, song, folderId);
        label = "Remove folder, keep tracks";
    } else if (result == 5) {
        setTrackFolderCollapsed(copy, song, folderId, copy.collapsed.count(folderId) == 0);
        label = "Toggle folder visibility";
    } else if ((result == 6 || result == 7) && target.has_value()) {
        const auto [parent, index] = locateTrackFolderParent(copy, *target);
        std::size_t count = copy.roots.size();
        if (!parent.empty()) {
            const TrackFolder* p = copy.findFolder(parent);
            if (p == nullptr)
                throw TrackFolderError("The destination folder is no longer available.");
            count = p->children.size();
        }
        if (result == 6 && index > 0)
            insertTrackFolderItem(copy, song, *target, parent, index - 1);
        if (result == 7 && index + 1 < count)
            insertTrackFolderItem(copy, song, *target, parent, index + 1);
        label = "Reorder folder item";
    } else if (result == 8) {
        copy.collapsed.clear();
        label = "Expand all folders";
    } else if (result == 9) {
        // Clearing first leaves exactly the ids of the folders in this copy in the set.
        copy.collapsed.clear();
        for (const auto& folder : copy.folders)
            copy.collapsed.insert(folder.id);
        label = "Collapse all folders";
    } else if (result >= 100 && target.has_value()) {
        // Result 103 gives n = 2. For 100 the subtraction wraps to a huge value, which is why the
        // range check and the lookup below both leave n unused in that case.
        const auto n = static_cast<std::size_t>(result - 101);
        if (result > 100 && n >= copy.folders.size())
            throw TrackFolderError("The destination folder is no longer available.");
        moveIntoTrackFolder(copy, song, *target, result == 100 ? std::string{} : copy.folders[n].id);
        label = "Move folder item";
    } else {
        // Leaves without a commit, so an unknown result or a move with no target adds no undo
        // step.
        return;
    }
    commitFolders(std::move(copy), context, label);
}

// Serves three menu results: 1 groups the target into a new folder, 2 creates an empty one and 3
// renames. The edit runs later, in the modal callback, on the snapshot and context handed over
// from the menu.
void Workspace::showTrackFolderDialog(int result, const TrackFolderState& state,
                                      const std::optional<TrackFolderChild>& target, const std::string& folderId,
                                      const EditContext& context)
{
    const bool rename = result == 3;
    const TrackFolder* folder = state.findFolder(folderId);
    auto* window = new juce::AlertWindow(rename ? "Rename folder" : "Create track folder",
                                         "Folders organize the timeline. They keep the original tracks, sounds and "
                                         "routing.",
                                         juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("name", rename && folder != nullptr ? juce::String::fromUTF8(folder->name.c_str()) : "Folder",
                          "Folder name");
    window->addButton(rename ? "Rename" : "Create", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<Workspace> self(this);
    juce::Component::SafePointer<juce::AlertWindow> dialog(window);
    // Result 2 drops the target even when a track is selected, so the new folder starts empty.
    const std::optional<TrackFolderChild> item = result == 1 ? target : std::nullopt;
    focusFieldsFirst(*window);
    // The final true has JUCE delete the window once it is dismissed, so nothing here frees it.
    // The callback still checks its pointer before reading the name.
    window->enterModalState(
        true, juce::ModalCallbackFunction::create([self, dialog, state, item, folderId, context, rename](int choice) {
            // Tested again because the dialog stays open for as long as the user likes, and
            // editing may have been blocked or the document changed since the menu choice.
            if (choice != 1 || self == nullptr || dialog == nullptr || !self->canEdit()
                || !self->documentSession.isCurrent(context))
                return;
            const std::string name = dialog->getTextEditorContents("name").toStdString();
            self->runGuarded([&] {
                TrackFolderState copy = state;
                const Song& song = self->currentSong();
                if (rename) {
                    renameTrackFolder(copy, song, folderId, name);
                    self->commitFolders(std::move(copy), context, "Rename folder");
                    return;
                }
                groupIntoTrackFolder(copy, song, newFolderIdentity(), name,
                                     item.has_value() ? std::vector<TrackFolderChild>{*item}
                                                      : std::vector<TrackFolderChild>{});
                self->commitFolders(std::move(copy), context, "Create folder");
            });
        }),
        true);
}

} // namespace velmora::desktop
