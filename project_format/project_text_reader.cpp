/*
 * Builds a Song from a project text in one forward pass, where each section has a fixed place and
 * is read only if the text's version is high enough. A ReadState goes along with the pass: audio
 * assets are declared in it first, and the track and sampler records that follow resolve their
 * references against it. At the end the declared and used assets are compared, and the limits of
 * the whole song are checked last. A fault throws, so a partly filled song does not reach the
 * caller.
 */
#include "project_format/project_text.h"

#include "model/song.h"
#include "patterns/pattern_validation.h"
#include "patterns/scales.h"
#include "project_format/audio_clip_records.h"
#include "project_format/mixer_records.h"
#include "project_format/pattern_records.h"
#include "project_format/project_limits.h"
#include "project_format/project_media_store.h"
#include "project_format/project_text_encoding.h"
#include "project_format/timing_records.h"
#include "project_format/track_records.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

#include <algorithm>
#include <istream>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace velmora {
namespace {
// These bounds are applied to a declared count before its list is sized, so a damaged number
// cannot ask for an arbitrary amount of memory.
constexpr std::int64_t generationReadLimit = 32;
constexpr std::int64_t assetReadLimit = 256;
constexpr std::int64_t sectionReadLimit = 4096;
constexpr std::int64_t chordReadLimit = 1000000;
constexpr std::int64_t tempoReadLimit = 65536;
constexpr std::int64_t markerReadLimit = 256;
constexpr std::int64_t masterEffectReadLimit = 8;
constexpr std::uint32_t chordPitchReadLimit = 128;
// An exclusive bound of 2 to the power 24: the highest colour accepted is 16777215.
constexpr std::uint64_t markerColorLimit = 16777216;
constexpr std::uint64_t readAssetResidentThreshold = 8388608; // 8 MiB

void readText(std::istream& in, std::string& text)
{
    readQuotedText(in, text, projectTextFieldLimit, true);
}

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// What one text's version carries.
struct TextVersion {
    int number = 0;
    bool has(int from) const { return number >= from; }
};

// The state that travels through one read: the declared assets, the identities
// that records resolved, the media bytes counted so far and the clip totals.
struct ReadState {
    TextVersion version;
    // Held by reference, so the state must not outlive the caller's path.
    const std::filesystem::path& packageFolder;
    // Null when media are to be loaded or decoded. When set, each asset must match an entry of
    // this table.
    const SongAudioAssets* assetTable = nullptr;
    DeclaredAssetTable declared;
    UsedAssetIdentities used;
    std::uint64_t mediaBytes = 0;
    ClipTimingTotals clipTotals;
};

int readHeader(std::istream& in)
{
    expectKeyword(in, "VELMORA_PROJECT");
    std::int32_t version = 0;
    readInt32(in, version);
    // Decides whether the rest of the text can be interpreted at all, so it comes before any other
    // field is read.
    if (version < oldestProjectTextVersion || version > newestProjectTextVersion)
        throw std::runtime_error("Unsupported Velmora project version " + std::to_string(version)
                                 + ". Open with a compatible application version.");
    return version;
}

void readSongHead(std::istream& in, Song& song, const TextVersion& version)
{
    expectKeyword(in, "title");
    readText(in, song.title);
    expectKeyword(in, "engine");
    readText(in, song.engineVersion);

    SongSettings& settings = song.settings;
    expectKeyword(in, "settings");
    readUnsignedNumber(in, settings.seed);
    readDouble(in, settings.baseTempo);
    readInt32(in, settings.keyPitchClass);
    readBoolean(in, settings.minor);
    readBoolean(in, settings.modeFlag);
    readFloat(in, settings.energy);
    readFloat(in, settings.density);
    readFloat(in, settings.variation);
    readFloat(in, settings.swing);
    readFloat(in, settings.tightness);
    readText(in, settings.style);
    readText(in, settings.prompt);
    // Fields follow their place in the text, not the version that introduced them: the version 9
    // scale comes before the version 2 composition. Moving a block would break the reading of
    // existing texts.
    if (version.has(9)) {
        expectKeyword(in, "scale");
        readInt32(in, settings.scale);
        effectiveScale(settings); // refuses an unsupported scale
    }
    if (version.has(2)) {
        expectKeyword(in, "composition");
        readFloat(in, settings.melodicComplexity);
        readFloat(in, settings.harmonicComplexity);
        readFloat(in, settings.repetition);
    }
    if (version.has(3)) {
        // The list is sized from the count first and then filled in place, so each announced
        // record must be present.
        song.generationHistory.assign(
            static_cast<std::size_t>(readItemCount(in, "generationHistory", generationReadLimit)), GenerationRecord{});
        for (GenerationRecord& record : song.generationHistory) {
            expectKeyword(in, "generation");
            readText(in, record.model);
            readText(in, record.prompt);
            readText(in, record.summary);
        }
    }
}

// Fills a new asset from the Windows-state asset table: the media must be the
// manifest's own, unchanged, and named by its digest.
void adoptTableAsset(AudioAsset& asset, std::uint64_t frames, bool isFloat, const std::string& payload,
                     const SongAudioAssets& table)
{
    const auto found = table.find(asset.id);
    if (found == table.end())
        refuse("Windows state references absent project media.");
    const AudioAsset& original = *found->second;
    // Media read from the package carry the digest verified against their
    // file while this open loaded them; hashing them again would double the
    // cost of opening. Assets without one are digested here.
    const std::string digest = original.sha256.empty() ? io_detail::audioMediaDigest(original) : original.sha256;
    // Without a source, the sample format is told by which sample data the asset holds: a filled
    // float list means 32-bit float.
    const bool originalFloat = original.source ? original.source->isFloat() : !original.pcmFloat.empty();
    // All these fields are compared before the assignment below, which replaces the values read
    // from the text and would hide a difference. The payload must be the digest followed by
    // ".pcm", 64 hexadecimal digits and 4 characters, which is exactly the 68-byte reference
    // limit.
    if (original.name != asset.name || original.sampleRate != asset.sampleRate || original.channels != asset.channels
        || audioAssetFrameCount(original) != frames || originalFloat != isFloat || payload != digest + ".pcm")
        refuse("Windows state no longer matches the project's media.");
    asset = original;
}

// Reads one asset declaration. Identity, format, duration and size are settled before the payload,
// because they determine how long the payload may be and how many bytes it must stand for.
void readAudioAsset(std::istream& in, ReadState& state)
{
    const TextVersion& version = state.version;
    expectKeyword(in, "audioAsset");
    auto asset = std::make_shared<AudioAsset>();
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint64_t frames = 0;
    readText(in, asset->id);
    readText(in, asset->name);
    readUInt32(in, sampleRate);
    readUInt32(in, channels);
    readUnsignedNumber(in, frames);
    if (asset->id.empty() || state.declared.count(asset->id) != 0)
        refuse("Audio asset IDs must be unique and nonempty.");
    // Tested while still unsigned, so the casts to signed fields below cannot change the value.
    if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 2)
        refuse("Audio assets require 8\xE2\x80\x93"
               "192 kHz mono or stereo PCM.");
    asset->sampleRate = static_cast<std::int32_t>(sampleRate);
    asset->channels = static_cast<std::int32_t>(channels);

    // Texts before version 8 carry neither field; the zeros then mean 16-bit samples embedded in
    // the text.
    std::int32_t format = 0;
    std::int32_t storage = 0;
    if (version.has(8)) {
        readInt32(in, format);
        readInt32(in, storage);
        if (static_cast<std::uint32_t>(format) > 1 || static_cast<std::uint32_t>(storage) > 1)
            refuse("Unknown audio storage format.");
    }
    // A media reference in a text of version 8 to 12 does not count as packaged and stays under
    // the smaller limits.
    const bool packaged = version.has(13) && storage == 1;
    // 16 GiB for packaged media, 256 MiB for other media from version 8 on and 64 MiB before that.
    const std::uint64_t mediaLimit = packaged ? 17179869184ULL : version.has(8) ? 268435456ULL : 67108864ULL;
    // Bytes for one sample of every channel: stereo float gives 2 x 4 = 8.
    const std::uint64_t frameSize = static_cast<std::uint64_t>(channels) * (format == 1 ? 4 : 2);
    const std::uint64_t secondsLimit = version.has(13) ? 7210 : 600;
    // Dividing the limit instead of multiplying the frames keeps a huge frame count from wrapping
    // past the check. Embedded stereo float may have 268435456 / 8 = 33554432 frames; the
    // multiplication further down cannot overflow after this.
    if (frames < 1 || frames > static_cast<std::uint64_t>(sampleRate) * secondsLimit || frames > mediaLimit / frameSize)
        refuse("Audio asset exceeds its duration or media size limit.");

    const std::uint64_t mediaBytes = frames * frameSize;
    // The budget covers all assets read so far together: 1 TiB for packaged media, 1 GiB for other
    // media from version 8 on and 80 MiB before that.
    const std::uint64_t budget = packaged ? 1099511627776ULL : version.has(8) ? 1073741824ULL : 83886080ULL;
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (mediaBytes > budget || state.mediaBytes > budget - mediaBytes)
        refuse("Project media exceeds its memory budget.");
    state.mediaBytes += mediaBytes;

    std::string payload;
    // Base64 turns each started group of 3 bytes into 4 characters, so 4 bytes need (4 + 2) / 3 *
    // 4 = 8. The bound is taken from the media limit, not from this asset's size.
    const std::size_t payloadLimit =
        storage == 1 ? mediaReferenceLimit : static_cast<std::size_t>((mediaLimit + 2) / 3 * 4);
    readQuotedText(in, payload, payloadLimit, false);

    const PcmFormat pcmFormat = format == 1 ? PcmFormat::Float32 : PcmFormat::Int16;
    if (storage == 1) {
        // A Windows-state document takes its media from the manifest's song. Only a text read
        // without that table goes to the package folder.
        if (state.assetTable)
            adoptTableAsset(*asset, frames, format == 1, payload, *state.assetTable);
        else
            loadProjectMedia(*asset, state.packageFolder, payload, mediaBytes, pcmFormat);
    } else {
        if (state.assetTable)
            refuse("Windows state must reference existing media without duplicating PCM.");
        stageEmbeddedPcm(*asset, payload, mediaBytes, pcmFormat);
    }
    // An embedded payload can run to hundreds of megabytes, so its memory is given up before the
    // asset is processed further.
    payload.clear();
    payload.shrink_to_fit();
    boundAudioAsset(asset, readAssetResidentThreshold);
    // The key is a string of its own, because the asset pointer is moved into the table by the
    // same call.
    const std::string identity = asset->id;
    state.declared.emplace(identity, std::move(asset));
}

void readSections(std::istream& in, Song& song)
{
    const std::int64_t count = readItemCount(in, "sections", sectionReadLimit);
    song.sections.assign(static_cast<std::size_t>(count), Section{});
    for (Section& section : song.sections) {
        expectKeyword(in, "section");
        readText(in, section.id);
        readText(in, section.name);
        readInt32(in, section.kind);
        readInt32(in, section.startBar);
        readInt32(in, section.barCount);
        readFloat(in, section.energy);
        readBoolean(in, section.locked);
    }
}

void readTimeline(std::istream& in, Song& song, const TextVersion& version)
{
    const std::int64_t chordCount = readItemCount(in, "chords", chordReadLimit);
    song.chords.clear();
    // Reserves for 65536 chords at most although a million are allowed. Beyond that the list grows
    // only with chords really present in the text, so a false count costs little.
    song.chords.reserve(static_cast<std::size_t>(std::min<std::int64_t>(chordCount, 65536)));
    for (std::int64_t index = 0; index < chordCount; ++index) {
        Chord chord;
        expectKeyword(in, "chord");
        readInt32(in, chord.bar);
        readInt32(in, chord.rootPitchClass);
        readText(in, chord.symbol);
        std::int32_t pitchCount = 0;
        readInt32(in, pitchCount);
        // The unsigned comparison also refuses negative sizes before the resize below.
        if (static_cast<std::uint32_t>(pitchCount) > chordPitchReadLimit)
            refuse("Damaged project: invalid chord size.");
        chord.pitches.resize(static_cast<std::size_t>(pitchCount));
        for (std::int32_t& pitch : chord.pitches)
            readInt32(in, pitch);
        song.chords.push_back(std::move(chord));
    }

    const std::int64_t tempoCount = readItemCount(in, "tempos", tempoReadLimit);
    song.tempos.assign(static_cast<std::size_t>(tempoCount), TempoPoint{});
    for (TempoPoint& point : song.tempos) {
        expectKeyword(in, "tempo");
        readInt64(in, point.tick);
        readDouble(in, point.bpm);
    }

    if (version.has(7)) {
        song.markers.assign(static_cast<std::size_t>(readItemCount(in, "markers", markerReadLimit)), Marker{});
        for (Marker& marker : song.markers) {
            expectKeyword(in, "marker");
            readQuotedText(in, marker.id, markerTextLimit, true);
            readQuotedText(in, marker.name, markerTextLimit, true);
            readInt64(in, marker.tick);
            std::uint64_t color = 0;
            readUnsignedNumber(in, color);
            if (color >= markerColorLimit)
                refuse("Timeline marker color must be a 24-bit RGB value.");
            marker.color = static_cast<std::uint32_t>(color);
        }
        // The two ticks are present in the text only when the flag is 1. Otherwise the loop range
        // of a new Song stays as it is.
        expectKeyword(in, "loopRange");
        bool looped = false;
        readBoolean(in, looped);
        if (looped) {
            TimelineLoopRange range;
            readInt64(in, range.start);
            readInt64(in, range.end);
            song.loopRange = range;
        }
    }
    if (version.has(8)) {
        expectKeyword(in, "arrangementBars");
        readInt32(in, song.arrangementBars);
    }
}

// The effect count is bounded to 8 before the list is sized, and each effect is then read in
// place.
void readMaster(std::istream& in, Song& song)
{
    expectKeyword(in, "masterChannel");
    readFloat(in, song.masterGain);
    readFloat(in, song.masterPan);
    readBoolean(in, song.masterMuted);
    readUnsignedNumber(in, song.masterRevision);
    const std::int64_t count = readItemCount(in, "masterEffects", masterEffectReadLimit);
    song.masterEffects.assign(static_cast<std::size_t>(count), PluginState{});
    for (PluginState& effect : song.masterEffects)
        readPluginState(in, effect);
}

// Follows the order of the sections in the text, so calls cannot be moved for tidiness. Assets
// must come before the tracks and samplers, which look them up in the declared table and record
// their use.
void readSong(std::istream& in, Song& song, ReadState& state)
{
    const TextVersion& version = state.version;
    readSongHead(in, song, version);
    if (version.has(3)) {
        const std::int64_t count = readItemCount(in, "audioAssets", assetReadLimit);
        for (std::int64_t index = 0; index < count; ++index)
            readAudioAsset(in, state);
    }
    expectKeyword(in, "harmonyLocked");
    readBoolean(in, song.harmonyLocked);
    readSections(in, song);
    readTrackRecords(in, song, version.number, state.declared, state.used, state.clipTotals);
    readTimeline(in, song, version);

    if (version.has(8)) {
        readPatternRecords(in, song);
        readClipTrackRecords(in, song);
        readEventTrackRecords(in, song);
        readSamplerTrackRecords(in, song, state.declared, state.used);
        readRoutingRecords(in, song);
        readFrozenTracks(in, song);
        // A song of an older text has no explicit length or meters: its patterns
        // can be judged now. From version 13 they wait for the timing sections,
        // so that a clip past bars x 3,840 ticks of a long meter is measured
        // against the song's real length.
        if (!version.has(13))
            validatePatterns(song);
    }
    if (version.has(11)) {
        readMaster(in, song);
        readPerformanceRecords(in, song);
        readSharedKitRecords(in, song);
    }
    if (version.has(12))
        readPresentationRecords(in, song);
    if (version.has(13)) {
        readTimingRecords(in, song);
        // Comes after readTimingRecords, which supplies the length and meters that the patterns
        // are measured against.
        validatePatterns(song);
    }
    if (version.has(14))
        readStepRowRecords(in, song);

    expectKeyword(in, "END");
    in >> std::ws;
    // Whitespace after END is allowed, as it has just been skipped; any other byte is refused.
    if (in.peek() != std::char_traits<char>::eof())
        refuse("Damaged project: unexpected data after END.");
    // Comparing sizes is enough only as long as the used set holds declared identities, each of
    // them once.
    if (state.declared.size() != state.used.size())
        refuse("Damaged project: an embedded audio asset is not used by any clip.");
}

// An input stream straight over the caller's text: one copy is enough.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text)
    {
        // The stream buffer interface wants non-const pointers, but the class provides no way to
        // write through them. The inherited underflow reports the end of the text once the area is
        // used up. The text must outlive the buffer.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};
} // namespace

Song readProjectText(std::string_view text, const std::filesystem::path& packageFolder,
                     const SongAudioAssets* assetTable)
{
    TextBuffer buffer(text);
    std::istream in(&buffer);
    // Set before the first read, so numbers are parsed with a decimal point and without digit
    // grouping whatever the process locale is.
    in.imbue(std::locale::classic());

    Song song;
    // The header is read while the state is being built, so an unsupported version is refused here
    // and readSong starts at the title.
    ReadState state{TextVersion{readHeader(in)}, packageFolder, assetTable, {}, {}, 0, {}};
    readSong(in, song, state);
    // Runs on the finished song, since limits that span several sections cannot be judged earlier.
    validateProjectLimits(song, false, true);
    return song;
}
} // namespace velmora
