/*
 * Builds a whole loop workspace song from fixed tables: settings, one pattern per track, two
 * shared returns, the sends to them and, if asked for, generated notes. Position ties the parts
 * together, as row i of the track table becomes track and pattern number i + 1, and the demo fills
 * patterns by that number. Identities and the seed are constants, so equal requests give equal
 * songs. Templates without a loop workspace go to the general template builder instead.
 */
#include "project_templates/loop_maker_song.h"

#include "patterns/loop_generator.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/scales.h"
#include "plugins/limiter_input_gain.h"
#include "project_format/project_size_limit.h"
#include "project_templates/project_templates.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace velmora {

namespace {

// Four bars come to 15,360 ticks and eight to 30,720.
constexpr std::int64_t barTicks = 3840;
constexpr std::uint64_t loopMakerSeed = 20'260'914;

struct TrackRow {
    const char* name;
    std::int32_t role;
    std::int32_t midiChannel;
    float gain;
    float pan;
    const char* sound;
    // An empty value here or in echo means that no send is created at all, which differs from a
    // send at level 0.
    std::optional<float> room;
    std::optional<float> echo;
};

// The demo addresses patterns by these positions. Drums stand last so that leaving them out does
// not renumber the other five.
const std::array<TrackRow, 6> trackRows{{
    {"Keys / Chords", 4, 0, 0.34f, 0.0f, "fmkeys-2", 0.12f, std::nullopt},
    {"Melody", 5, 1, 0.28f, -0.1f, "polysynth-4", 0.12f, 0.1f},
    {"Countermelody", 7, 2, 0.2f, 0.14f, "fmkeys-7", 0.12f, 0.1f},
    {"Bass", 3, 3, 0.48f, 0.0f, "808-6", std::nullopt, std::nullopt},
    {"Texture", 6, 4, 0.15f, 0.0f, "polysynth-9", 0.19f, std::nullopt},
    {"Drums", 0, 9, 0.5f, 0.0f, "drumsynth-2", 0.05f, std::nullopt},
}};

const char* roomReturn = "loop-maker-return-room";
const char* echoReturn = "loop-maker-return-echo";

// The Loop Maker's returns name their effect slot after themselves.
RoutingNode loopReturn(const char* id, const char* name, float gain, const std::string& effect,
                       const std::map<std::string, double>& parameters)
{
    RoutingNode node = template_detail::stockEffectReturn(id, name, gain, effect, parameters);
    // front() is valid because stockEffectReturn always adds exactly one effect.
    node.effects.front().id = std::string(id) + "-effect";
    return node;
}

// Needs the patterns of createLoopMakerSong in place, six of them when drums is set. Chords come
// first because the other generated parts are given the chord pattern as input.
void addDemo(Song& song, std::int32_t bars, bool drums)
{
    const auto& settings = song.settings;
    LoopGeneratorOptions chordOptions;
    chordOptions.kind = 0;
    chordOptions.bars = bars;
    chordOptions.registerOctave = 3;
    chordOptions.seed = settings.seed;
    chordOptions.density = 0.38;
    chordOptions.progression = 1;
    chordOptions.voicing = 2;
    const auto chords = generateLoop(settings, chordOptions, nullptr);
    setLoopMakerPatternNotes(song, 1, chords);

    struct Part {
        std::size_t pattern;
        std::int32_t kind;
        std::int32_t registerOctave;
        // Added to the song's seed so that each part has its own repeatable one: 20,260,914 + 101
        // = 20,261,015 for pattern 2.
        std::uint64_t seedOffset;
        double density;
        double variation;
        std::int32_t rhythm;
    };
    constexpr std::array<Part, 3> parts{{
        {2, 1, 4, 101, 0.42, 0.3, 1},
        {3, 1, 5, 202, 0.22, 0.65, 2},
        {4, 2, 2, 303, 0.4, 0.3, 1},
    }};
    for (const auto& part : parts) {
        LoopGeneratorOptions options;
        options.kind = part.kind;
        options.bars = bars;
        options.registerOctave = part.registerOctave;
        options.seed = settings.seed + part.seedOffset;
        options.density = part.density;
        options.variation = part.variation;
        options.rhythm = part.rhythm;
        // The chord pattern is looked up again each round, since storing the previous part has
        // changed the song in between.
        const auto notes = generateLoop(settings, options, song.findPattern(song.patterns[0].id));
        setLoopMakerPatternNotes(song, part.pattern, notes);
    }

    std::vector<Note> texture = chords;
    for (auto& note : texture) {
        // Raises the chord by an octave and stops at the top MIDI pitch: 60 becomes 72, while 120
        // becomes 127.
        note.pitch = std::min(note.pitch + 12, 127);
        note.velocity = 46;
    }
    setLoopMakerPatternNotes(song, 5, std::move(texture));

    if (drums) {
        auto notes = templateDrumNotes(2);
        if (bars == 8) {
            // The count is taken before the loop because the loop appends to the same vector;
            // testing against size() would never end. The copies start 15,360 ticks later, after
            // every original, so the list stays sorted.
            const std::size_t count = notes.size();
            for (std::size_t i = 0; i < count; ++i) {
                Note again = notes[i];
                again.startTick += 4 * barTicks;
                notes.push_back(again);
            }
        }
        setLoopMakerPatternNotes(song, 6, std::move(notes));
    }

    song.generationHistory.push_back({"Velmora factory templates 1", "Loop Maker demo",
                                      "An editable " + std::to_string(bars) + "-bar melodic loop with "
                                          + (drums ? "optional drums." : "no drum track.")});
}

} // namespace

void setLoopMakerPatternNotes(Song& song, std::size_t patternNumber, std::vector<Note> notes)
{
    // Zero is refused first, as patternNumber - 1 would wrap around for it.
    if (patternNumber == 0 || patternNumber > song.patterns.size())
        throw std::runtime_error("The Loop Maker pattern no longer exists.");
    // Held as a copy, not a reference into song.patterns, because setPatternNotes receives the
    // song to change.
    const std::string patternId = song.patterns[patternNumber - 1].id;
    // Overwrites any id a note already has, which the texture needs because its notes start as
    // copies of the chords.
    for (std::size_t n = 0; n < notes.size(); ++n)
        notes[n].id = patternId + "-note-" + std::to_string(n + 1);
    setPatternNotes(song, patternId, 0, std::move(notes), {}, -1);
}

Song createLoopMakerSong(const std::string& templateId, const LoopMakerRequest& request)
{
    const auto& entry = findProjectTemplate(templateId);
    // bars and drums are ignored on this path. The two builders do not call each other endlessly:
    // createProjectFromTemplate comes back here only for "loop-maker", which the table marks as a
    // loop workspace.
    if (!entry.loopWorkspace)
        return createProjectFromTemplate(templateId, request.demo, request.title);
    if (request.bars != 4 && request.bars != 8)
        throw std::invalid_argument("Choose a four- or eight-bar Loop Maker workspace.");
    const std::int64_t length = request.bars * barTicks;

    Song song;
    song.tempoMode = 0;
    song.title = template_detail::trimTitle(request.title);
    if (song.title.empty())
        song.title = "Untitled loop";
    song.settings.baseTempo = entry.tempo;
    song.settings.keyPitchClass = entry.keyRoot;
    setScale(song.settings, entry.scale);
    song.settings.seed = loopMakerSeed;
    song.settings.style = "Loop Maker";
    song.arrangementBars = request.bars;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = entry.tempo;
    tempo.curve = 0;
    song.tempos = {tempo};
    song.loopRange = TimelineLoopRange{0, length};

    // Takes the first five rows, or all six with drums.
    const std::size_t trackCount = request.drums ? 6 : 5;
    for (std::size_t i = 0; i < trackCount; ++i) {
        const auto number = std::to_string(i + 1);
        const auto& row = trackRows[i];
        Track track;
        track.id = "loop-maker-track-" + number;
        track.name = row.name;
        track.role = row.role;
        track.midiChannel = row.midiChannel;
        track.gain = row.gain;
        track.pan = row.pan;
        applyFactoryPreset(track, row.sound);
        // A preset of kind "808" goes to the sampler and leaves the instrument unset, so the id is
        // given only where an instrument exists.
        if (track.instrument)
            track.instrument->id = track.id + "-instrument";
        template_detail::addTrackWithPattern(song, std::move(track), "loop-maker", number,
                                             std::string(row.name) + " loop", length);
    }

    song.routingNodes = {
        loopReturn(roomReturn, "Shared Room", 0.42f, "reverb", {{"mix", 1.0}}),
        loopReturn(echoReturn, "Shared Echo", 0.32f, "delay", {{"mix", 1.0}, {"sync", 1.0}, {"division", 3.0}}),
    };
    // Send ids count from 0 while track ids count from 1: "loop-maker-track-2" owns
    // "loop-maker-room-send-1".
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        const auto& row = trackRows[i];
        if (row.room)
            song.tracks[i].sends.push_back(
                template_detail::postFaderSend("loop-maker-room-send-" + std::to_string(i), roomReturn, *row.room));
        if (row.echo)
            song.tracks[i].sends.push_back(
                template_detail::postFaderSend("loop-maker-echo-send-" + std::to_string(i), echoReturn, *row.echo));
    }

    expandPatterns(song);
    if (request.demo)
        addDemo(song, request.bars, request.drums);
    // Comes last so that the check covers the demo notes and the history entry as well.
    checkProjectSerializable(song);
    return song;
}

} // namespace velmora
