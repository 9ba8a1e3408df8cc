/*
 * Turns a plan, a song or a title into the texts and names an export shows. Plan figures are read
 * as they stand, with lengths in frames divided by the sample rate, so a plan must carry a nonzero
 * rate. Durations share one formatter, which keeps rounding the same wherever a time appears.
 */
#include "delivery_services/delivery_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "delivery_services/bounce_plan.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"

namespace velmora {
namespace {

std::string oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

juce::File deliveryFileExtension(const juce::File& file, std::int32_t format)
{
    return file.withFileExtension(exportFileExtension(format));
}

const char* formatDisplayName(std::int32_t format)
{
    switch (format) {
    case 1:
        return "AIFF";
    case 2:
        return "MP3";
    case 3:
        return "FLAC";
    case 4:
        return "OGG";
    default:
        return "WAV";
    }
}

// Rounds to whole tenths before splitting, so 59.96 seconds becomes 600 tenths and reads 1:00.0,
// not 0:60.0. Infinite and undefined times read as zero.
juce::String durationText(double seconds)
{
    std::int64_t t = std::isfinite(seconds) ? std::llround(seconds * 10.0) : 0;
    if (t < 0)
        t = 0;
    const std::int64_t hours = t / 36000;
    const std::int64_t minutes = (t / 600) % 60;
    const std::int64_t secs = (t / 10) % 60;
    const std::int64_t tenths = t % 10;
    char text[64];
    if (hours == 0)
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(minutes),
                      static_cast<long long>(secs), static_cast<long long>(tenths));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs), static_cast<long long>(tenths));
    return text;
}

juce::String lengthSummaryText(const MidiBouncePlan& plan)
{
    juce::String text = "Length " + durationText(static_cast<double>(plan.totalFrames) / plan.sampleRate) + " (";
    const Song* song = plan.song.get();
    // Dereferences the song, so it may only be called after the null test in the condition below.
    // Bars are shown only when both ends lie exactly on bar lines; otherwise the music is given as
    // a time.
    const auto onBar = [&](std::int64_t tick) { return song->tickAtBar(song->barAtTick(tick)) == tick; };
    if (song && plan.startTick < plan.endTick && onBar(plan.startTick) && onBar(plan.endTick)) {
        const std::int64_t bars =
            static_cast<std::int64_t>(song->barAtTick(plan.endTick)) - song->barAtTick(plan.startTick);
        text << juce::String(bars) << (bars == 1 ? " bar" : " bars");
    } else {
        text << durationText(static_cast<double>(plan.endSample - plan.startSample) / plan.sampleRate) << " of music";
    }
    if (plan.tailFrames != 0) {
        // A whole tail drops its decimal: 2.0 reads "2 s tail", 2.5 reads "2.5 s tail".
        const bool whole = plan.tailSeconds == std::floor(plan.tailSeconds);
        text << " + "
             << (whole ? juce::String(static_cast<long long>(plan.tailSeconds))
                       : juce::String(oneDecimal(plan.tailSeconds)))
             << " s tail";
    }
    return text + ")";
}

// Estimates stereo audio data only, without headers. One minute at 44,100 Hz with 2 bytes per
// sample is 10.58 million bytes and reads "11 MB". Compressed formats with a bitrate use 125 bytes
// per kilobit: 192 kbps for a minute gives 1.44 million bytes, "1.4 MB".
juce::String estimatedSizeText(const MidiBouncePlan& plan)
{
    const double frames = static_cast<double>(plan.totalFrames);
    const double seconds = frames / plan.sampleRate;
    const double bytesPerSample = plan.encoding == 0 ? 2.0 : plan.encoding == 1 ? 3.0 : 4.0;
    const double pcm = frames * 2.0 * bytesPerSample;
    double bytes = pcm;
    bool approximate = false;
    switch (plan.format) {
    case 3:
        bytes = 0.55 * pcm;
        approximate = true;
        break;
    case 2:
        bytes = plan.bitrateKbps * seconds * 125.0;
        break;
    case 4:
        bytes = plan.bitrateKbps * seconds * 125.0;
        approximate = true;
        break;
    default:
        break;
    }
    const double megabytes = bytes / 1'000'000.0;
    // From 10 MB on, the nearest whole number with ties to even (the default
    // floating-point rounding mode).
    const std::string number =
        megabytes < 10.0 ? oneDecimal(megabytes) : std::to_string(static_cast<long long>(std::nearbyint(megabytes)));
    return juce::String(approximate ? "about " : "") + juce::String(number) + " MB";
}

std::int64_t songContentEndTick(const Song& song)
{
    std::int64_t end = 0;
    for (const Track& track : song.tracks) {
        for (const MidiClip& clip : track.midiClips) {
            if (clip.muted)
                continue;
            const MidiPattern* pattern = song.findPattern(clip.patternId);
            // A clip whose pattern cannot be found still counts by its length; one whose pattern
            // is empty does not.
            if (!pattern || !pattern->notes.empty() || !pattern->controllers.empty())
                end = std::max(end, clip.startTick + clip.lengthTicks);
        }
        // A track's own notes count only when it has no clips.
        if (track.midiClips.empty())
            for (const Note& note : track.notes)
                end = std::max(end, note.startTick + note.lengthTicks);
        for (const AudioClip& clip : track.audioClips)
            if (!clip.muted)
                end = std::max(end, audioClipEndTick(song, clip));
    }
    if (end <= 0)
        return 0;
    // Looking up the last tick inside the music keeps an end that is already on a bar line. With
    // bars of 3,840 ticks, 7,680 stays, while 7,681 goes up to 11,520 unless the song ends sooner.
    return std::min(song.tickAtBar(song.barAtTick(end - 1) + 1), song.lengthTicks());
}

juce::String defaultStemsFolderName(const juce::File& parent, const juce::String& title)
{
    juce::String name = juce::File::createLegalFileName(title).trim();
    // Leading dots would hide the folder on Unix-like systems. A title made of nothing but dots
    // and spaces ends up empty and takes the fallback name.
    while (name.startsWithChar('.'))
        name = name.substring(1).trimStart();
    while (name.endsWithChar('.') || name.endsWithChar(' '))
        name = name.dropLastCharacters(1);
    if (name.isEmpty())
        name = "Velmora";
    // At most 120 bytes, cut on a character boundary: a folder name of 120
    // characters could exceed what the folder-name check accepts.
    std::string bytes = name.toStdString();
    if (bytes.size() > 120) {
        std::size_t cut = 120;
        // Steps back over UTF-8 continuation bytes. If a two-byte character fills bytes 119 and
        // 120, the cut moves to 119 and drops it whole.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    const juce::String base = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())) + " Stems";
    // The last numbered name stands even when it is taken: the delivery refuses to
    // publish over an existing folder, so nothing is replaced.
    juce::String candidate = base;
    // A plain file with the candidate's name counts as taken too.
    for (int n = 2; n <= 9999 && parent.getChildFile(candidate).exists(); ++n)
        candidate = base + " " + juce::String(n);
    return candidate;
}

} // namespace velmora
