/*
 * Holds the table of project templates and turns an entry into a finished song. The blank and Loop
 * Maker entries go to their own builders; the five styles are assembled here from track, sound and
 * send tables, then optionally given demo notes. A style's position in the template table selects
 * its sounds, seed, swing and drum rhythm, so the table's order is part of the behaviour. The
 * template_detail helpers also serve the Loop Maker builder, which keeps the id scheme of tracks,
 * patterns and clips alike.
 */
#include "project_templates/project_templates.h"

#include "instruments/presets/factory_preset_catalog.h"
#include "patterns/legacy_migration.h"
#include "patterns/loop_generator.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/scales.h"
#include "patterns/shared_kits.h"
#include "plugins/factory_sound_states.h"
#include "plugins/limiter_input_gain.h"
#include "project_format/project_size_limit.h"
#include "project_templates/loop_maker_song.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace velmora {

namespace {

constexpr std::int64_t barTicks = 3840;
constexpr std::int64_t fourBars = 4 * barTicks;
constexpr std::uint64_t templateSeed = 20'260'911;

struct TrackRow {
    const char* name;
    std::int32_t role;
    std::int32_t midiChannel;
    std::int32_t program;
    float gain;
};

// Positions matter beyond this table: soundRows has one column per row, sendRows names rows by
// index, and addDemo fills patterns 1 to 5 in this order.
constexpr std::array<TrackRow, 5> trackRows{{
    {"Drums", 0, 9, 0, 0.6f},
    {"Bass / 808", 3, 0, 38, 0.52f},
    {"Chords", 4, 1, 4, 0.34f},
    {"Melody", 5, 2, 80, 0.3f},
    {"Texture", 6, 3, 89, 0.18f},
}};

// One row per style template (positions 1 to 5), one preset per track position.
constexpr std::array<std::array<const char*, 5>, 5> soundRows{{
    {"drumsynth-1", "808-3", "polysynth-2", "fmkeys-5", "polysynth-1"},
    {"drumsynth-2", "808-6", "fmkeys-1", "fmkeys-7", "polysynth-9"},
    {"drumsynth-3", "808-8", "fmkeys-2", "fmkeys-1", "polysynth-1"},
    {"drumsynth-4", "polysynth-6", "fmkeys-4", "polysynth-4", "polysynth-8"},
    {"drumsynth-5", "polysynth-5", "polysynth-3", "polysynth-7", "polysynth-10"},
}};

struct SendRow {
    std::size_t track; // counted from 0
    // False selects the delay return.
    bool reverb;
    float level;
};

// A track may appear once per effect, because the send id is built from just those two: a second
// reverb row for track 2 would repeat "template-send-reverb-2". The bass, track 1, has no send.
constexpr std::array<SendRow, 6> sendRows{{
    {0, true, 0.08f},
    {2, true, 0.16f},
    {2, false, 0.08f},
    {3, true, 0.16f},
    {3, false, 0.15f},
    {4, true, 0.24f},
}};

const char* reverbReturn = "template-return-reverb";
const char* delayReturn = "template-return-delay";

// Order is significant. "blank" must stay at 0 and the five styles at 1 to 5; an entry inserted
// among them would shift the seeds, sounds and drum rhythms of those after it.
std::vector<ProjectTemplate> buildTable()
{
    return {
        {"blank", "Blank", "One drum kit and an empty four-bar pattern.", 120, 9, 1, 1, false},
        {"trap", "Trap", "Named drum lanes, glide 808, velvet chords, muted plucks and an airy pad.", 140, 5, 1, 1,
         false},
        {"boom-bap", "Boom-Bap", "Dusty drums, warm 808, electric keys, mallets and a soft texture.", 90, 2, 1, 1,
         false},
        {"lo-fi", "Lo-Fi", "Room drums, soft 808, mellow keys and slow warm pads.", 80, 0, 0, 1, false},
        {"house", "House", "Machine drums, mono bass, house keys, glass plucks and wide synths.", 124, 9, 1, 1, false},
        {"techno", "Techno", "Pressure drums, acid bass, digital chords, lead and dark texture.", 130, 2, 1, 1, false},
        {"loop-maker", "Loop Maker",
         "Build a melodic loop: keys, melody, countermelody, bass and texture. Add drums when you want them.", 100, 2,
         1, 1, true},
    };
}

Note drumNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.velocity = velocity;
    return note;
}

// The length is fixed at four bars to match the fourBars patterns these notes go into.
// Progression, voicing, variation and rhythm keep their defaults unless the caller sets them.
LoopGeneratorOptions demoOptions(std::int32_t kind, std::int32_t registerOctave, std::uint64_t seed, double density)
{
    LoopGeneratorOptions options;
    options.kind = kind;
    options.bars = 4;
    options.registerOctave = registerOctave;
    options.seed = seed;
    options.density = density;
    return options;
}

// Unlike setLoopMakerPatternNotes, this gives the notes no ids before storing them.
void storeNotes(Song& song, const std::string& patternId, std::vector<Note> notes)
{
    setPatternNotes(song, patternId, 0, std::move(notes), {}, -1);
}

// The demo of a style template s (1 to 5): fixed drums, generated chords, bass
// and melody, and a pad line an octave above the chords.
void addDemo(Song& song, const ProjectTemplate& entry, std::int32_t s)
{
    const auto& settings = song.settings;
    // Must produce the same ids as addTrackWithPattern does for the prefix "template", or the
    // notes would not reach their tracks.
    const auto pattern = [](int position) { return "template-pattern-" + std::to_string(position); };
    storeNotes(song, pattern(1), templateDrumNotes(s));

    auto chordOptions = demoOptions(0, 3, settings.seed, 0.45);
    chordOptions.progression = entry.scale != 0 ? 1 : 0;
    chordOptions.voicing = (s == 2 || s == 3) ? 2 : 0;
    const auto chords = generateLoop(settings, chordOptions, nullptr);
    // Pattern 3 is stored before 2 and 4 because the bass and melody generators are given it as
    // input.
    storeNotes(song, pattern(3), chords);

    // The offsets 11 and 23 give bass and melody seeds of their own. For style 1 the song seed is
    // 20,260,912, so bass uses 20,260,923 and melody 20,260,935.
    auto bassOptions = demoOptions(2, 2, settings.seed + 11, s >= 4 ? 0.8 : 0.5);
    bassOptions.rhythm = s == 1 ? 2 : 1;
    storeNotes(song, pattern(2), generateLoop(settings, bassOptions, song.findPattern(pattern(3))));

    auto melodyOptions = demoOptions(1, 5, settings.seed + 23, s == 3 ? 0.35 : 0.5);
    melodyOptions.variation = 0.4;
    storeNotes(song, pattern(4), generateLoop(settings, melodyOptions, song.findPattern(pattern(3))));

    std::vector<Note> texture = chords;
    for (auto& note : texture) {
        // An octave above the chord, held at 127: 64 becomes 76 and 118 becomes 127.
        note.pitch = std::min(note.pitch + 12, 127);
        note.velocity = 55;
    }
    storeNotes(song, pattern(5), std::move(texture));

    song.generationHistory.push_back({"Velmora factory templates 1", entry.name + " demo beat",
                                      "An editable four-bar example using bundled instruments."});
}

} // namespace

namespace template_detail {
// Strips blanks from both ends and keeps those inside. For a title of blanks only, begin reaches
// end and the result is empty, which lets callers put in their default title.
std::string trimTitle(const std::string& title)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = title.size();
    while (begin < end && blank(title[begin]))
        ++begin;
    while (end > begin && blank(title[end - 1]))
        --end;
    return title.substr(begin, end - begin);
}

// The node leaves here with exactly one effect, at the front of its list; loopReturn relies on
// that to rename it.
RoutingNode stockEffectReturn(const std::string& id, const std::string& name, float gain, const std::string& effect,
                              const std::map<std::string, double>& parameters)
{
    RoutingNode node;
    node.id = id;
    node.name = name;
    node.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    node.gain = gain;
    node.effects.push_back(stockEffectPresetText(effect, parameters));
    return node;
}

// The target is tied by its id text alone, so it has to equal the id of the return exactly.
Send postFaderSend(const std::string& id, const std::string& target, float level)
{
    Send send;
    send.id = id;
    send.targetId = target;
    send.gain = level;
    send.preFader = false;
    send.enabled = true;
    send.sidechain = false;
    return send;
}

// Joins track, clip and pattern: the clip names the pattern by id and has the same length, so it
// covers the pattern once from tick 0. Pattern and track are appended together, which keeps both
// lists in step while every track is added through here.
void addTrackWithPattern(Song& song, Track track, const std::string& prefix, const std::string& number,
                         const std::string& patternName, std::int64_t length)
{
    MidiPattern pattern;
    pattern.id = prefix + "-pattern-" + number;
    pattern.name = patternName;
    pattern.lengthTicks = length;
    MidiClip clip;
    clip.id = prefix + "-clip-" + number;
    // Copied before the pattern is moved into the song, after which its id can no longer be relied
    // on.
    clip.patternId = pattern.id;
    clip.startTick = 0;
    clip.lengthTicks = length;
    track.midiClips.push_back(clip);
    song.patterns.push_back(std::move(pattern));
    song.tracks.push_back(std::move(track));
}
} // namespace template_detail

const std::vector<ProjectTemplate>& projectTemplates()
{
    // Built on the first call and kept until the program ends, so references to entries stay valid
    // and their addresses can be compared with the start of the table.
    static const std::vector<ProjectTemplate> table = buildTable();
    return table;
}

// Compares ids exactly, including case, and throws rather than falling back to a default entry.
const ProjectTemplate& findProjectTemplate(const std::string& id)
{
    for (const auto& entry : projectTemplates())
        if (entry.id == id)
            return entry;
    throw std::invalid_argument("Choose an available Velmora project template.");
}

// Sets either the sampler or the instrument and leaves the other as it was, so it is meant for a
// track that has neither yet.
void applyFactoryPreset(Track& track, const std::string& presetId)
{
    if (findFactoryPreset(presetId).kind == "808")
        track.sampler = builtin808Preset(presetId);
    else
        track.instrument = factoryPresetPluginState(presetId);
}

// Builds four bars for style s. Styles 4 and 5 share a steady pulse on each quarter of the bar,
// style 1 has the densest run of pitch 42, and styles 2 and 3 delay every second one of those
// notes.
std::vector<Note> templateDrumNotes(std::int32_t s)
{
    std::vector<Note> notes;
    for (std::int64_t b = 0; b < 4; ++b) {
        const std::int64_t o = barTicks * b;
        if (s >= 4) {
            // Four even hits per bar, at 0, 960, 1920 and 2880 ticks from its start.
            for (std::int64_t k = 0; k < 4; ++k)
                notes.push_back(drumNote(o + 960 * k, 240, 36, 105));
        } else {
            notes.push_back(drumNote(o, 240, 36, 108));
            notes.push_back(drumNote(o + 2400, 240, 36, 96));
            // b counts from 0, so the extra hit falls in the second and fourth bars.
            if (b % 2 == 1)
                notes.push_back(drumNote(o + 3360, 240, 36, 92));
        }
        // Style 1 has a single hit in mid-bar at 1920; the others have two, at 960 and 2880.
        if (s == 1) {
            notes.push_back(drumNote(o + 1920, 240, 38, 102));
        } else {
            const std::int32_t pitch = s == 4 ? 39 : 38;
            notes.push_back(drumNote(o + 960, 240, pitch, 96));
            notes.push_back(drumNote(o + 2880, 240, pitch, 101));
        }
        const std::int64_t steps = s == 1 ? 16 : 8;
        // Style 1 gets 16 steps of 240 ticks with notes of 80; the others get 8 steps of 480 with
        // notes of 160.
        const std::int64_t step = barTicks / steps;
        for (std::int64_t i = 0; i < steps; ++i) {
            const bool odd = i % 2 == 1;
            Note hat = drumNote(o + i * step, step / 3, 42, odd ? 64 : 79);
            // The delay is put into startTick and also recorded, so the undelayed place can be
            // recovered: the second step of a bar starts at 520 with a delay of 40, hence 480.
            if (odd && (s == 2 || s == 3)) {
                hat.startTick += 40;
                hat.swingDelayTicks = 40;
            }
            notes.push_back(hat);
        }
        // These fall halfway between the quarter hits, at 480, 1440, 2400 and 3360.
        if (s >= 4)
            for (std::int64_t k = 0; k < 4; ++k)
                notes.push_back(drumNote(o + 480 + 960 * k, 320, 46, 73));
        // Two closing hits in the last bar only, at ticks 14,400 and 14,880 of the pattern.
        if (s == 1 && b == 3) {
            notes.push_back(drumNote(o + 2880, 240, 38, 83));
            notes.push_back(drumNote(o + 3360, 240, 38, 89));
        }
    }
    // Notes were added voice by voice, so they need sorting into time order. Ties go to the lower
    // pitch: at tick 0, 36 comes before 42. The Loop Maker numbers its drum notes in this order.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    });
    return notes;
}

Song createProjectFromTemplate(const std::string& id, bool demo, const std::string& title)
{
    // Asks for four bars without drums, since this function has no parameters for either.
    if (id == "loop-maker")
        return createLoopMakerSong(id, LoopMakerRequest{demo, title, 4, false});
    const auto& entry = findProjectTemplate(id);
    // The demo flag has no effect on a blank project, and the title is passed on untrimmed.
    if (entry.id == "blank")
        return makeBlankSong(title, SongSettings{});

    const auto& table = projectTemplates();
    // The entry's index in the table, from 1 for "trap" to 5 for "techno". The subtraction is
    // valid only because entry refers into that same vector. Blank and Loop Maker have returned by
    // now; their indexes would fall outside soundRows.
    const auto s = static_cast<std::int32_t>(&entry - table.data());
    SongSettings settings;
    settings.baseTempo = entry.tempo;
    settings.keyPitchClass = entry.keyRoot;
    setScale(settings, entry.scale);
    settings.seed = templateSeed + static_cast<std::uint64_t>(s);
    settings.style = entry.name;
    // Applies to the same two styles whose drum notes carry a swing delay.
    settings.swing = (s == 2 || s == 3) ? 0.12f : 0.0f;

    Song song;
    song.tempoMode = 0;
    song.title = template_detail::trimTitle(title);
    if (song.title.empty())
        song.title = entry.name + " project";
    song.settings = settings;
    // The arrangement is eight bars long, while the patterns, clips and loop range cover the first
    // four.
    song.arrangementBars = 8;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = entry.tempo;
    tempo.curve = 0;
    song.tempos = {tempo};
    song.loopRange = TimelineLoopRange{0, fourBars};

    for (std::size_t i = 0; i < trackRows.size(); ++i) {
        const auto number = std::to_string(i + 1);
        const auto& row = trackRows[i];
        Track track;
        track.id = "template-track-" + number;
        track.name = row.name;
        track.role = row.role;
        track.midiChannel = row.midiChannel;
        track.program = row.program;
        track.gain = row.gain;
        applyFactoryPreset(track, soundRows[static_cast<std::size_t>(s - 1)][i]);
        template_detail::addTrackWithPattern(song, std::move(track), "template", number, std::string(row.name) + " 1",
                                             fourBars);
    }

    song.routingNodes = {
        template_detail::stockEffectReturn(reverbReturn, "Shared Reverb", 0.55f, "reverb", {{"mix", 1.0}}),
        template_detail::stockEffectReturn(delayReturn, "Shared Delay", 0.45f, "delay",
                                           {{"mix", 1.0}, {"sync", 1.0}, {"division", 3.0}}),
    };
    // row.track indexes song.tracks directly, so the sends must be added after all five tracks
    // exist.
    for (const auto& row : sendRows)
        song.tracks[row.track].sends.push_back(template_detail::postFaderSend(
            std::string(row.reverb ? "template-send-reverb-" : "template-send-delay-") + std::to_string(row.track),
            row.reverb ? reverbReturn : delayReturn, row.level));

    expandPatterns(song);
    if (demo)
        addDemo(song, entry, s);
    // Runs after addDemo, which stores the drum notes in the pattern that the split divides.
    if (entry.id == "trap") {
        song.tracks[0].name = "Drum Kit";
        DrumKitSplitRequest split;
        split.idPrefix = "template-drum-part-";
        // Without the demo the drum pattern has no notes to show which pads are in use. The three
        // pitches that templateDrumNotes uses for style 1 are therefore listed, and their empty
        // parts are kept.
        if (!demo) {
            split.pads = {36, 38, 42};
            split.keepEmptyParts = true;
        }
        splitDrumKitParts(song, song.tracks[0].id, split);
    }
    // Last, so that the check sees the song after the drum split.
    checkProjectSerializable(song);
    return song;
}

} // namespace velmora
