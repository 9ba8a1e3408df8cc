/*
 * Drives the Browser and the workspace by hand for the check's phases and writes the WAV files
 * they audition. Waiting is done by pumping: messages are dispatched for a moment, the Browser is
 * ticked, and the condition is tested again until a time limit turns it into a failure. The review
 * helpers build on this, selecting a file, opening its timing dialog and ending it with a result,
 * then pumping until the dialog and its work are gone. Everything works on the one Fixture passed
 * in, and failures are thrown as std::runtime_error with a single sentence.
 */
#include "selfchecks/panels/loop_preview_check_support.h"

#include <cmath>
#include <stdexcept>

#include <juce_audio_formats/juce_audio_formats.h>

#include "desktop/panels/editors/loop_timing_dialog.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks::loop_preview_check {

namespace {

constexpr double twoPi = 6.283185307179586;

void fail(const std::string& sentence)
{
    throw std::runtime_error(sentence);
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Writes the buffer as 24-bit PCM WAV; the stream is positioned at 0 and truncated.
void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, const std::string& cannotOpen,
              const std::string& cannotMakeWriter, const std::string& cannotWrite)
{
    // FileOutputStream opens an existing file at its end, so without the rewind and the truncation
    // a new WAV would be added after the old bytes.
    auto stream = std::make_unique<juce::FileOutputStream>(file, 32768);
    if (stream->failedToOpen() || !stream->setPosition(0) || stream->truncate().failed())
        fail(cannotOpen);
    juce::WavAudioFormat wav;
    // The stream is lent as a raw pointer at first. If no writer can be made, the unique_ptr still
    // owns the stream and frees it; ownership is given up only after the null check.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(audio.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        fail(cannotMakeWriter);
    stream.release(); // the writer owns it now
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        fail(cannotWrite);
    writer.reset(); // finishes the header
}

bool isLoopTimingDialog(juce::Component* component)
{
    return dynamic_cast<desktop::LoopTimingDialog*>(component) != nullptr;
}

// Whether any modal component still shown is a timing review.
bool modalReviewShown()
{
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (isLoopTimingDialog(modal->getModalComponent(i)))
            return true;
    return false;
}

} // namespace

void browserTick(Fixture& f)
{
    f.workspace.runGuarded([&] { f.browser.previewTick(); });
}

void workspaceTick(Fixture& f)
{
    f.workspace.runGuarded([&] { f.workspace.startPendingAudition(); });
    f.workspace.runGuarded([&] { f.workspace.pollRenderJob(); });
}

// Results posted by workers and dialogs arrive through the message loop, so messages are
// dispatched for 5 ms before the Browser looks for them. The workspace's own ticks are not
// included; callers that need them use workspaceTick.
void pump(Fixture& f)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    browserTick(f);
}

// The condition is tested before the clock, so one that already holds returns without pumping, and
// one that comes true during the last pump still counts.
void pumpUntil(Fixture& f, const std::function<bool()>& done, const std::string& sentence)
{
    const double start = now();
    while (!done()) {
        if (now() - start > waitLimitMs)
            fail(sentence);
        pump(f);
    }
}

// Waits for both the queued request and the running worker, since either one means preparation is
// under way. An open review does not hold it up, so it can return with the dialog waiting for an
// answer.
void waitForFilesAudition(Fixture& f)
{
    const double start = now();
    while (f.browser.pendingPreview.has_value() || f.browser.previewWork != nullptr) {
        if (now() - start > waitLimitMs)
            fail("Files audition worker did not finish.");
        pump(f);
    }
}

// Rendering also moves the engine forward, and some callers use it only for that and ignore the
// result. The peak is taken from the left channel alone.
float outputPeak(Fixture& f, int blocks)
{
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block) {
        f.engine().processDeterministic(f.left.data(), f.right.data(), blockFrames);
        for (float sample : f.left)
            peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

// Returns the dialog only when it exists, still has its held work and is modal. Passing false
// counts it as modal even if another modal component lies on top.
desktop::LoopTimingDialog* openReviewDialog(Fixture& f)
{
    auto* dialog = f.browser.timingDialog.getComponent();
    return dialog != nullptr && f.browser.reviewWork != nullptr && dialog->isCurrentlyModal(false) ? dialog : nullptr;
}

// Stricter than openReviewDialog returning null: a half-closed review, such as one whose work is
// gone while its dialog is still on the modal stack, counts as neither open nor closed.
bool reviewClosed(Fixture& f)
{
    return f.browser.reviewWork == nullptr && f.browser.timingDialog == nullptr && !modalReviewShown();
}

// Calls the handler directly, without mouse events and without looking at whether the button is
// enabled.
void click(juce::Button& button)
{
    if (button.onClick)
        button.onClick();
}

void clickFiles(Fixture& f)
{
    for (auto* child : f.browser.resultsList.getParentComponent()->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == "Files") {
            click(*button);
            return;
        }
    fail("Files view did not expose Original/Sync controls for the source file.");
}

// Finds the file only if the current search lists it, because the row is its position in
// fileResults.
void selectFileRow(Fixture& f, const juce::File& file)
{
    for (int row = 0; row < f.browser.fileResults.size(); ++row)
        if (f.browser.fileResults[row] == file) {
            f.browser.resultsList.selectRow(row);
            return;
        }
    fail("Timing control did not hold its unconfirmed source.");
}

void openTimingReview(Fixture& f, const juce::File& file)
{
    selectFileRow(f, file);
    click(f.browser.timingButton);
    waitForFilesAudition(f);
    if (openReviewDialog(f) == nullptr || f.browser.loopPreview != nullptr)
        fail("Timing control did not hold its unconfirmed source.");
}

// Waits first, because the caller may only just have clicked Sync, and fails if any audio was
// prepared before the answer. After the dialog closes it waits again, since an accepted value
// starts the preparation of the loop.
void confirmTimingReview(Fixture& f, int unit, const juce::String& text)
{
    waitForFilesAudition(f);
    auto* dialog = openReviewDialog(f);
    if (dialog == nullptr || f.browser.loopPreview != nullptr || f.browser.previewEngine != nullptr)
        fail("Sync audition bypassed explicit timing review.");
    // The unit is set without a notification, so no change handler runs between choosing it and
    // entering the value.
    dialog->getComboBoxComponent(desktop::LoopTimingDialog::unitBoxName)
        ->setSelectedId(unit, juce::dontSendNotification);
    dialog->getTextEditor(desktop::LoopTimingDialog::valueEditorName)->setText(text, false);
    dialog->exitModalState(1);
    pumpUntil(
        f, [&] { return reviewClosed(f); }, "Timing confirmation did not leave the review dialog.");
    waitForFilesAudition(f);
}

// With no review open this sends nothing and just waits for the closed state.
void cancelTimingReview(Fixture& f, const std::string& sentence)
{
    if (auto* dialog = openReviewDialog(f))
        dialog->exitModalState(0);
    pumpUntil(
        f, [&] { return reviewClosed(f); }, sentence);
}

void writeTimingReviewImage(const juce::String& folder, juce::Component& component, const juce::String& fileName)
{
    if (folder.isEmpty())
        return;
    const juce::File directory(folder);
    if (!directory.createDirectory())
        fail("Cannot create Timing review image folder.");
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    if (!writePngReplacing(directory.getChildFile(fileName), [&] { return image; }))
        fail("Cannot write actual Timing review screenshot.");
}

// One second of a 440 Hz sine at 8000 Hz. That is 440 whole cycles, so the end meets the start
// without a jump; the right channel has half the level of the left.
void writeSourceLoop(const juce::File& file, bool silent)
{
    constexpr int frames = 8000;
    juce::AudioBuffer<float> audio(2, frames);
    for (int n = 0; n < frames; ++n) {
        const float left = silent ? 0.0f : static_cast<float>(0.25 * std::sin(twoPi * 440.0 * n / 8000.0));
        audio.setSample(0, n, left);
        audio.setSample(1, n, left * 0.5f);
    }
    writeWav(file, audio, 8000.0, "Cannot write audition fixture.", "Cannot create audition WAV writer.",
             "Cannot write audition WAV PCM.");
}

void writeDetectedLoop(const juce::File& file, bool silent)
{
    constexpr int frames = 160000;
    constexpr double rate = 16000.0;
    juce::AudioBuffer<float> audio(2, frames);
    for (int n = 0; n < frames; ++n) {
        const double t = n / rate;
        // Time since the latest click, with clicks at 0.25 s, 0.75 s and so on. At t = 0 this
        // gives 0.25, which is past the 0.045 s window, so the file opens in silence; its 10
        // seconds hold 20 clicks.
        const double p = std::fmod(t + 0.25, 0.5);
        const double envelope = p < 0.045 && !silent ? std::exp(-90.0 * p) : 0.0;
        const double left = 0.7 * envelope * std::sin(twoPi * 700.0 * t);
        audio.setSample(0, n, static_cast<float>(left));
        audio.setSample(1, n, static_cast<float>(0.6 * left));
    }
    writeWav(file, audio, rate, "Cannot write detected-timing source.", "Cannot finish detected-timing source.",
             "Cannot finish detected-timing source.");
}

juce::MemoryBlock readBytes(const juce::File& file, const std::string& sentence)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        fail(sentence);
    return bytes;
}

} // namespace velmora::selfchecks::loop_preview_check
