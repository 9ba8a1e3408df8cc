// Files come in through one asynchronous chooser at a time, or dropped on the window:
// one project is opened, audio and MIDI files are imported at one snapped tick.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/shell/rules/chooser_start.h"
#include "desktop/shell/rules/save_chooser_return.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

constexpr int maxDroppedFiles = 64;
// The end of the longest arrangement: 120,000 quarter notes.
constexpr std::int64_t lastDropTick = 115'200'000;

bool supportedDrop(const juce::String& path)
{
    // Judges by the extension alone, ignoring case; the file is not opened, so a damaged or
    // misnamed one still passes here.
    return juce::File(path).hasFileExtension("vlmp;vlm;mid;midi;wav;wave;aif;aiff;flac;ogg;mp3;m4a;wma");
}

bool isProject(const juce::String& path)
{
    return juce::File(path).hasFileExtension("vlmp;vlm");
}

// Nearest multiple of the snap length, ties away from zero, never before the start.
std::int64_t snapped(double ticks, std::int64_t snap)
{
    // `snap` must be above zero. With a snap of 960, tick 1430 gives 1.49 and lands on 960, tick
    // 1440 gives 1.5 and lands on 1920, and a negative tick ends at 0.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(ticks / static_cast<double>(snap))) * snap);
}

} // namespace

// Shows one chooser and returns before the answer; `callback` runs later, and not at all after a
// cancel or a change of project. `refusal` is used only when opening.
void Workspace::chooseFile(const juce::String& title, const juce::String& patterns, int flags,
                           std::function<void(juce::File)> callback, const juce::File& initial,
                           std::function<juce::String(const juce::File&)> refusal)
{
    if (jobs.isBusy() || fileChooserOpen)
        return;
    fileChooserOpen = true;
    // Counts only requests that got past the check above: save() compares it before and after the
    // call to learn whether its chooser was opened.
    ++chooserCount;
    juce::Component::SafePointer<Workspace> self(this);
    auto result = [self, callback = std::move(callback), identity = documentSession.identity()](juce::File file) {
        if (self == nullptr)
            return;
        // Cleared first, so that a cancel or an early return still lets the next chooser open, and
        // so can the callback itself.
        self->fileChooserOpen = false;
        if (file == juce::File())
            return; // cancelled
        if (self->documentSession.identity() != identity) {
            self->showStatus("The active project changed. Choose the file again for this project.");
            return;
        }
        self->runGuarded([&] { callback(file); });
    };
    if (isolated && syntheticFileChoice.has_value()) {
        const auto file = *syntheticFileChoice;
        syntheticFileChoice.reset();
        // Queued rather than called directly, so the answer arrives after this method has
        // returned, as a real chooser's does; save() records its pending continuation only then.
        if (!juce::MessageManager::callAsync([result, file] { result(file); })) {
            fileChooserOpen = false;
            throw std::runtime_error("Could not queue the synthetic file choice.");
        }
        return;
    }
    // A save's chooser opens on the folder and proposes the name in its own field: given
    // a package, the chooser would open inside it.
    const bool saving = (flags & juce::FileBrowserComponent::saveMode) != 0;
    const auto start = chooserStart(initial);
    const auto startFile =
        saving || start.fileName.isEmpty() ? start.folder : start.folder.getChildFile(start.fileName);
    // Held as a member because the chooser must outlive this call while its dialog is open.
    fileChooser = std::make_unique<juce::FileChooser>(title, startFile, patterns, true, false, nullptr);
    fileChooser->launchAsync(flags, [result](const juce::FileChooser& chooser) { result(chooser.getResult()); });
    // Return in the field saves, or opens, a typed path; Escape there cancels.
    if (auto* dialog = juce::Component::getCurrentlyModalComponent()) {
        // Kept so that closeChooserForQuit can end the dialog when the program is to close.
        chooserDialog = dialog;
        if (saving)
            prepareSaveField(*dialog, start.fileName);
        else
            prepareOpenField(*dialog,
                             {[self](const juce::String& sentence) {
                                  if (self != nullptr)
                                      self->error(std::runtime_error(sentence.toStdString()));
                              },
                              std::move(refusal)});
    }
}

bool Workspace::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (files.isEmpty() || files.size() > maxDroppedFiles)
        return false;
    // One unsupported file refuses the whole drag, so nothing is imported in part.
    return std::all_of(files.begin(), files.end(), supportedDrop);
}

void Workspace::filesDropped(const juce::StringArray& files, int x, int y)
{
    if (files.isEmpty() || !canEdit())
        return;
    // The same limits as for the drag, checked again here to tell the user why nothing was
    // imported.
    if (files.size() > maxDroppedFiles || !std::all_of(files.begin(), files.end(), supportedDrop)) {
        showStatus("Drop up to 64 supported audio or MIDI files, or one Velmora project.");
        return;
    }
    // A project replaces the open song while audio and MIDI are added to it, so a project is
    // accepted only when it is dropped alone.
    if (std::any_of(files.begin(), files.end(), isProject)) {
        if (files.size() == 1)
            openProjectFile(juce::File(files[0]), false);
        else
            showStatus("Open one project at a time. Drop audio and MIDI together to import multiple files.");
        return;
    }
    // At least 1, because snapped() divides by it.
    const std::int64_t snap = std::max<std::int64_t>(1, toolState.snapTicks);
    const double seconds = patternPlayback ? patternPlaybackPosition : engine.positionSeconds();
    // The playback position is the fallback for a drop outside the visible timeline.
    std::int64_t tick = snapped(static_cast<double>(documentSession.document().tickAtSeconds(seconds)), snap);
    const auto viewport = timelineViewport.getBounds();
    if (timelineViewport.isVisible() && viewport.contains(x, y)) {
        // Distance from the start of the song in pixels: with the view scrolled by 500 and its
        // left edge at 200, a drop at x 260 is at 560.
        const float offset = static_cast<float>(timelineViewport.getViewPositionX() + x - viewport.getX());
        const float ticks = offset / static_cast<float>(timeline->pixelsPerTick());
        tick = snapped(static_cast<double>(ticks), snap);
    }
    // The cap comes after snapping, so rounding up cannot carry the import past the last tick.
    importFiles(files, std::min(tick, lastDropTick));
}

} // namespace velmora::desktop
