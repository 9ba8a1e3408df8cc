/*
 * Writes a song's structure as JSON text to accompany a MIDI export. writeMidiManifest validates
 * the range, plans ports and channels, and streams the document in a fixed order: header,
 * sections, generation data, chords, tempos, meters and tracks. The helpers append nested objects
 * to that same stream, so they depend on the locale and precision set there. Commas and brackets
 * are written by hand, so each helper must close exactly what it opens. Song text goes through
 * escapeJsonString, which also adds the quotes.
 */
#include "midi_files/midi_manifest.h"

#include <array>
#include <locale>
#include <sstream>

#include "model/timing/meter_map.h"
#include "model/song.h"
#include "model/timing/song_timing.h"
#include "model/timing/tempo_timeline.h"
#include "patterns/scales.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

constexpr const char* manifestNotes =
    "MIDI exports audible step rows and deterministic note probability/repeats, Read-mode MIDI CC/pitch-bend "
    "automation and program numbers; pitch ramps use the playback 10-tick schedule. MIDI port/channel routing is "
    "recorded per track. Preview sounds, mix and effects are not DAW presets. Audio tracks are omitted from MIDI; "
    "export WAV to preserve their sound. Plug-in identities and audio clip locations are reference metadata; binary "
    "state remains in the local project. Selection notes are clipped at boundaries.";

// The position is the role number, so reordering the names would relabel the tracks.
constexpr std::array<const char*, 8> roleNames{"Kick", "Snare", "Hats", "Bass", "Chords", "Lead", "Pad", "Arp"};

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Quoted because many JSON readers hold numbers as doubles, which cannot represent every integer
// above 9007199254740992.
std::string quotedNumber(std::uint64_t value)
{
    return "\"" + std::to_string(value) + "\"";
}

// Both bounds are tested before the cast, because a negative role would turn into a huge index.
// Roles outside 0 to 7 are written as "Lead".
const char* roleName(std::int32_t role)
{
    return role >= 0 && role < static_cast<std::int32_t>(roleNames.size()) ? roleNames[static_cast<std::size_t>(role)]
                                                                           : "Lead";
}

// Any value other than 1 or 2 is written as "step".
const char* tempoCurveName(std::int32_t curve)
{
    return curve == 1 ? "linear" : curve == 2 ? "smooth" : "step";
}

// A clip without an asset still gets all its keys, with an empty assetId and 0 for sampleRate and
// channels, so the object's shape does not vary.
void writeAudioClip(std::ostream& out, const AudioClip& clip)
{
    out << "{\"id\": " << escapeJsonString(clip.id) << ", \"name\": " << escapeJsonString(clip.name)
        << ", \"startTick\": " << clip.startTick << ", \"sourceStartFrame\": " << clip.sourceStartFrame
        << ", \"frameCount\": " << clip.frameCount << ", \"gain\": " << static_cast<double>(clip.gain)
        << ", \"fadeInSeconds\": " << clip.fadeIn << ", \"fadeOutSeconds\": " << clip.fadeOut
        << ", \"muted\": " << boolText(clip.muted) << ", \"reversed\": " << boolText(clip.reversed)
        << ", \"color\": " << clip.color << ", \"groupId\": " << escapeJsonString(clip.groupId)
        << ", \"fadeInCurve\": " << clip.fadeInCurve << ", \"fadeOutCurve\": " << clip.fadeOutCurve
        << ", \"historyEntries\": " << clip.processingHistory.size()
        << ", \"assetId\": " << escapeJsonString(clip.asset ? clip.asset->id : std::string())
        << ", \"sampleRate\": " << (clip.asset ? clip.asset->sampleRate : 0)
        << ", \"channels\": " << (clip.asset ? clip.asset->channels : 0) << ", \"tempoFollow\": ";
    // This early return must also close the clip object. The other path ends with two braces, one
    // for tempoFollow and one for the clip.
    if (!clip.tempoFollow) {
        out << "null}";
        return;
    }
    const TempoFollowState& follow = *clip.tempoFollow;
    out << "{\"sourceAssetId\": " << escapeJsonString(follow.asset ? follow.asset->id : std::string())
        << ", \"sourceStartFrame\": " << follow.sourceStartFrame
        << ", \"sourceFrameCount\": " << follow.sourceFrameCount
        << ", \"sourceLengthTicks\": " << follow.sourceLengthTicks << ", \"offsetTicks\": " << follow.offsetTicks
        << ", \"lengthTicks\": " << follow.lengthTicks << "}}";
}

// The index is the track's position in the whole song, which is also its place in the plan, even
// when only this track is listed.
void writeTrack(std::ostream& out, const Track& track, std::size_t index, const MidiChannelPlan& plan)
{
    const bool midi = track.kind == 0;
    // Index and both channel numbers are written from 1, while port and program stay zero-based,
    // as their key names say. midiChannel is the planned export channel and internalMidiChannel
    // the track's own, so the two can differ.
    out << "{\"index\": " << index + 1 << ", \"id\": " << escapeJsonString(track.id)
        << ", \"name\": " << escapeJsonString(track.name) << ", \"role\": " << escapeJsonString(roleName(track.role))
        << ", \"kind\": \"" << (midi ? "midi" : "audio") << "\", \"midiExported\": " << boolText(midi)
        << ", \"midiChannel\": " << plan.channels[index] + 1 << ", \"internalMidiChannel\": " << track.midiChannel + 1
        << ", \"midiPortZeroBased\": " << plan.ports[index] << ", \"programZeroBased\": " << track.program
        << ", \"gain\": " << static_cast<double>(track.gain) << ", \"pan\": " << static_cast<double>(track.pan)
        << ", \"revision\": " << quotedNumber(track.revision) << ", \"instrument\": ";
    if (track.instrument)
        writePluginStateJson(out, *track.instrument);
    else
        out << "null";
    out << ", \"effects\": [";
    for (std::size_t i = 0; i < track.effects.size(); ++i) {
        if (i)
            out << ",";
        writePluginStateJson(out, track.effects[i]);
    }
    out << "], \"audioClips\": [";
    for (std::size_t i = 0; i < track.audioClips.size(); ++i) {
        if (i)
            out << ",";
        writeAudioClip(out, track.audioClips[i]);
    }
    out << "], \"sharedKitOwnerID\": " << escapeJsonString(track.sharedKitOwnerId) << ", \"stepRows\": [";
    // The range loop has no index to test, so a flag decides where commas go.
    bool first = true;
    for (const auto& [pitch, row] : track.stepRows) {
        if (!first)
            out << ",";
        first = false;
        out << "{\"pitch\": " << pitch << ", \"name\": " << escapeJsonString(row.name)
            << ", \"muted\": " << boolText(row.muted) << ", \"solo\": " << boolText(row.soloed) << "}";
    }
    out << "]}";
}

} // namespace

// Returns the text with its surrounding quotes, so callers add none. Bytes from 0x80 up pass
// unchanged, so the text must already be UTF-8 for the JSON to be valid.
std::string escapeJsonString(const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC2 is negative and would pass the control
        // character test below; the unsigned value prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            // The two hex digits complete a four-digit escape: byte 0x0A has the halves 0 and a,
            // giving 000a after the u.
            quoted += "\\u00";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 0x0F];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Identifies the plug-in without its settings. The same object serves the instrument and each
// entry of the effects list.
void writePluginStateJson(std::ostream& out, const PluginState& plugin)
{
    out << "{\"id\": " << escapeJsonString(plugin.id) << ", \"name\": " << escapeJsonString(plugin.name)
        << ", \"format\": " << escapeJsonString(plugin.format)
        << ", \"identifier\": " << escapeJsonString(plugin.identifier)
        << ", \"bypassed\": " << boolText(plugin.bypassed) << ", \"instrument\": " << boolText(plugin.instrument)
        << "}";
}

// The range is an in-out parameter: the caller's copy is replaced by the validated one, so it
// needs a variable even for a whole-song manifest.
std::string writeMidiManifest(const Song& song, MidiExportRange& range)
{
    range = validateMidiExportRange(song, range);
    // Planned for the whole song and not just the chosen track, since writeTrack looks up entries
    // by song index.
    const MidiChannelPlan plan = planMidiChannels(song);
    const MeterMap meters(song.meters);
    const TempoTimeline timeline = makeTempoTimeline(song);
    // The song tick that counts as 0 in the exported file. For a range from 3840 to 7680,
    // declaredEndTick is 3840 when rebased and 7680 otherwise.
    const std::int64_t origin = range.rebase ? range.fromTick : 0;
    const std::int32_t scale = effectiveScale(song.settings);
    const SongSettings& settings = song.settings;

    std::ostringstream out;
    // Another global locale could write 3840 as "3,840" or use a decimal comma, and either would
    // break the JSON.
    out.imbue(std::locale::classic());
    // 17 significant digits let a double be read back exactly; the price is output such as
    // 0.10000000000000001 for 0.1.
    out.precision(17);
    // Meter and initialBpm are taken at the origin. Without rebasing that is tick 0, even when the
    // range starts later.
    const MeterPoint& meter = meters.pointAt(origin);
    out << "{\n";
    out << "  \"format\": \"Velmora MIDI manifest\",\n";
    out << "  \"version\": 5,\n";
    out << "  \"title\": " << escapeJsonString(song.title) << ",\n";
    out << "  \"engineVersion\": " << escapeJsonString(song.engineVersion) << ",\n";
    out << "  \"seed\": " << quotedNumber(settings.seed) << ",\n";
    out << "  \"ppq\": 960,\n";
    out << "  \"meter\": [" << meter.numerator << ", " << meter.denominator << "],\n";
    out << "  \"tempoMode\": \"" << (song.tempoMode == 1 ? "map" : "fixed") << "\",\n";
    out << "  \"keyPitchClass\": " << settings.keyPitchClass << ",\n";
    out << "  \"minor\": " << boolText(scaleIsMinor(scale)) << ",\n";
    // Written between plain quotes without escaping, so scale identifiers must contain no quote,
    // backslash or control character.
    out << "  \"scale\": \"" << supportedScaleRow(scale).identifier << "\",\n";
    out << "  \"initialBpm\": " << timeline.tempoAtTick(static_cast<double>(origin)) << ",\n";
    out << "  \"songEndTick\": " << song.lengthTicks() << ",\n";
    out << "  \"sourceFromTick\": " << range.fromTick << ",\n";
    out << "  \"sourceToTick\": " << range.toTick << ",\n";
    out << "  \"rebased\": " << boolText(range.rebase) << ",\n";
    out << "  \"declaredEndTick\": " << range.toTick - origin << ",\n";
    out << "  \"notes\": " << escapeJsonString(manifestNotes) << ",\n";

    // From here through the meters the lists cover the whole song in its own bars and ticks;
    // neither the range nor rebasing changes them. A reader can relate them to the MIDI file
    // through sourceFromTick and rebased.
    out << "  \"sections\": [";
    for (std::size_t i = 0; i < song.sections.size(); ++i) {
        const Section& section = song.sections[i];
        // Bars are stored from 0 and written from 1, so startBar 0 appears as 1; bars is a count
        // and stays as it is.
        out << (i ? "," : "") << "\n    {\"id\": " << escapeJsonString(section.id)
            << ", \"name\": " << escapeJsonString(section.name) << ", \"startBar\": " << section.startBar + 1
            << ", \"bars\": " << section.barCount << "}";
    }
    out << "\n  ],\n";

    out << "  \"generation\": {\"style\": " << escapeJsonString(settings.style)
        << ", \"prompt\": " << escapeJsonString(settings.prompt)
        << ", \"energy\": " << static_cast<double>(settings.energy)
        << ", \"density\": " << static_cast<double>(settings.density)
        << ", \"variation\": " << static_cast<double>(settings.variation)
        << ", \"swing\": " << static_cast<double>(settings.swing)
        << ", \"tightness\": " << static_cast<double>(settings.tightness)
        << ", \"melodicComplexity\": " << static_cast<double>(settings.melodicComplexity)
        << ", \"harmonicComplexity\": " << static_cast<double>(settings.harmonicComplexity)
        << ", \"repetition\": " << static_cast<double>(settings.repetition) << "},\n";

    out << "  \"generationHistory\": [";
    for (std::size_t i = 0; i < song.generationHistory.size(); ++i) {
        const GenerationRecord& record = song.generationHistory[i];
        out << (i ? "," : "") << "{\"model\": " << escapeJsonString(record.model)
            << ", \"prompt\": " << escapeJsonString(record.prompt)
            << ", \"summary\": " << escapeJsonString(record.summary) << "}";
    }
    out << "],\n";

    out << "  \"chords\": [";
    for (std::size_t i = 0; i < song.chords.size(); ++i) {
        const Chord& chord = song.chords[i];
        // The chord's bar is also written from 1, matching startBar in the sections.
        out << (i ? "," : "") << "{\"bar\": " << chord.bar + 1 << ", \"rootPitchClass\": " << chord.rootPitchClass
            << ", \"symbol\": " << escapeJsonString(chord.symbol) << ", \"pitches\": [";
        for (std::size_t p = 0; p < chord.pitches.size(); ++p)
            out << (p ? "," : "") << chord.pitches[p];
        out << "]}";
    }
    out << "],\n";

    out << "  \"tempos\": [";
    for (std::size_t i = 0; i < song.tempos.size(); ++i) {
        const TempoPoint& tempo = song.tempos[i];
        out << (i ? "," : "") << "{\"tick\": " << tempo.tick << ", \"bpm\": " << tempo.bpm << ", \"curve\": \""
            << tempoCurveName(tempo.curve) << "\"}";
    }
    out << "],\n";

    out << "  \"meters\": [";
    for (std::size_t i = 0; i < song.meters.size(); ++i) {
        const MeterPoint& point = song.meters[i];
        out << (i ? "," : "") << "{\"tick\": " << point.tick << ", \"numerator\": " << point.numerator
            << ", \"denominator\": " << point.denominator << "}";
    }
    out << "],\n";

    out << "  \"tracks\": [";
    // The index cannot place the commas here: with only track 2 chosen, the first entry written
    // has i = 2 and would begin with a comma.
    bool first = true;
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        // A negative track selects all of them. The sign is tested before the cast, which would
        // turn -1 into a huge index that matches nothing. Audio tracks are listed too, with
        // midiExported false.
        if (range.track >= 0 && static_cast<std::size_t>(range.track) != i)
            continue;
        out << (first ? "" : ",") << "\n    ";
        first = false;
        writeTrack(out, song.tracks[i], i, plan);
    }
    out << "\n  ]\n}\n";
    return out.str();
}

} // namespace velmora
