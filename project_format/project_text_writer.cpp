/*
 * Turns a song into the project text: a head with the version, then keyword records in one fixed
 * order, closed by END. The same record functions serve two runs, chosen by whether the caller
 * passes an output stream. Without one, the text is built in memory and returned, its audio either
 * embedded as base64 or replaced by media references. With one, audio payloads are skipped by
 * moving the write position, so that the position alone tells the size. Both runs hold that
 * position against the project limit after each audio asset and again at the end.
 */
#include "project_format/project_text.h"

#include "model/song.h"
#include "project_format/mixer_records.h"
#include "project_format/pattern_records.h"
#include "project_format/project_limits.h"
#include "project_format/project_media_store.h"
#include "project_format/project_size_limit.h"
#include "project_format/project_text_encoding.h"
#include "project_format/timing_records.h"
#include "project_format/track_records.h"
#include "storage/media/audio_asset.h"

#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {
// A source, when there is one, decides alone; pcmFloat is looked at only without a source. An
// asset with neither a source nor float samples gives false.
bool holdsFloatSamples(const AudioAsset& asset)
{
    return asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
}

// Each started group of three bytes becomes four characters, padding included: 1 byte gives (1 +
// 2) / 3 * 4 = 4, 3 bytes give 4 and 4 bytes give 8. The division has to come before the
// multiplication, because it rounds down to whole groups.
std::uint64_t base64Length(std::uint64_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

void requireWithinLimit(std::ostream& out, const char* message)
{
    // The write position stands for the length of the text, so the stream has to start empty at
    // position zero. tellp gives -1 on a failed stream, which is refused like an oversized text. A
    // length of exactly the limit passes.
    const std::streamoff position = out.tellp();
    if (position < 0 || static_cast<std::uint64_t>(position) > projectTextLimit)
        throw std::runtime_error(message);
}

void writeSongHead(std::ostream& out, const Song& song, int version)
{
    out.write("VELMORA_PROJECT", 15); // the first record has no line feed before it
    writeIntegerField(out, version);
    writeRecordStart(out, "title");
    writeTextField(out, song.title);
    writeRecordStart(out, "engine");
    writeTextField(out, song.engineVersion);

    const SongSettings& settings = song.settings;
    // Fields carry no names, only their place in the record. Moving or inserting one changes the
    // meaning of those after it for a reader.
    writeRecordStart(out, "settings");
    writeUnsignedField(out, settings.seed);
    writeDoubleField(out, settings.baseTempo);
    writeIntegerField(out, settings.keyPitchClass);
    writeBooleanField(out, settings.minor);
    writeBooleanField(out, settings.modeFlag);
    writeFloatField(out, settings.energy);
    writeFloatField(out, settings.density);
    writeFloatField(out, settings.variation);
    writeFloatField(out, settings.swing);
    writeFloatField(out, settings.tightness);
    writeTextField(out, settings.style);
    writeTextField(out, settings.prompt);
    writeRecordStart(out, "scale");
    writeIntegerField(out, settings.scale);
    writeRecordStart(out, "composition");
    writeFloatField(out, settings.melodicComplexity);
    writeFloatField(out, settings.harmonicComplexity);
    writeFloatField(out, settings.repetition);

    writeCountRecord(out, "generationHistory", song.generationHistory.size());
    for (const GenerationRecord& record : song.generationHistory) {
        writeRecordStart(out, "generation");
        writeTextField(out, record.model);
        writeTextField(out, record.prompt);
        writeTextField(out, record.summary);
    }
}

// Borrows the folder and the names from the arguments of writeProjectText, so it must not outlive
// that call. mediaNames wins over packageFolder; with no names and an empty folder the audio is
// embedded.
struct AssetWriting {
    const std::filesystem::path& packageFolder;
    const ProjectMediaNames* mediaNames;
    bool counting;
};

void writeAssetPayload(std::ostream& out, const SharedAudioAsset& asset, const AssetWriting& mode,
                       const std::string* storedReference)
{
    const bool named = !mode.packageFolder.empty() || mode.mediaNames != nullptr;
    if (mode.counting) {
        // Only the length is counted: no media is encoded, hashed or stored.
        const std::uint64_t length = named ? mediaReferenceLimit : base64Length(audioAssetByteCount(*asset));
        // The quotes are written, the gap between them is only skipped. For 4 bytes of embedded
        // audio the position moves by 1 + 8 + 1 = 10. A named payload counts as
        // mediaReferenceLimit characters, whatever the length of its actual reference.
        out.put('"');
        out.seekp(static_cast<std::streamoff>(length), std::ios_base::cur);
        out.put('"');
        return;
    }
    if (mode.mediaNames) {
        writeQuotedText(out, mode.mediaNames->at(asset->id));
        return;
    }
    if (storedReference) {
        writeQuotedText(out, *storedReference);
        return;
    }
    writeQuotedText(out, encodeAudioAssetBase64(*asset));
}

void writeAudioAssets(std::ostream& out, const SongAudioAssets& assets, const AssetWriting& mode)
{
    const bool named = !mode.packageFolder.empty() || mode.mediaNames != nullptr;
    // A package's media are stored together, so that their copies reach the
    // disk while the next ones are written.
    std::vector<std::string> stored;
    if (!mode.counting && mode.mediaNames == nullptr && !mode.packageFolder.empty()) {
        std::vector<SharedAudioAsset> storing;
        // The record loop below walks the same map, so stored[index] belongs to the asset being
        // written. Filtering or sorting here would pair assets with the wrong references.
        for (const auto& entry : assets)
            storing.push_back(entry.second);
        stored = io_detail::storeProjectMediaFiles(storing, mode.packageFolder);
    }
    writeCountRecord(out, "audioAssets", assets.size());
    std::size_t index = 0;
    for (const auto& [identity, asset] : assets) {
        writeRecordStart(out, "audioAsset");
        writeTextField(out, asset->id);
        writeTextField(out, asset->name);
        writeUnsignedField(out, static_cast<std::uint32_t>(asset->sampleRate));
        writeUnsignedField(out, static_cast<std::uint32_t>(asset->channels));
        writeUnsignedField(out, audioAssetFrameCount(*asset));
        writeIntegerField(out, holdsFloatSamples(*asset) ? 1 : 0);
        // 1 announces a media reference as the payload, 0 embedded base64.
        writeIntegerField(out, named ? 1 : 0);
        // The counting branch of writeAssetPayload begins directly with its quote, so the
        // separating space is put here for both runs.
        out.put(' ');
        writeAssetPayload(out, asset, mode, stored.empty() ? nullptr : &stored[index]);
        ++index;
        // Checking after each asset stops a song with too much audio before the remaining assets
        // are encoded.
        requireWithinLimit(out,
                           "Embedded audio and plug-in state exceed the 128 MiB project limit. Shorten "
                           "source recordings or remove unused clips.");
    }
}

void writeSections(std::ostream& out, const Song& song)
{
    writeRecordStart(out, "harmonyLocked");
    writeBooleanField(out, song.harmonyLocked);
    writeCountRecord(out, "sections", song.sections.size());
    for (const Section& section : song.sections) {
        writeRecordStart(out, "section");
        writeTextField(out, section.id);
        writeTextField(out, section.name);
        writeIntegerField(out, section.kind);
        writeIntegerField(out, section.startBar);
        writeIntegerField(out, section.barCount);
        writeFloatField(out, section.energy);
        writeBooleanField(out, section.locked);
    }
}

void writeTimeline(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "chords", song.chords.size());
    for (const Chord& chord : song.chords) {
        writeRecordStart(out, "chord");
        writeIntegerField(out, chord.bar);
        writeIntegerField(out, chord.rootPitchClass);
        writeTextField(out, chord.symbol);
        // The number of pitches goes first because the list has no end mark: pitches 60, 64 and 67
        // are written as 3 60 64 67.
        writeUnsignedField(out, chord.pitches.size());
        for (std::int32_t pitch : chord.pitches)
            writeIntegerField(out, pitch);
    }
    writeCountRecord(out, "tempos", song.tempos.size());
    for (const TempoPoint& point : song.tempos) {
        writeRecordStart(out, "tempo");
        writeIntegerField(out, point.tick);
        writeDoubleField(out, point.bpm);
    }
    writeCountRecord(out, "markers", song.markers.size());
    for (const Marker& marker : song.markers) {
        writeRecordStart(out, "marker");
        writeTextField(out, marker.id);
        writeTextField(out, marker.name);
        writeIntegerField(out, marker.tick);
        writeUnsignedField(out, marker.color);
    }
    writeRecordStart(out, "loopRange");
    // The two ticks follow only when this flag is true, so a reader has to test it before
    // expecting them.
    writeBooleanField(out, song.loopRange.has_value());
    if (song.loopRange) {
        writeIntegerField(out, song.loopRange->start);
        writeIntegerField(out, song.loopRange->end);
    }
    writeRecordStart(out, "arrangementBars");
    writeIntegerField(out, song.arrangementBars);
}

void writeMaster(std::ostream& out, const Song& song)
{
    writeRecordStart(out, "masterChannel");
    writeFloatField(out, song.masterGain);
    writeFloatField(out, song.masterPan);
    writeBooleanField(out, song.masterMuted);
    writeUnsignedField(out, song.masterRevision);
    writeCountRecord(out, "masterEffects", song.masterEffects.size());
    for (const PluginState& effect : song.masterEffects)
        writePluginState(out, effect);
}

void writeSong(std::ostream& out, const Song& song, int version, const SongAudioAssets& assets,
               const AssetWriting& mode)
{
    writeSongHead(out, song, version);
    writeAudioAssets(out, assets, mode);
    writeSections(out, song);
    writeTrackRecords(out, song);
    writeTimeline(out, song);
    writePatternRecords(out, song);
    writeClipTrackRecords(out, song);
    writeEventTrackRecords(out, song);
    writeSamplerTrackRecords(out, song);
    writeRoutingRecords(out, song);
    writeFrozenTracks(out, song);
    writeMaster(out, song);
    writePerformanceRecords(out, song);
    writeSharedKitRecords(out, song);
    writePresentationRecords(out, song);
    // Timing records hold only extra values for the tempos, patterns, sections and chords written
    // above, and their reader fills them into items the song already has. They must stay behind
    // those records, as step rows must stay behind the tracks.
    writeTimingRecords(out, song);
    if (version >= 14)
        writeStepRowRecords(out, song);
    writeRecordStart(out, "END");
    out.put('\n');
    requireWithinLimit(out,
                       "The serialized project exceeds the 128 MiB project limit. Shorten recordings or "
                       "remove unused project content.");
}
} // namespace

std::string writeProjectText(const Song& song, const std::filesystem::path& packageFolder, std::ostream* output,
                             int version, const ProjectMediaNames* mediaNames)
{
    // The song and the version are checked before the stream is touched, so a refusal here leaves
    // the caller's output as it was.
    validateProjectLimits(song, false, true);
    const SongAudioAssets assets = collectSongAudioAssets(song);
    if (version != compatibleProjectTextVersion && version != newestProjectTextVersion)
        throw std::runtime_error("Unsupported project write version.");

    if (output) {
        // This run returns an empty string; its result is the position reached in output. The
        // locale and precision set here stay on the caller's stream afterwards.
        output->imbue(std::locale::classic());
        output->precision(17);
        writeSong(*output, song, version, assets, AssetWriting{packageFolder, mediaNames, true});
        return {};
    }
    std::ostringstream text;
    // The classic locale keeps decimal commas and digit grouping out of numbers the stream
    // formats, and 17 significant digits are enough to read a double back unchanged.
    text.imbue(std::locale::classic());
    text.precision(17);
    writeSong(text, song, version, assets, AssetWriting{packageFolder, mediaNames, false});
    return std::move(text).str();
}
} // namespace velmora
