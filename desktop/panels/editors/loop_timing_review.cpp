// The timing review between the two passes of a Sync preview: nothing of the file,
// the project or the undo history changes; only an accepted review starts the pass
// that builds the loop.

#include <cmath>

#include "desktop/panels/browser/browser.h"
#include "desktop/panels/editors/loop_timing_dialog.h"
#include "desktop/shell/rules/first_field_focus.h"
#include "document/document_session.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

namespace {

// Applies the range check that a typed BPM meets in applyTimingReview, so a detected tempo outside
// the range is neither shown nor proposed as a value.
bool usableBpm(const AudioTimingAnalysis& analysis)
{
    return hasUsableTempo(analysis) && analysis.bpm >= reviewedBpmMinimum && analysis.bpm <= reviewedBpmMaximum;
}

juce::String assessmentOf(const AudioTimingAnalysis& analysis)
{
    juce::String text;
    if (analysis.status == AudioTimingStatus::Detected)
        text = "Detected tempo - review before auditioning";
    else if (analysis.status == AudioTimingStatus::Ambiguous)
        text = "Ambiguous tempo - confirm BPM or musical length";
    else
        text = "Tempo unknown - enter BPM or musical length";
    if (usableBpm(analysis))
        text << "\nSuggested source: " << juce::String(analysis.bpm, 3) << " BPM";
    return text;
}

// Converts both operands before dividing, so fractions of a second survive: 66,150 frames at
// 44,100 Hz give 1.5. The sample rate must not be zero.
double durationOf(const AudioAsset& asset)
{
    return static_cast<double>(audioAssetFrameCount(asset)) / static_cast<double>(asset.sampleRate);
}

} // namespace

// Opens the dialog and returns without waiting. The answer arrives later in onTimingReviewResult,
// which receives the same review object that is stored in reviewWork here.
void Browser::showTimingReview(const PendingPreview& request, std::shared_ptr<const AudioAsset> asset,
                               const AudioTimingAnalysis& analysis, double outputSampleRate)
{
    auto review = std::make_shared<PreviewWork>();
    review->request = request;
    review->asset = asset;
    review->analysis = analysis;
    review->outputSampleRate = outputSampleRate;
    // This pointer also serves as the identity of the open review: a result carrying any other
    // pointer is ignored.
    reviewWork = review;
    pollWhilePreviewing();

    const juce::String assessment = assessmentOf(analysis);
    timingLabel.setText(assessment, juce::dontSendNotification);
    timingLabel.setTooltip(assessment);

    const juce::String message = assessment + "\n" + request.file.getFileName() + " | "
        + juce::String(durationOf(*asset), 3) + " seconds\n"
        + "Sync repeats at the project tempo while preserving pitch. The first source sample is the downbeat. "
          "Preview does not change the file, project or Undo history.";
    auto* dialog = new LoopTimingDialog(message, this);
    dialog->addComboBox(LoopTimingDialog::unitBoxName, {"Source BPM (4-1000)", "Quarter-note beats", "4/4 bars"},
                        "Timing unit");
    // Text already typed in the panel wins over the analysis and brings its own unit. Without it
    // the unit is Source BPM and the proposal is the detected tempo, or blank when that tempo is
    // not usable.
    const bool typed = request.timingText.isNotEmpty();
    dialog->getComboBoxComponent(LoopTimingDialog::unitBoxName)
        ->setSelectedId(typed ? request.timingUnit : sourceBpm, juce::dontSendNotification);
    juce::String proposal;
    if (typed)
        proposal = request.timingText;
    else if (usableBpm(analysis))
        proposal = juce::String(analysis.bpm, 6);
    dialog->addTextEditor(LoopTimingDialog::valueEditorName, proposal, LoopTimingDialog::valueEditorName, false);
    dialog->addButton("Preview loop", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    timingDialog = dialog;

    // The browser or the dialog may be gone by the time the modal state ends. Without a browser
    // nothing runs; without a dialog the result counts as a cancel.
    juce::Component::SafePointer<Browser> self(this);
    juce::Component::SafePointer<LoopTimingDialog> shown(dialog);
    focusFieldsFirst(*dialog);
    // The last argument makes JUCE delete the dialog once it is dismissed. That happens after the
    // callback, so onTimingReviewResult can still read the dialog's fields.
    dialog->enterModalState(true, juce::ModalCallbackFunction::create([self, shown, review](int result) {
                                if (self != nullptr)
                                    self->onTimingReviewResult(shown != nullptr ? result : 0, review);
                            }),
                            true);
}

void Browser::onTimingReviewResult(int result, const std::shared_ptr<PreviewWork>& review)
{
    // A dialog closed by stopPreview finds its review gone and does nothing.
    if (reviewWork != review)
        return;
    auto* dialog = timingDialog.getComponent();
    // Both members are cleared before the answer is handled, so the review is finished even if a
    // later step throws. The local pointer keeps the dialog reachable for reading its fields.
    reviewWork.reset();
    timingDialog = nullptr;
    if (result == 1 && dialog != nullptr) {
        // The project can change while the dialog is open. The answer counts only if the panel is
        // visible, editing is allowed, the request's context is current and its key still matches
        // the browser's.
        if (shell.isPanelVisible(0) && shell.canEdit() && shell.previewSession().isCurrent(review->request.context)
            && review->request.key == previewKey) {
            const int unit = dialog->getComboBoxComponent(LoopTimingDialog::unitBoxName)->getSelectedId();
            const juce::String text = dialog->getTextEditorContents(LoopTimingDialog::valueEditorName).trim();
            review->request.timingUnit = unit;
            review->request.timingText = text;
            shell.runGuarded([this, review] { applyTimingReview(review); });
        } else {
            stopPreview(false);
            timingLabel.setText("Project changed; select the loop again", juce::dontSendNotification);
        }
        return;
    }
    stopPreview(false);
    timingLabel.setText("Timing review cancelled", juce::dontSendNotification);
}

// Works on a copy of the request and checks the typed value, then the output, before it starts the
// second pass. Each refusal stops the preview and throws the sentence for the user.
void Browser::applyTimingReview(const std::shared_ptr<PreviewWork>& review)
{
    PendingPreview request = review->request;
    request.timingValue = readTimingValue(request.timingText);
    const double v = request.timingValue;
    const int unit = request.timingUnit;
    const double beats = timingBeats(unit, v, durationOf(*review->asset));
    // Zero, negative and NaN values fail the first test. The BPM range binds only the Source BPM
    // unit, so 3 is refused as a tempo but passes that test as a number of beats. The limit on
    // beats holds for all three units.
    const bool accepted = v > 0.0 && std::isfinite(v) && unit >= sourceBpm && unit <= fourFourBars
        && (unit != sourceBpm || (v >= reviewedBpmMinimum && v <= reviewedBpmMaximum)) && std::isfinite(beats)
        && beats <= reviewedBeatsMaximum;
    if (!accepted) {
        stopPreview(false);
        timingLabel.setText("Review the loop timing", juce::dontSendNotification);
        throw std::runtime_error("Source BPM must be 4-1000. Musical length must be positive and no more than "
                                 "120,000 quarter-note beats.");
    }
    // The review belongs to the output rate it was opened with, so an unloaded engine or a
    // different rate ends it.
    const ArrangementEngine& engine = shell.previewOutputEngine();
    if (!engine.isLoaded() || engine.sampleRate() != review->outputSampleRate) {
        stopPreview(false);
        throw std::runtime_error("The output changed. Select the loop again.");
    }
    request.reviewed = true;
    // Copies the accepted unit and text back to the panel without notifications, so writing them
    // does not count as a new edit.
    timingUnitBox.setSelectedId(unit, juce::dontSendNotification);
    timingValueEditor.setText(request.timingText, false);
    timingLabel.setText("Preparing reviewed Sync preview...", juce::dontSendNotification);
    try {
        beginFilePreview(request, review->asset);
    } catch (...) {
        // Cleans up the panel and then rethrows, so the caller still learns why the loop could not
        // be prepared.
        stopPreview(false);
        timingLabel.setText("Loop could not be prepared", juce::dontSendNotification);
        throw;
    }
}

} // namespace velmora::desktop
