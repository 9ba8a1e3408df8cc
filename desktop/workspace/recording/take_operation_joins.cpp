// The workspace's side of the take operations: the timeline's take actions, the
// timer's watch and the preview's loop go to the take operations, which reach the
// workspace through the take host.

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::joinTakeOperations()
{
    TakeOperationJoins hooks;
    hooks.syncLoop = [this] { syncLoopToEngine(); };
    hooks.setProgress = [this](double progress) { jobs.setProgress(progress); };
    hooks.takeEditor = [this]() -> TakeEditorView* { return shownTakeEditorPanel(); };
    hooks.refreshTakeEditor = [this] { refreshRecordingTakeEditor(); };
    takeOperations = std::make_unique<TakeOperations>(*takeHost, *this, std::move(hooks));

    TakeOperations& ops = *takeOperations;
    takeActions.isPreviewingTake = [&ops](const std::string& group, const std::string& pass) {
        return ops.isPreviewingTake(group, pass);
    };
    takeActions.isTakePreviewActive = [&ops] { return ops.isTakePreviewActive(); };
    takeActions.isTakePreviewPreparing = [&ops] { return ops.isTakePreviewPreparing(); };
    takeActions.toggleTakePreview = [this, &ops](const std::string& group, const std::string& pass) {
        runGuarded([&] { ops.toggleTakePreview(group, pass); });
    };
    takeActions.stopTakePreview = [this, &ops] {
        runGuarded([&] {
            ops.stopTakePreview(true);
            refresh();
        });
    };
    // Positions from the timeline are never negative; whole takes pass 0, 0.
    takeActions.useRecordingTake = [this, &ops](const std::string& group, const std::string& pass, std::int64_t start,
                                                std::int64_t end, bool wholeTake) {
        runGuarded([&] {
            ops.useRecordingTake(group, pass, static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0)),
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0)), wholeTake);
        });
    };
    takeActions.showRecordingTakeEditor = [this](const std::string& group) {
        runGuarded([&] { openRecordingTakeEditor(group); });
    };
    joins.watchTakeActions = [&ops] { ops.watchTakeOperations(); };
}

void Workspace::applyRecordingComp(const RecordingComp& comp)
{
    takeOperations->applyRecordingComp(comp);
}

} // namespace velmora::desktop
