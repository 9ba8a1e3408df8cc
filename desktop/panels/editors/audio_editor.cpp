/*
 * Shows the selected audio clip as text fields, buttons and a waveform in a scrolling panel. sync
 * copies the clip from the shell's current song into the controls and remembers what it wrote. A
 * later sync replaces a field's text only when the clip, the document session or the value behind
 * it has changed, so half-typed input survives a refresh. hasDraft tells whether such input exists
 * by comparing the texts with the clip, and the waveform reads the same selected clip each time it
 * paints.
 */
#include "desktop/panels/editors/audio_editor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/panels/panel_drawing.h"
#include "desktop/panels/panel_fields.h"
#include "desktop/shell/rules/control_editing.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");

// Setting the top byte makes the colour fully opaque: 0x112233 becomes 0xff112233. The editor
// declares itself opaque and fills its background with such a colour, so it must not let anything
// shine through.
juce::Colour paletteColour(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

juce::String channelText(int channels)
{
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    return juce::String(channels) + " channels";
}

juce::String sourceLine(const AudioAsset& asset)
{
    return juce::String(asset.name) + " | " + channelText(asset.channels) + " | " + juce::String(asset.sampleRate)
        + " Hz";
}

// A clip without an asset gives 0, which callers take to mean that frames cannot be converted to
// seconds.
int sampleRateOf(const AudioClip& clip)
{
    return clip.asset != nullptr ? clip.asset->sampleRate : 0;
}

} // namespace

// The controls are named and filled first, then placed in the scrolled content, and only then are
// the commands connected and the first sync run, so sync finds each control ready.
AudioEditor::AudioEditor(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Audio");
    setOpaque(true);
    normalizeButton.setTooltip("Normalize the selected audio clip; Undo restores the previous audio");
    splitButton.setTooltip("Split the selected clip at the playhead");
    analyzeButton.setTooltip("Analyze the selected audio and suggest its original tempo");
    followButton.setTooltip("Stretch this clip to follow the song tempo using the entered source BPM");
    cleanupButton.setTooltip(
        "Review hum, isolated clicks or a noise-only profile. Preview privately; Apply retains the original.");
    pitchButton.setTooltip(
        "Review monophonic notes, then correct audio or create a MIDI track. Chords are not supported.");
    grooveButton.setTooltip(
        "Apply a saved timing groove to confirmed beat markers. Prepare privately, then apply with one Undo.");
    beatMarkersButton.setTooltip("Review source transients and confirm beat positions before audio groove editing.");
    // Item ids count from 1, so "Revert processing" is 5. sync tests for that id to disable the
    // amount field, so a reordered list needs the same change there.
    precisionKindChooser.addItemList(
        {"Slip source (ms)", "Gain (dB)", "Repeat (copies)", "Stretch to (beats)", "Revert processing"}, 1);
    clipChooser.setTooltip("Select an audio clip on the selected track");
    amountField.setText("0", false);
    amountField.setName("Precision edit amount");
    sourceBpmField.setName("Original source tempo in BPM");
    sourceBpmField.setTooltip("Original source tempo in BPM. Enter it manually when no reliable tempo is known.");
    setPlaceholder(sourceBpmField, "Source BPM");
    // Both arrays follow the index order of fields, which is also the order formattedValues
    // returns: start, offset, length, fade in, fade out. Changing one of them alone would label a
    // field with another's meaning.
    const char* fieldNames[] = {"Audio clip start bar", "Audio source offset in seconds",
                                "Audio clip length in seconds", "Fade in seconds", "Fade out seconds"};
    const char* captionTexts[] = {"START BAR", "SOURCE OFFSET \xc2\xb7 SECONDS", "LENGTH \xc2\xb7 SECONDS",
                                  "FADE IN \xc2\xb7 SECONDS", "FADE OUT \xc2\xb7 SECONDS"};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].setName(fieldNames[i]);
        captions[i].setText(juce::String::fromUTF8(captionTexts[i]), juce::dontSendNotification);
    }
    moveButton.setTooltip("Move the selected clip to the entered start bar");
    trimButton.setTooltip("Apply the source offset and length without changing the source file");
    duplicateButton.setTooltip("Create a copy immediately after the selected clip");
    fadesButton.setTooltip("Apply the fade-in and fade-out times to the selected clip");

    std::vector<juce::Label*> themed = {&headingLabel, &tempoLabel, &sourcesLabel};
    for (auto& caption : captions)
        themed.push_back(&caption);
    for (juce::Label* label : themed)
        setThemeColour(*label, juce::Label::textColourId, 5);
    // These two labels hold long text on several lines. A minimum scale of 1 stops JUCE from
    // squeezing the letters together, and sync repeats the full text as a tooltip.
    for (juce::Label* label : {&tempoLabel, &sourcesLabel}) {
        label->setFont(juce::Font(12.0f));
        label->setJustificationType(juce::Justification::topLeft);
        label->setMinimumHorizontalScale(1.0f);
    }

    std::vector<juce::Component*> children = {&headingLabel, &sourcesLabel, &tempoLabel, &clipChooser, &importButton};
    for (auto& field : {&fields[0], &fields[1], &fields[2]})
        children.push_back(field);
    for (std::size_t i = 0; i < 3; ++i)
        children.push_back(&captions[i]);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &moveButton,           &trimButton,    &duplicateButton, &removeButton,
             &lockButton,           &fields[3],     &fields[4],       &captions[3],
             &captions[4],          &fadesButton,   &reverseButton,   &normalizeButton,
             &splitButton,          &analyzeButton, &followButton,    &precisionButton,
             &precisionKindChooser, &amountField,   &sourceBpmField,  &waveform,
             &cleanupButton,        &pitchButton,   &grooveButton,    &beatMarkersButton})
        children.push_back(c);
    // The controls become children of content, not of the editor, so that they scroll together. A
    // control left out of the list would never be shown.
    for (juce::Component* c : children)
        content.addAndMakeVisible(c);
    // Passing false leaves content owned by this editor; the viewport must not delete it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    connectCommands();
    // The notification is asynchronous, so it is delivered from the message loop and not in the
    // middle of construction.
    precisionKindChooser.setSelectedId(1, juce::sendNotificationAsync);
    sync();
}

// The viewport is detached from content first, so the order in which the members are destroyed
// does not matter.
AudioEditor::~AudioEditor()
{
    viewport.setViewedComponent(nullptr, false);
}

int AudioEditor::selectedTrackIndex() const
{
    return shell.selection().selectedTrackIndex;
}

// Gives the clip the panel works on, or null without a valid audio track that has clips. The
// pointer leads into the current song, so it should be fetched again rather than kept across
// edits.
const AudioClip* AudioEditor::selectedAudioClip() const
{
    const Song& song = shell.currentSong();
    const int index = selectedTrackIndex();
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return nullptr;
    const Track& track = song.tracks[static_cast<std::size_t>(index)];
    if (track.kind != 1 || track.audioClips.empty())
        return nullptr;
    const std::string& chosen = shell.selection().primaryClipId;
    // With no clip chosen, the first one on the track stands in. A chosen id that is not on this
    // track gives null instead, so the panel does not show a clip the user did not pick.
    if (chosen.empty())
        return &track.audioClips.front();
    for (const AudioClip& clip : track.audioClips)
        if (clip.id == chosen)
            return &clip;
    return nullptr;
}

// The texts serve both as what sync writes and as what hasDraft compares against, so the number of
// decimals must be the same for both; sharing this method ensures that.
std::array<juce::String, 5> AudioEditor::formattedValues(const AudioClip& clip) const
{
    const MeterMap& meters = shell.currentSong().meterMap();
    const std::int32_t bar = meters.barAtTick(clip.startTick);
    const std::int64_t barStart = meters.tickAtBar(bar);
    // The minimum of 1 prevents a division by zero in the next line.
    const std::int64_t barLength = std::max<std::int64_t>(meters.tickAtBar(bar + 1) - barStart, 1);
    // Bars are shown from 1, with the position inside the bar as a fraction. In 4/4 with 3840
    // ticks to a bar, a clip at tick 4800 is in bar index 1, 960 ticks in, and reads 2.2500.
    const double startBar = bar + 1 + static_cast<double>(clip.startTick - barStart) / static_cast<double>(barLength);
    const int rate = sampleRateOf(clip);
    const double offset = rate > 0 ? static_cast<double>(clip.sourceStartFrame) / rate : 0.0;
    // Without a sample rate the offset is left empty, since 0 would look like a real position.
    return {juce::String(startBar, 4), rate > 0 ? juce::String(offset, 6) : juce::String(),
            juce::String(audioClipDurationSeconds(clip), 6), juce::String(clip.fadeIn, 6),
            juce::String(clip.fadeOut, 6)};
}

// Uses the same two decimals as the text sync puts in the source BPM field, with an unknown tempo
// as empty text, so hasDraft sees no difference until the user types.
juce::String AudioEditor::lastTempoText() const
{
    return lastSourceTempo > 0.0 ? juce::String(lastSourceTempo, 2) : juce::String();
}

// Brings the controls in line with the current song and selection. It notifies no listeners when
// it sets texts and choices, so a refresh is not mistaken for user input.
void AudioEditor::sync()
{
    const Song& song = shell.currentSong();
    const AudioClip* clip = selectedAudioClip();
    const int trackIndex = selectedTrackIndex();
    const std::uint64_t session = shell.documentSessionIdentity();

    clipChooser.clear(juce::dontSendNotification);
    if (trackIndex >= 0 && trackIndex < static_cast<int>(song.tracks.size())) {
        const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
        if (track.kind == 1) {
            // Ids start at 1 because a combo box uses 0 for no selection. They follow the clips'
            // order on the track.
            int id = 1;
            for (const AudioClip& c : track.audioClips) {
                clipChooser.addItem(juce::String(c.name) + dot + juce::String(audioClipDurationSeconds(c), 2) + " s",
                                    id);
                // Comparing addresses works because selectedAudioClip returned a pointer into this
                // same list.
                if (clip != nullptr && &c == clip)
                    clipChooser.setSelectedId(id, juce::dontSendNotification);
                ++id;
            }
        }
    }

    const bool shown = clip != nullptr;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &clipChooser, &moveButton, &trimButton, &duplicateButton, &removeButton, &lockButton, &fadesButton,
             &reverseButton, &normalizeButton, &splitButton, &analyzeButton, &followButton, &precisionButton,
             &precisionKindChooser, &amountField, &sourceBpmField})
        c->setEnabled(shown);
    for (auto& field : fields)
        field.setEnabled(shown);
    // This has to follow the loop that enables the amount field for any shown clip, since it takes
    // that back for the one operation that needs no amount.
    amountField.setEnabled(shown && precisionKindChooser.getSelectedId() != 5);
    // Without audio there is no rate to read and nothing to process.
    const bool hasAudio = shown && clip->asset != nullptr;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&trimButton, &fadesButton, &normalizeButton,
                                                                      &analyzeButton, &followButton, &precisionButton,
                                                                      &sourceBpmField, &fields[offsetField]})
        c->setEnabled(hasAudio);

    // A different document may hold a clip with the same id, so the session is compared too.
    // sessionKnown is false after nothing was shown, which forces a complete refill.
    const bool sessionChanged = !sessionKnown || session != lastSession;
    if (shown) {
        const int rate = sampleRateOf(*clip);
        const juce::String heading = "AUDIO CLIPS" + dot + juce::String(clip->name)
            + (hasAudio ? dot + juce::String(rate) + " Hz" + dot
                       + (clip->tempoFollow.has_value() ? "Follows tempo" : "Fixed duration")
                        : juce::String());
        headingLabel.setText(heading, juce::dontSendNotification);
        headingLabel.setTooltip(heading);

        juce::StringArray lines;
        // A processed clip names the sources in its first history entry instead of its present
        // audio. Where tempoFollow is set, its own asset is named. Equal lines are merged, so two
        // states from one file still read as a single source.
        if (!clip->processingHistory.empty()) {
            for (const AudioClipState& state : clip->processingHistory.front().states) {
                const AudioAsset* source =
                    state.tempoFollow.has_value() ? state.tempoFollow->asset.get() : state.asset.get();
                if (source != nullptr)
                    lines.addIfNotAlreadyThere(sourceLine(*source));
            }
        }
        // Reached when there is no history or when it names no asset; the clip's own audio is
        // shown instead.
        if (lines.isEmpty()) {
            const AudioAsset* source =
                clip->tempoFollow.has_value() ? clip->tempoFollow->asset.get() : clip->asset.get();
            if (source != nullptr)
                lines.add(sourceLine(*source));
        }
        const juce::String sources =
            (lines.size() > 1 ? "Original sources: " : "Original source: ") + lines.joinIntoString("; ");
        sourcesLabel.setText(sources, juce::dontSendNotification);
        sourcesLabel.setTooltip(sources);
        sourcesLabel.setName(sources);

        // A clip that follows the tempo is tracked by its window in the source audio, so a new
        // stretched frame count alone does not replace the typed BPM.
        const std::uint64_t windowOffset =
            clip->tempoFollow.has_value() ? clip->tempoFollow->sourceStartFrame : clip->sourceStartFrame;
        const std::uint64_t windowLength =
            clip->tempoFollow.has_value() ? clip->tempoFollow->sourceFrameCount : clip->frameCount;
        const std::string assetId = clip->asset != nullptr ? clip->asset->id : std::string();
        const double tempo = hasAudio ? shell.audioClipSourceTempo(*clip) : 0.0;
        // The comparison must come before the last values are updated below. The small tolerance
        // keeps rounding noise in the tempo from wiping out a typed value.
        if (sessionChanged || clip->id != lastClipId || assetId != lastAssetId || windowOffset != lastSourceOffset
            || windowLength != lastSourceLength || std::abs(tempo - lastSourceTempo) > 0.000001)
            sourceBpmField.setText(tempo > 0.0 ? juce::String(tempo, 2) : juce::String(), false);
        lastAssetId = assetId;
        lastSourceTempo = tempo;
        lastSourceOffset = windowOffset;
        lastSourceLength = windowLength;

        const juce::String tempoText(shell.audioClipTempoText(*clip));
        tempoLabel.setText(tempoText, juce::dontSendNotification);
        tempoLabel.setTooltip(tempoText);

        const auto values = formattedValues(*clip);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The new value is compared with the one last written, not with the text in the field.
            // If the user has typed a length and only the start bar changes in the song, the start
            // is replaced and the typed length stays.
            if (sessionChanged || clip->id != lastClipId || values[i] != lastFieldTexts[i])
                fields[i].setText(values[i], false);
            lastFieldTexts[i] = values[i];
        }
        lockButton.setButtonText(clip->locked ? "Unlock clip" : "Lock clip");
        // The clip id is stored only now because the BPM test and the field loop above still need
        // the former one.
        lastClipId = clip->id;
        lastSession = session;
        sessionKnown = true;
    } else {
        const juce::String heading = "Select an audio track and clip in the arrangement.";
        headingLabel.setText(heading, juce::dontSendNotification);
        headingLabel.setTooltip(heading);
        sourcesLabel.setText({}, juce::dontSendNotification);
        sourcesLabel.setTooltip({});
        sourcesLabel.setName({});
        tempoLabel.setText({}, juce::dontSendNotification);
        tempoLabel.setTooltip({});
        sourceBpmField.setText({}, false);
        lastClipId.clear();
        lastAssetId.clear();
        // Forgetting the session makes the next shown clip fill all its fields, even if it is the
        // same clip as before.
        sessionKnown = false;
        lastSession = 0;
        lastSourceTempo = 0.0;
        lastSourceOffset = lastSourceLength = 0;
    }
    waveform.repaint();
    repaint();
}

// Tells whether the panel holds input that has not been applied. Until sync has loaded the
// selected clip, the texts belong to another one, so they do not count as a draft.
bool AudioEditor::hasDraft() const
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr || clip->id != lastClipId)
        return false;
    // A control being edited counts even while its text still equals the stored value. The cast is
    // needed because this method is const and the helper is given a mutable component.
    if (isControlBeingEdited(const_cast<AudioEditor&>(*this)))
        return true;
    const auto values = formattedValues(*clip);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].getText() != values[i])
            return true;
    return sourceBpmField.getText() != lastTempoText();
}

void AudioEditor::paint(juce::Graphics& g)
{
    g.fillAll(paletteColour(0));
}

// Positions run from top to bottom, each group starting from where the one above ended, because
// rows can differ with the panel width. Changing a height means adjusting the offsets after it.
void AudioEditor::resized()
{
    viewport.setBounds(getLocalBounds());
    // The scroll bar's width is set aside beforehand, and the lower limit keeps the column widths
    // positive in a very narrow panel.
    const int w = std::max(160, getWidth() - viewport.getScrollBarThickness());
    const int a = w - 28;
    headingLabel.setBounds(14, 10, a, 25);
    sourcesLabel.setBounds(14, 38, a, 38);
    tempoLabel.setBounds(14, 80, a, 36);
    int y = layoutControlRow({{&clipChooser, std::min(a, 380)}, {&importButton, 205}}, 14, 122, a, 28);
    const int c =
        layoutControlRow({{&cleanupButton, 110}, {&pitchButton, 125}, {&beatMarkersButton, 130}, {&grooveButton, 100}},
                         14, y + 8, a, 28);
    // The first three fields take three, two or one columns. With a usable width of 664 there are
    // three columns of 221, starting at x 14, 235 and 456.
    const int d = a >= 620 ? 3 : (a < 380 ? 1 : 2);
    const int k = a / d;
    for (int i = 0; i < 3; ++i) {
        const int x = k * (i % d) + 14;
        const int top = c + 14 + 62 * (i / d);
        captions[static_cast<std::size_t>(i)].setBounds(x, top, k - 8, 21);
        fields[static_cast<std::size_t>(i)].setBounds(x, top + 24, k - 12, 28);
    }
    // (d + 2) / d rounds 3 / d up to the number of rows used: 1, 2 or 3 rows for three, two or one
    // columns.
    int h = c + 14 + 62 * ((d + 2) / d) + 4;
    layoutControlRow(
        {{&moveButton, 108}, {&trimButton, 108}, {&duplicateButton, 125}, {&removeButton, 90}, {&lockButton, 100}}, 14,
        h, a, 28);
    // The fades use two columns at most. A usable width of 664 gives 332 for each, with the
    // fade-out at x 346.
    const int l = a / std::min(d, 2);
    captions[3].setBounds(14, h + 44, l - 8, 21);
    fields[3].setBounds(14, h + 68, l - 12, 28);
    // In a single column the fade-out moves another 62 pixels down to sit below the fade-in;
    // otherwise both share a row.
    h += 44 + (d == 1 ? 62 : 0);
    const int fadeOutX = d == 1 ? 14 : l + 14;
    captions[4].setBounds(fadeOutX, h, l - 8, 21);
    fields[4].setBounds(fadeOutX, h + 24, l - 12, 28);
    fadesButton.setBounds(14, h + 62, 125, 28);
    int u = h + 104;
    u = layoutControlRow({{&reverseButton, 90},
                          {&normalizeButton, 100},
                          {&splitButton, 80},
                          {&analyzeButton, 115},
                          {&sourceBpmField, 76},
                          {&followButton, 115}},
                         14, u, a, 28)
        - 28;
    // The 28 taken off above and the 42 added here place the next row 14 pixels below the position
    // that layoutControlRow returned.
    u += 42;
    u = layoutControlRow({{&precisionKindChooser, 200}, {&amountField, 100}, {&precisionButton, 185}}, 14, u, a, 28)
        - 28;
    waveform.setBounds(14, u + 44, a, 135);
    // The waveform ends at u + 179, so 193 leaves a margin of 14 below it. Content is at least as
    // tall as the editor and fills the view when no scrolling is needed.
    content.setSize(w, std::max(u + 193, getHeight()));
}

// The waveform only displays; mouse events pass through to what lies behind it.
AudioEditor::Waveform::Waveform(AudioEditor& owner_) : owner(owner_)
{
    setInterceptsMouseClicks(false, false);
}

void AudioEditor::Waveform::paint(juce::Graphics& g)
{
    g.setColour(paletteColour(1));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
    const AudioClip* clip = owner.selectedAudioClip();
    const int n = getWidth();
    // The background is already painted, so a missing clip or missing audio leaves an empty panel.
    if (clip == nullptr || clip->asset == nullptr || n < 1)
        return;
    const auto& accents = trackAccentColours();
    const int track = std::max(owner.selectedTrackIndex(), 0);
    g.setColour(juce::Colour(accents[static_cast<std::size_t>(track % 8)]));
    const std::uint64_t f = clip->frameCount;
    if (f == 0)
        return;
    // This is the number of frames one pixel stands for. The minimum of 1 means that a clip with
    // fewer frames than pixels still reads a frame for each line.
    const std::uint64_t s = std::max<std::uint64_t>(1, f / static_cast<std::uint64_t>(n));
    const auto v = static_cast<float>(getHeight());
    for (int x = 0; x < n; x += 2) {
        // With 100,000 frames across 400 pixels, x = 200 maps to frame 50,000 and reads up to 250
        // frames.
        const auto p = static_cast<std::uint64_t>(std::floor(static_cast<double>(x) / n * static_cast<double>(f)));
        // A reversed clip is read from its end, so frame 50,000 of 100,000 becomes 49,999.
        // Limiting p to f - 1 keeps the unsigned subtraction from wrapping around.
        const std::uint64_t start = clip->reversed ? f - std::min(p, f - 1) - 1 : p;
        // The count is cut at the end of the clip, so source audio beyond the trimmed part is not
        // drawn.
        const std::uint64_t count = std::min(f - start, s);
        const float peak = audioAssetPeak(*clip->asset, clip->sourceStartFrame + start, count, 0);
        // Peaks above 1 are limited, so the loudest line runs from 7 to 93 percent of the height
        // and stays inside the panel.
        const float h = std::min(peak, 1.0f) * 0.43f;
        g.drawVerticalLine(x, (0.5f - h) * v, (0.5f + h) * v);
    }
}

} // namespace velmora::desktop
