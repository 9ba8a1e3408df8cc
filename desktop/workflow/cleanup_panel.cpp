/*
 * Builds the cleanup form for one clip and turns its controls into options for three jobs:
 * learning a noise profile, preparing a processed excerpt and cleaning the whole clip. Each job
 * gets its work and its completion through the base panel's run, and the completion stores the
 * profile, starts playback or publishes the draft. All ranges typed in seconds are converted to
 * frames relative to sourceWindow, which the constructor must set before anything asks for the
 * sample rate. The learned profile is shared state: learning sets it, editing the noise passage
 * clears it, and processing reads it.
 */
#include "desktop/workflow/cleanup_panel.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "document/audio_clips/audio_clip_cleanup.h"
#include "desktop/workflow/workflow_helpers.h"

namespace velmora::desktop {

namespace {

constexpr int textBoxWidth = 82;
constexpr int textBoxHeight = 24;
// Multiplied by the source's sample rate in previewRange, so the limit in frames follows the
// asset.
constexpr std::uint64_t maxPreviewSeconds = 30;

juce::String sixDecimals(double seconds)
{
    return juce::String(seconds, 6);
}

} // namespace

CleanupPanel::CleanupPanel(std::shared_ptr<const Song> snapshot, std::string trackId_, std::string clipId_,
                           WorkflowEditorCallbacks callbacks)
    : Panel(std::move(snapshot), std::move(callbacks), "Recording cleanup",
            "Reduce narrow mains hum, isolated clicks or steady noise. Compare the dry audio; the complete original "
            "stays available for Revert."),
      trackId(std::move(trackId_)),
      clipId(std::move(clipId_))
{
    const Song& song = *sourceSong();
    // Comes before the controls because sampleRate() reads the asset of this window, and the
    // default lengths below depend on it.
    sourceWindow = audioClipCleanupSource(song, requireTrackIndex(song, trackId), clipId);
    const double clipSeconds = static_cast<double>(sourceWindow.frames) / sampleRate();

    addToggle(humToggle, "Reduce mains hum", "cleanup.hum");
    frequencyBox.addItem("50 Hz", 1);
    frequencyBox.addItem("60 Hz", 2);
    // Selects the item with ID 2, which is 60 Hz; readOptions tests the same IDs.
    frequencyBox.setSelectedId(2, juce::dontSendNotification);
    frequencyBox.setComponentID("cleanup.frequency");
    frequencyBox.setTitle("Mains frequency");
    frequencyBox.setName("Mains frequency");
    frequencyBox.setTooltip("The mains frequency of the hum: 50 Hz or 60 Hz.");
    // The counter rises with each control added, here and in addSlider and addToggle, so the order
    // of these calls is also the keyboard focus order.
    frequencyBox.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(frequencyBox);
    // The last four numbers are minimum, maximum, step and initial value: 1 to 16 harmonics in
    // whole steps, starting at 4.
    addSlider(harmonics, "Hum harmonics", "cleanup.harmonics", 1.0, 16.0, 1.0, 4.0);
    addSlider(bandwidth, "Notch bandwidth (Hz)", "cleanup.bandwidth", 0.25, 10.0, 0.25, 2.0);
    addSlider(humAmount, "Hum reduction (dB)", "cleanup.hum-amount", 0.0, 60.0, 1.0, 36.0);
    addToggle(clicksToggle, "Repair isolated clicks", "cleanup.clicks");
    addSlider(threshold, "Click threshold", "cleanup.threshold", 3.0, 20.0, 0.1, 6.0);
    addSlider(clickWidth, "Maximum click width (ms)", "cleanup.click-width", 0.02, 2.0, 0.01, 0.5);
    addToggle(noiseToggle, "Reduce steady noise", "cleanup.noise");
    addSlider(noiseAmount, "Noise reduction (dB)", "cleanup.noise-amount", 0.0, 30.0, 0.5, 12.0);
    addSlider(sensitivity, "Noise sensitivity", "cleanup.sensitivity", 0.5, 3.0, 0.1, 1.5);
    addCaption(noiseHeading, "Noise profile - source seconds within this clip");
    addCaption(noiseStartCaption, "Start seconds");
    addField(noiseStartField, "Noise profile start seconds", "cleanup.noise-start", "0");
    addCaption(noiseLengthCaption, "Length seconds");
    // The default never exceeds the clip: a clip of 0.2 seconds starts with 0.200000 instead of
    // half a second.
    addField(noiseLengthField, "Noise profile length seconds", "cleanup.noise-length",
             sixDecimals(std::min(0.5, clipSeconds)));
    addToggle(noiseOnlyToggle, "This selection contains noise only, without speech or music", "cleanup.noise-only");
    addButton(learnButton, "Learn noise profile", "cleanup.learn");
    addCaption(previewHeading, "Original / Processed comparison - same source range, at most 30 seconds");
    addCaption(previewStartCaption, "Start seconds");
    addField(previewStartField, "Preview start seconds", "cleanup.preview-start", "0");
    addCaption(previewLengthCaption, "Length seconds");
    // Likewise capped by the clip, with 5 seconds as the usual excerpt.
    addField(previewLengthField, "Preview length seconds", "cleanup.preview-length",
             sixDecimals(std::min(5.0, clipSeconds)));
    addButton(originalButton, "Original", "cleanup.original");
    addButton(processedButton, "Processed", "cleanup.processed");
    addButton(stopButton, "Stop preview", "cleanup.stop");
    addButton(applyButton, "Apply cleanup", "cleanup.apply");

    // Learning is enabled only while this box is ticked, so each click has to update the buttons.
    noiseOnlyToggle.onClick = [this] { refreshActionButtons(); };
    // Any change to the text clears the profile, even one that is typed back to the old value
    // afterwards.
    noiseStartField.onTextChange = [this] { forgetNoiseProfile(); };
    noiseLengthField.onTextChange = [this] { forgetNoiseProfile(); };
    // Learning, playing and processing throw on invalid input, so their clicks go through
    // runGuardedAction; stopping reads no fields and is called directly.
    learnButton.onClick = [this] { runGuardedAction([this] { learnProfile(); }); };
    originalButton.onClick = [this] { runGuardedAction([this] { playOriginal(); }); };
    processedButton.onClick = [this] { runGuardedAction([this] { process(false); }); };
    stopButton.onClick = [this] { stopPreview(); };
    applyButton.onClick = [this] { runGuardedAction([this] { process(true); }); };

    contentHeight = contentHeightValue;
    setSize(780, 620);
    refreshFrameState();
}

CleanupPanel::~CleanupPanel() = default;

// The rate of the source asset, not of the song: every frame count in this panel is in the asset's
// own frames. Requires sourceWindow to hold an asset.
double CleanupPanel::sampleRate() const
{
    return static_cast<double>(sourceWindow.asset->sampleRate);
}

// Adds one caption and slider pair to the content. The caption text also serves as the slider's
// name, title and tooltip, so the control can be identified without seeing the label beside it.
// Bounds are left to layoutEditor.
void CleanupPanel::addSlider(SliderRow& row, const juce::String& caption, const juce::String& id, double minimum,
                             double maximum, double step, double value)
{
    row.caption.setText(caption, juce::dontSendNotification);
    row.caption.setName(caption);
    row.caption.setJustificationType(juce::Justification::centredLeft);
    content.addAndMakeVisible(row.caption);
    row.slider.setSliderStyle(juce::Slider::LinearHorizontal);
    row.slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, textBoxWidth, textBoxHeight);
    // The range has to be in place before the value, because a slider constrains its value to the
    // current range.
    row.slider.setRange(minimum, maximum, step);
    row.slider.setValue(value, juce::dontSendNotification);
    row.slider.setComponentID(id);
    row.slider.setName(caption);
    row.slider.setTitle(caption);
    row.slider.setTooltip(caption);
    row.slider.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(row.slider);
}

void CleanupPanel::addToggle(juce::ToggleButton& toggle, const juce::String& caption, const juce::String& id)
{
    toggle.setButtonText(caption);
    toggle.setName(caption);
    toggle.setTitle(caption);
    toggle.setTooltip(caption);
    toggle.setComponentID(id);
    toggle.setExplicitFocusOrder(++focusOrder);
    content.addAndMakeVisible(toggle);
}

void CleanupPanel::forgetNoiseProfile()
{
    // The profile belongs to the passage it was learned from, and so does the
    // musician's confirmation that the passage holds noise only.
    noiseProfile.reset();
    // Unticking without a notification does not trigger onClick, so the buttons are refreshed
    // explicitly on the next line.
    noiseOnlyToggle.setToggleState(false, juce::dontSendNotification);
    refreshActionButtons();
}

// Collects the controls into one options value and refuses noise reduction that lacks a profile.
// Both the comparison and the final cleanup use it, so they run with the same rules.
AudioCleanupOptions CleanupPanel::readOptions() const
{
    AudioCleanupOptions options;
    options.humEnabled = humToggle.getToggleState();
    // Anything other than the 50 Hz item counts as 60 Hz, including no selection.
    options.humFrequencyHz = frequencyBox.getSelectedId() == 1 ? 50 : 60;
    // The clamp keeps a negative number from turning into a huge unsigned count.
    options.humHarmonics = static_cast<std::uint32_t>(std::max(0, static_cast<int>(harmonics.slider.getValue())));
    options.humNotchWidthHz = bandwidth.slider.getValue();
    options.humReductionDb = humAmount.slider.getValue();
    options.clicksEnabled = clicksToggle.getToggleState();
    options.clickThreshold = threshold.slider.getValue();
    options.maxClickWidthMs = clickWidth.slider.getValue();
    options.noiseEnabled = noiseToggle.getToggleState();
    options.noiseReductionDb = noiseAmount.slider.getValue();
    options.noiseSensitivity = sensitivity.slider.getValue();
    options.validate();
    // A reduction of 0 dB needs no profile. With the toggle on and the initial 12 dB, this throws
    // until a passage has been learned.
    if (options.noiseEnabled && options.noiseReductionDb != 0.0 && noiseProfile == nullptr)
        throw std::invalid_argument("Select a noise-only passage and learn its profile before noise reduction.");
    return options;
}

void CleanupPanel::learnProfile()
{
    // Repeats the condition that enables the button, because this method is public and can be
    // called without a click.
    if (!noiseOnlyToggle.getToggleState())
        throw std::invalid_argument("Confirm that the selected passage contains noise only before learning it.");
    const auto start = secondsToSourceFrames(noiseStartField.getText(), sampleRate(), sourceWindow.frames, false);
    const auto length = secondsToSourceFrames(noiseLengthField.getText(), sampleRate(), sourceWindow.frames, true);
    // Testing start first keeps the unsigned subtraction from wrapping. With 48000 frames, a start
    // of 40000 leaves 8000, so a length of 10000 is refused while 8000 still fits.
    if (start >= sourceWindow.frames || sourceWindow.frames - start < length)
        throw std::invalid_argument("The noise profile range must stay inside this clip's source.");
    // The typed start counts from the beginning of the clip's window, so the window's own offset
    // is added to reach a position in the asset.
    const AudioSourceRange passage{sourceWindow.asset, sourceWindow.start + start, length};
    // The job fills this separate object and the completion hands it to the panel, so noiseProfile
    // is never seen half written.
    auto learned = std::make_shared<AudioNoiseProfile>();
    run(
        "Learning the noise-only passage...",
        [passage, learned](const AudioCleanupCallbacks& callbacks) {
            *learned = learnNoiseProfile(passage, callbacks);
        },
        [this, learned] {
            noiseProfile = learned;
            setStatus("Noise profile learned. Compare Original and Processed before applying.");
        });
}

// Reads the two preview fields and returns a range that lies inside the window. Both playOriginal
// and process use it, which keeps the two sides of the comparison on the same passage.
CleanupPanel::FrameRange CleanupPanel::previewRange() const
{
    const auto start = secondsToSourceFrames(previewStartField.getText(), sampleRate(), sourceWindow.frames, false);
    const auto length = secondsToSourceFrames(previewLengthField.getText(), sampleRate(), sourceWindow.frames, true);
    // At 48000 Hz this is 1440000 frames; a length of exactly 30 seconds is accepted.
    const auto limit = maxPreviewSeconds * static_cast<std::uint64_t>(sourceWindow.asset->sampleRate);
    if (start >= sourceWindow.frames || sourceWindow.frames - start < length || length > limit)
        throw std::invalid_argument("Preview must fit inside the source and be at most 30 seconds.");
    return {start, length};
}

void CleanupPanel::playOriginal()
{
    const FrameRange range = previewRange();
    // The clip's direction is passed on here and in process, so that both excerpts play the same
    // way round.
    const bool reversed = findSourceAudioClip(*sourceSong(), trackId, clipId).reversed;
    startPreview(makeSourcePreviewSong(sourceWindow.asset, sourceWindow.start + range.start, range.length, reversed));
    setStatus("Playing the original dry source excerpt.");
}

void CleanupPanel::process(bool apply)
{
    // Runs before readOptions so that a value still being typed into a label is part of what gets
    // read.
    commitLabelEdits(content);
    const AudioCleanupOptions options = readOptions();
    // The job keeps its own reference, so editing the noise fields meanwhile clears the member
    // without taking the profile away from the work.
    std::shared_ptr<const AudioNoiseProfile> profile = noiseProfile;
    const auto snapshot = sourceSong();
    // The index is looked up in the same snapshot that the draft is copied from, so it is valid
    // for the draft too.
    const int trackIndex = requireTrackIndex(*snapshot, trackId);
    const bool reversed = findSourceAudioClip(*snapshot, trackId, clipId).reversed;
    auto result = std::make_shared<AudioCleanupResult>();
    // Cleanup changes this copy only; the snapshot stays as it was, and the result reaches the
    // project through publishDraft.
    auto draft = std::make_shared<Song>(*snapshot);
    const AudioSourceRange window = sourceWindow;
    if (apply) {
        run(
            "Preparing complete cleanup; original audio retained...",
            [draft, trackIndex, clip = clipId, options, profile, result](const AudioCleanupCallbacks& callbacks) {
                *result = cleanupAudioClip(*draft, trackIndex, clip, options, profile.get(), callbacks);
            },
            [this, draft] { publishDraft(std::move(*draft), "Recording cleanup"); });
        // Returns before the preview fields are read, so an invalid preview range does not block
        // applying to the whole clip.
        return;
    }
    // Throws before the job starts if the range does not fit.
    const FrameRange range = previewRange();
    run(
        "Preparing a dry cleanup comparison...",
        [window, range, options, profile, result](const AudioCleanupCallbacks& callbacks) {
            *result = prepareCleanupPreview(window, options, range.start, range.length, profile.get(), callbacks);
        },
        [this, result, reversed] {
            // The start and length come from the result and refer to its asset, so the window's
            // offset is not added as it is in playOriginal.
            startPreview(makeSourcePreviewSong(result->asset, result->start, result->frames, reversed));
            setStatus("Playing processed dry source. Clip timing, gain and fades apply after commit.");
        });
}

// Learning, processing and applying need an idle panel whose snapshot is not stale; learning also
// needs the noise-only confirmation. Original and Stop are not changed here.
void CleanupPanel::refreshActionButtons()
{
    const bool free = !isRunning() && !isStale();
    learnButton.setEnabled(free && noiseOnlyToggle.getToggleState());
    processedButton.setEnabled(free);
    applyButton.setEnabled(free);
}

// Places every control at a fixed height, and only widths follow the panel. Inserting a row means
// moving everything below it and raising contentHeightValue.
void CleanupPanel::layoutEditor(int width)
{
    const int w = width;
    // The slider ends 10 pixels before the right edge: at a width of 760 it starts at 215 and is
    // 535 wide, ending at 750.
    const auto sliderRow = [w](SliderRow& row, int y) {
        row.caption.setBounds(8, y, 205, 27);
        row.slider.setBounds(215, y, w - 225, 27);
    };
    humToggle.setBounds(8, 4, 210, 28);
    frequencyBox.setBounds(230, 4, 125, 28);
    sliderRow(harmonics, 40);
    sliderRow(bandwidth, 74);
    sliderRow(humAmount, 108);
    clicksToggle.setBounds(8, 148, w - 16, 28);
    sliderRow(threshold, 182);
    sliderRow(clickWidth, 216);
    noiseToggle.setBounds(8, 256, w - 16, 28);
    sliderRow(noiseAmount, 290);
    sliderRow(sensitivity, 324);
    noiseHeading.setBounds(8, 364, w - 16, 28);
    noiseStartCaption.setBounds(8, 397, 110, 28);
    noiseStartField.setBounds(122, 397, 120, 28);
    noiseLengthCaption.setBounds(260, 397, 110, 28);
    noiseLengthField.setBounds(374, 397, 120, 28);
    noiseOnlyToggle.setBounds(8, 432, w - 16, 28);
    learnButton.setBounds(8, 467, 190, 28);
    previewHeading.setBounds(8, 507, w - 16, 28);
    previewStartCaption.setBounds(8, 540, 110, 28);
    previewStartField.setBounds(122, 540, 120, 28);
    previewLengthCaption.setBounds(260, 540, 110, 28);
    previewLengthField.setBounds(374, 540, 120, 28);
    originalButton.setBounds(8, 580, 110, 30);
    processedButton.setBounds(126, 580, 110, 30);
    stopButton.setBounds(244, 580, 125, 30);
    // Aligned to the right with a margin of 8 pixels. Its lower edge, 624 + 32 = 656, is the
    // lowest in the form and leaves 14 pixels of the content height of 670.
    applyButton.setBounds(w - 165, 624, 157, 32);
    contentHeight = contentHeightValue;
}

} // namespace velmora::desktop
