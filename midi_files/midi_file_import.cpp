/*
 * Converts source ticks, repairs track names and applies a file's tempo and meter to a song. Name
 * repair finishes with the shortening step, and both report through the same set of warnings. The
 * timing function edits a copy and assigns it to the song afterwards, so an exception on the way
 * changes nothing.
 */
#include "midi_files/midi_file_import.h"

#include "model/song.h"
#include "model/timing/time_base.h"
#include "model/utf8.h"
#include "project_format/project_text_encoding.h"

namespace velmora {

std::int64_t convertImportTick(std::int32_t division, std::int64_t sourceTick)
{
    const std::int64_t p = division;
    // The largest tick a four-byte delta can reach at 960 PPQ, scaled to the source.
    throwUnless(sourceTick >= 0 && sourceTick <= p * midi_import::largestVariableLength / 960,
                "Imported MIDI exceeds the supported timeline length.");
    // Adding half the divisor rounds halves up: at a division of 384, tick 1 is 2.5 project ticks
    // and becomes (960 + 192) / 384 = 3. The bound above keeps the product within 64 bits. The
    // division must be above zero.
    const std::int64_t tick = (sourceTick * time_base::ticksPerQuarter + p / 2) / p;
    throwUnless(tick <= time_base::maxArrangementTicks,
                "Imported MIDI exceeds the supported 120,000-quarter-note timeline length.");
    return tick;
}

void shortenMidiTrackName(std::string& text, std::size_t limit, MidiImportWarnings& warnings)
{
    if (text.size() <= limit)
        return;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = utf8SequenceLength(text, end);
        if (length == 0)
            length = 1; // cannot happen for repaired text; keeps the walk finite
        // With a limit of 4, "abc" followed by a three-byte character is cut to 3 bytes, not
        // through the character.
        if (end + length > limit)
            break;
        end += length;
    }
    text.resize(end);
    warnings.insert("MIDI track names were shortened to fit the project's 64 KiB text limit.");
}

std::string repairMidiTrackName(std::string_view bytes, MidiImportWarnings& warnings)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Tested first because NUL is itself valid UTF-8 and would otherwise be kept.
        if (bytes[at] == '\0') {
            text += replacement;
            warnings.insert("NUL bytes in MIDI track names were replaced with the Unicode replacement character.");
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes, at);
        if (length > 0) {
            text.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        text += replacement;
        warnings.insert("Non-UTF-8 MIDI track-name bytes were replaced with the Unicode replacement character.");
        // Skipping a single byte lets the walk pick up again at the next valid sequence.
        ++at;
    }
    // Comes last because a replaced byte grows to three, so a name that fitted before can now
    // exceed the limit.
    shortenMidiTrackName(text, midi_import::trackNameLimit, warnings);
    return text;
}

bool applyImportedMidiTiming(Song& song, const MidiFileImport& import, std::int64_t startTick,
                             std::vector<std::string>& messages)
{
    throwUnless(import.lengthTicks > 0 && startTick >= 0
                    && startTick <= time_base::maxArrangementTicks - import.lengthTicks,
                "Imported timing exceeds the timeline limit.");
    Song copy = song;
    copy.setTempoRange(import.tempoPoints, startTick, import.lengthTicks);
    copy.setMeterRange(import.meterPoints, startTick, import.lengthTicks);
    copy.tempoMode = 1;
    song = std::move(copy);
    messages.push_back("Source tempo and meter applied over the imported performance. "
                       "Project timing outside that span was preserved.");
    return true;
}

} // namespace velmora
