/*
 * Opens the fades dialog on a snapshot of the selected clips and later commits what the user
 * entered. showFadeEditor stores the edit context, project stamp and clip ids in a FadeSession
 * that the panel's callback keeps alive. commitFadeEdits compares that snapshot with the present
 * state and throws on a mismatch, which the panel shows as its status text.
 */
#include "desktop/clips/fade_editor.h"

#include <stdexcept>
#include <utility>

#include "desktop/shell/rules/first_field_focus.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

void commitFadeEdits(const FadeSession& session, const FadeEdits& edits)
{
    // The workspace pointer is tested before the shell is used, because the plain shell pointer is
    // valid only while the workspace exists.
    if (session.workspace == nullptr || session.shell == nullptr)
        throw std::runtime_error("The project window was closed.");
    WorkspaceShell& shell = *session.shell;
    DocumentSession* document = shell.clipDocumentSession();
    const Track* track = shell.selectedTrack();
    // The null tests come before the calls that depend on them. Clip ids are compared as ordered
    // lists, so the same clips in another order also count as a change.
    const bool unchanged = document != nullptr && shell.canEdit() && !shell.isFileDialogOpen()
        && document->isCurrent(session.context) && shell.projectStamp() == session.projectStamp && track != nullptr
        && track->id == session.draft.trackId && shell.selectedClipsInOrder() == session.clipIds;
    if (!unchanged)
        throw std::runtime_error("The project or selection changed. Close Fades and select the clips again.");
    // Writing the plug-in editors' pending settings is the one step that may change
    // the document between the checks above and the commit.
    if (!shell.commitOpenPluginEditors() || !document->isCurrent(session.context))
        throw std::runtime_error("Plug-in state changed. Close Fades and open it again.");
    // The song is read only now, after the plug-in editors have written their settings.
    Song edited = applyFadeEdits(document->document(), session.draft, edits);
    if (document->commit(std::move(edited), session.context, {}))
        shell.updateEngine();
    shell.refresh();
}

void showFadeEditor(WorkspaceShell& shell)
{
    if (!shell.canEdit() || shell.isFileDialogOpen() || shell.selectedTrack() == nullptr)
        return;
    shell.runGuarded([&shell] {
        // Pending plug-in settings are written before the draft, context and stamp are taken;
        // written later, they could make the fresh snapshot out of date at once.
        if (!shell.commitOpenPluginEditors())
            throw std::runtime_error("Apply or close the plug-in editor before editing fades.");
        DocumentSession* document = shell.clipDocumentSession();
        juce::Component* workspace = shell.workspaceComponent();
        if (document == nullptr || workspace == nullptr)
            return;
        const std::vector<std::string> ids = shell.selectedClipsInOrder();
        FadeDraft draft = makeFadeDraft(document->document(), shell.selectedTrack()->id, ids);

        auto session = std::make_shared<FadeSession>();
        session->workspace = workspace;
        session->shell = &shell;
        // The session keeps its own copy, as the panel takes the other one by move.
        session->draft = draft;
        session->context = document->beginEdit(ids, false);
        session->projectStamp = shell.projectStamp();
        session->clipIds = ids;

        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned(makeFadeEditorPanel(std::move(draft), [session](const FadeEdits& edits) {
                                     commitFadeEdits(*session, edits);
                                 }).release());
        options.dialogTitle = "Fades";
        // Palette values are combined with a full alpha byte, so 0x202428 becomes the opaque
        // 0xff202428.
        options.dialogBackgroundColour = juce::Colour(0xff000000u | themePaletteColour(1));
        options.componentToCentreAround = workspace;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.useBottomRightCornerResizer = false;
        // The window is sized before it takes the native title bar, which would
        // otherwise stretch the panel by the frame it no longer draws.
        if (auto* dialog = launchDialogWithFieldFocus(options)) {
            dialog->setContentComponentSize(680, 474);
            dialog->centreAroundComponent(workspace, dialog->getWidth(), dialog->getHeight());
        }
    });
}

} // namespace velmora::desktop
