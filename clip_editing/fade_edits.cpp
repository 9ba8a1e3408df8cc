/*
 * Turns a clip selection and typed fade values into a new song with those fades written.
 * makeFadeDraft copies the selected clips, parseFadeLength turns typed text into seconds, and
 * applyFadeEdits validates the edits, compares the draft's copies with the current song and only
 * then writes. The draft is the only state carried between opening the editor and applying, so the
 * comparison with its copies is what detects changes made in between. The fade setters work on a
 * private copy of the song, so an exception at any step leaves the caller's song as it was.
 */
#include "clip_editing/fade_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_queries.h"

namespace velmora::desktop {

namespace {

constexpr const char* selectUnlocked = "Select unlocked audio clips to edit their fades.";
constexpr const char* notANumber = "Fade duration must be a finite, non-negative number in milliseconds.";

// Rejects subnormal values such as 1e-310 as well as NaN and infinity; zero needs its own test
// because isnormal(0.0) is false.
bool zeroOrNormal(double value)
{
    return value == 0.0 || std::isnormal(value);
}

// The limit itself is accepted: with a maximum of 0.75, a fade of 0.75 passes and 0.76 does not.
bool fadeFits(double seconds, double maximum)
{
    return std::isfinite(seconds) && seconds >= 0.0 && zeroOrNormal(seconds) && seconds <= maximum;
}

bool supportedCurve(int curve)
{
    return curve >= 0 && curve <= 3;
}

// Gives an index and not a pointer because the fade setters address the track by index, and an
// index found in one song stays valid in an unmodified copy of it.
int trackIndexOf(const Song& song, const std::string& trackId)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == trackId)
            return static_cast<int>(i);
    return -1;
}

const AudioClip* findAudioClip(const Track& track, const std::string& clipId)
{
    for (const AudioClip& clip : track.audioClips)
        if (clip.id == clipId)
            return &clip;
    return nullptr;
}

} // namespace

FadeDraft makeFadeDraft(const Song& song, const std::string& trackId, const std::vector<std::string>& clipIds)
{
    const int index = trackIndexOf(song, trackId);
    if (index < 0 || clipIds.empty())
        throw std::invalid_argument(selectUnlocked);
    const Track& track = song.tracks[static_cast<std::size_t>(index)];
    if (track.kind != 1 || track.locked)
        throw std::invalid_argument(selectUnlocked);
    // From here the draft is filled clip by clip; one unusable clip refuses the whole selection,
    // so a draft never covers just part of it.
    FadeDraft draft;
    draft.trackId = trackId;
    draft.maximumFadeSeconds = std::numeric_limits<double>::max();
    for (const std::string& id : clipIds) {
        const AudioClip* clip = findAudioClip(track, id);
        if (clip == nullptr || clip->locked)
            throw std::invalid_argument(selectUnlocked);
        // A repeated id is dropped, so each clip is later checked and written once, and the first
        // mention fixes its position.
        bool seen = false;
        for (const AudioClip& kept : draft.clips)
            seen = seen || kept.id == id;
        if (seen)
            continue;
        const double duration = audioClipDurationSeconds(*clip);
        if (!std::isfinite(duration) || duration <= 0.0)
            throw std::invalid_argument("The selected clip has no valid audio duration.");
        // The same length goes to every clip, so the shortest one sets the limit: clips of 2.0 s
        // and 0.75 s give 0.75.
        draft.maximumFadeSeconds = std::min(draft.maximumFadeSeconds, duration);
        // The full clip is stored, not just its id, because applyFadeEdits compares it field for
        // field with the song of that moment.
        draft.clips.push_back(*clip);
    }
    return draft;
}

double parseFadeLength(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        throw std::invalid_argument("Enter a fade duration in milliseconds.");
    const auto last = text.find_last_not_of(blanks);
    const std::string trimmed(text.substr(first, last - first + 1));

    // The classic locale makes the decimal sign a dot whatever the user's regional settings are.
    // With skipws off, the stream skips no whitespace itself, so only the blanks trimmed above are
    // forgiven. "400" gives 0.4 s, while "400ms" and "12 34" leave characters behind and are
    // refused.
    std::istringstream stream(trimmed);
    stream.imbue(std::locale::classic());
    stream.unsetf(std::ios::skipws);
    double milliseconds = 0.0;
    stream >> milliseconds;
    // The whole text must be the number: nothing may follow it.
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof() || !std::isfinite(milliseconds)
        || milliseconds < 0.0)
        throw std::invalid_argument(notANumber);
    // Dividing can push a tiny positive entry out of the normal range: 1e-306 ms becomes 1e-309 s,
    // which fadeFits would refuse later with a misleading message about the shortest clip.
    const double seconds = milliseconds / 1000.0;
    if (milliseconds > 0.0 && !std::isnormal(seconds))
        throw std::invalid_argument("The fade duration is too small to store.");
    return seconds;
}

void validateFadeEdits(const FadeDraft& draft, const FadeEdits& edits)
{
    if (draft.clips.empty())
        throw std::invalid_argument("Select audio clips before editing fades.");
    // An absent value passes, since it means keeping each clip's own; each given length is tested
    // alone against the draft's limit.
    for (const auto& length : {edits.fadeInSeconds, edits.fadeOutSeconds})
        if (length && !fadeFits(*length, draft.maximumFadeSeconds))
            throw std::invalid_argument(
                "Each fade must fit the shortest selected clip. Shorten the duration or select fewer clips.");
    for (const auto& curve : {edits.fadeInCurve, edits.fadeOutCurve})
        if (curve && !supportedCurve(*curve))
            throw std::invalid_argument("Choose a supported fade curve.");
}

Song applyFadeEdits(const Song& current, const FadeDraft& draft, const FadeEdits& edits)
{
    // Validation runs again here, so callers can't skip it by going straight to apply.
    validateFadeEdits(draft, edits);
    const int index = trackIndexOf(current, draft.trackId);
    if (index < 0 || current.tracks[static_cast<std::size_t>(index)].locked
        || current.tracks[static_cast<std::size_t>(index)].kind != 1)
        throw std::invalid_argument("The selected track changed. Close Fades and select its audio clips again.");
    const Track& track = current.tracks[static_cast<std::size_t>(index)];
    // Every clip is checked before the song is copied or any fade is written, so a single changed
    // clip refuses the whole edit.
    for (const AudioClip& copy : draft.clips) {
        const AudioClip* clip = findAudioClip(track, copy.id);
        // A clip changed in any way since the editor opened is never overwritten.
        if (clip == nullptr || clip->locked || !(*clip == copy))
            throw std::invalid_argument("The selected audio changed. Close Fades and select its clips again.");
    }

    Song song = current;
    for (const AudioClip& clip : draft.clips) {
        // Falling back on the draft's clip is the same as falling back on the song's, because the
        // loop above has just shown them to be equal.
        const double fadeIn = edits.fadeInSeconds.value_or(clip.fadeIn);
        const double fadeOut = edits.fadeOutSeconds.value_or(clip.fadeOut);
        const int inCurve = edits.fadeInCurve.value_or(clip.fadeInCurve);
        const int outCurve = edits.fadeOutCurve.value_or(clip.fadeOutCurve);
        // A NaN never equals, so a stored NaN is always replaced.
        if (!(fadeIn == clip.fadeIn) || !(fadeOut == clip.fadeOut))
            setAudioClipFades(song, index, clip.id, fadeIn, fadeOut);
        // Lengths and curves are written separately, and only when they differ, so a curve-only
        // edit never calls the length setter. Each setter takes both ends, so the end that was not
        // edited is passed with its own value.
        if (inCurve != clip.fadeInCurve || outCurve != clip.fadeOutCurve)
            setAudioClipFadeCurves(song, index, clip.id, static_cast<AudioFadeCurve>(inCurve),
                                   static_cast<AudioFadeCurve>(outCurve));
    }
    return song;
}

std::string fadeCurveName(int curve)
{
    return audioFadeCurveLabel(static_cast<AudioFadeCurve>(curve));
}

std::string fadeCurveDescription(int curve)
{
    // Value 0 and any unknown value share the default text, in line with the name, which falls
    // back to Linear.
    switch (curve) {
    case 1:
        return "Sine curve; useful for overlapping unrelated sounds.";
    case 2:
        return "Squared curve; stays softer for more of the fade.";
    case 3:
        return "Square-root curve; reaches higher gain sooner.";
    default:
        return "A straight, even change in amplitude.";
    }
}

// Rounding to three decimals loses detail: a third of a second becomes "333.333", and parsing that
// gives 0.333333, not the stored value.
std::string fadeMillisecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1000.0);
    return text;
}

} // namespace velmora::desktop
