/*
 * Provides the lookups, number parsing, preview songs and table cells that the workflow editors
 * share. Typed seconds pass through parseDecimalNumber and then become source frames. A clip
 * preview picks an excerpt of at most 30 seconds, has makeSourcePreviewSong build a one-track song
 * around it, and then copies the clip's gain and fades onto the result. Bad input is reported by
 * throwing std::invalid_argument with a message. For table cells, placeTableCellLabel must run
 * before showTableCellText, which depends on the flag it sets.
 */
#include "desktop/workflow/workflow_helpers.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "document/audio_clips/audio_clip_edits.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

int requireTrackIndex(const Song& song, const std::string& trackId)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == trackId)
            return static_cast<int>(i);
    throw std::invalid_argument("The source track no longer exists.");
}

// The returned reference points into `song`, so it is valid only while that song lives and its
// track and clip lists are unchanged.
const AudioClip& findSourceAudioClip(const Song& song, const std::string& trackId, const std::string& clipId)
{
    const Track& track = song.tracks[static_cast<std::size_t>(requireTrackIndex(song, trackId))];
    if (track.kind != 1)
        throw std::invalid_argument("Choose an audio track.");
    for (const auto& clip : track.audioClips)
        if (clip.id == clipId)
            return clip;
    throw std::invalid_argument("The source audio clip no longer exists.");
}

// The classic locale keeps "." as the decimal point whatever the system uses. In the test below,
// fail() has to be read before peek(): reading "2" already reaches the end of the text, and peek()
// on such a stream sets the fail state itself.
double parseDecimalNumber(const juce::String& text)
{
    const std::string trimmed = text.trim().toStdString();
    std::istringstream in(trimmed);
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    // The whole text must be the number: "1,5" or "2s" are refused, not read as 1 or 2.
    if (trimmed.empty() || in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite(value))
        throw std::invalid_argument("Enter a finite number using a decimal point.");
    return value;
}

std::uint64_t secondsToSourceFrames(const juce::String& text, double sampleRate, std::uint64_t sourceFrames,
                                    bool nonEmpty)
{
    const double seconds = parseDecimalNumber(text);
    const double exact = seconds * sampleRate;
    // Half a frame of slack so that the length a field was filled with (six decimals)
    // still reaches the source's last frame.
    if (seconds < 0.0 || !std::isfinite(exact) || exact > static_cast<double>(sourceFrames) + 0.5)
        throw std::invalid_argument("Choose seconds inside the source recording.");
    // Rounding can land one past the end: with 1000 frames, an exact value of 1000.5 passes the
    // test above and rounds to 1001, which min() brings back to 1000.
    const auto frames = std::min(static_cast<std::uint64_t>(std::llround(exact)), sourceFrames);
    if (nonEmpty && frames == 0)
        throw std::invalid_argument("Choose a nonempty source range.");
    return frames;
}

Song makeSourcePreviewSong(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t startFrame,
                           std::uint64_t frameCount, bool reversed)
{
    // A missing asset counts as 0 frames. The test that follows compares the count with what
    // remains after the start, because adding start and count could overflow.
    const std::uint64_t assetFrames = asset != nullptr ? audioAssetFrameCount(*asset) : 0;
    if (asset == nullptr || frameCount == 0 || startFrame >= assetFrames || frameCount > assetFrames - startFrame
        || asset->sampleRate <= 0)
        throw std::invalid_argument("The preview range is outside its source.");
    Song song;
    song.title = "Audio editor preview";
    song.settings.baseTempo = 120.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 120.0;
    song.tempos = {tempo};
    // The excerpt's length at 120 BPM: two quarter notes of 960 ticks a second.
    const double ticks = std::ceil(static_cast<double>(frameCount) * 2.0 * 960.0 / asset->sampleRate);
    // One second of audio, say 48000 frames at 48000 Hz, gives 1920 ticks. The length is rounded
    // up so the tail isn't cut, and is at least 1.
    song.explicitLengthTicks = std::max<std::int64_t>(1, static_cast<std::int64_t>(ticks));
    // Rounds up to whole bars of 3840 ticks, four quarter notes: 1920 ticks make 1 bar and 3841
    // make 2.
    song.arrangementBars = static_cast<std::int32_t>((song.explicitLengthTicks + 3839) / 3840);
    const int track = addAudioTrack(song, "Dry source preview");
    song.tracks[static_cast<std::size_t>(track)].gain = 1.0f;
    const std::string clipId = addAudioClip(song, track, asset, 0, startFrame, frameCount);
    // addAudioClip returns an identity rather than a clip, so the new clip is looked up again to
    // set its direction.
    for (auto& clip : song.tracks[static_cast<std::size_t>(track)].audioClips)
        if (clip.id == clipId)
            clip.reversed = reversed;
    return song;
}

void commitLabelEdits(juce::Component& root)
{
    // Passing false tells JUCE to keep the typed text instead of discarding it.
    if (auto* label = dynamic_cast<juce::Label*>(&root); label != nullptr && label->isBeingEdited())
        label->hideEditor(false);
    for (auto* child : root.getChildren())
        commitLabelEdits(*child);
}

void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    // The palette value supplies the colour bits, and the mask makes the alpha fully opaque.
    const std::size_t index = selected ? 10 : (row % 2 == 0 ? 0 : 1);
    g.setColour(juce::Colour(0xff000000u | themePaletteColour(index)));
    g.fillRect(0, 0, width, height);
}

Song makeClipPreviewSong(const Song& song, const std::string& trackId, const std::string& clipId)
{
    const AudioClip& clip = findSourceAudioClip(song, trackId, clipId);
    if (clip.asset == nullptr || clip.frameCount == 0)
        throw std::invalid_argument("The preview audio is missing.");
    const auto limit = static_cast<std::uint64_t>(30) * static_cast<std::uint64_t>(clip.asset->sampleRate);
    const std::uint64_t window = std::min(limit, clip.frameCount);
    // A reversed clip is heard from the end of its window. For 40 seconds of audio the preview
    // takes the last 30, so it starts 10 seconds in; a forward clip starts at its own beginning.
    const std::uint64_t start = clip.sourceStartFrame + (clip.reversed ? clip.frameCount - window : 0);
    Song preview = makeSourcePreviewSong(clip.asset, start, window, clip.reversed);
    for (auto& track : preview.tracks)
        for (auto& dry : track.audioClips) {
            const double seconds = static_cast<double>(window) / static_cast<double>(clip.asset->sampleRate);
            dry.gain = clip.gain;
            dry.fadeInCurve = clip.fadeInCurve;
            dry.fadeOutCurve = clip.fadeOutCurve;
            dry.fadeIn = std::min(clip.fadeIn, seconds);
            // A shortened preview stops before the clip's real end, so it gets no fade-out. If the
            // fades overlap, the fade-in gives way: in a 2 second clip, fades of 1.5 and 1 become
            // 1 and 1.
            dry.fadeOut = window == clip.frameCount ? clip.fadeOut : 0.0;
            if (dry.fadeIn + dry.fadeOut > seconds)
                dry.fadeIn = std::max(0.0, seconds - dry.fadeOut);
        }
    return preview;
}

TableCellLabel* placeTableCellLabel(juce::Component* existing, int row, int column,
                                    const std::map<std::pair<int, int>, std::string>& refused,
                                    std::function<void(int, int, const juce::String&)> edit)
{
    auto* label = dynamic_cast<TableCellLabel*>(existing);
    const bool reused = label != nullptr;
    if (!reused) {
        // The table hands over ownership of `existing`, so a component of another type is deleted
        // here. Deleting null is harmless.
        delete existing;
        label = new TableCellLabel();
        // The cell's position is read when the edit happens, so a cell reused for another row
        // reports its new place. A reused cell keeps its first handler, and the `edit` passed for
        // it is ignored.
        label->onTextChange = [label, edit = std::move(edit)] { edit(label->row, label->column, label->getText()); };
    }
    // This must come before row and column are overwritten, since it compares the old position
    // with the new one. Refused text stays only if the cell still shows the same place.
    label->keepsTypedText = reused && label->row == row && label->column == column && refused.count({row, column}) != 0;
    label->row = row;
    label->column = column;
    return label;
}

void showTableCellText(TableCellLabel& label, const juce::String& text, bool editable)
{
    if (!label.keepsTypedText)
        label.setText(text, juce::dontSendNotification);
    // The last argument makes losing focus keep the typed text rather than drop it.
    label.setEditable(editable, editable, false);
}

} // namespace velmora::desktop
