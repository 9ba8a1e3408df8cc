/*
 * Builds Song values for the project tests and offers small helpers that write a song as text,
 * alter that text and capture an exception's message. The songs come in three kinds: a minimal
 * one, a fixed one that fills many parts of the model at once, and one drawn from a seed. Objects
 * refer to each other by id, so clips, patterns, buses, sends, lanes and frozen pairs must use
 * matching strings. Locals are copied into the song when added, so each has to be finished first.
 * In the seeded builder the sequence of draws decides the result.
 */
#include "tests/project_format/project_text_fixtures.h"

#include "patterns/scales.h"
#include "project_format/canonical_base64.h"
#include "project_format/project_text.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

namespace velmora::tests {
namespace {
// Length of one bar in ticks. The verse in richSong starts at bar 4, so its anchor is 4 * 3840 =
// 15360.
constexpr std::int64_t bar = 3840;

// The one flag picks between two sets of values. Effects come out bypassed and instruments active,
// so both states of bypassed occur. The quotes in the instrument's name have to be escaped when it
// is written as quoted text.
PluginState pluginSlot(const std::string& id, bool instrument)
{
    PluginState slot;
    slot.id = id;
    slot.name = instrument ? "Velmora Poly \"Synth\"" : "Velmora Delay";
    slot.format = "Velmora";
    slot.identifier = instrument ? "velmora.instrument.polysynth" : "velmora.effect.delay";
    slot.descriptionXml = "<PLUGIN name=\"" + slot.name + "\"/>";
    // The payload is derived from the id, so slots with different ids hold different state. It is
    // stored as base64 text, not as raw bytes.
    slot.state = encodeBase64(id + " state bytes");
    slot.bypassed = !instrument;
    slot.instrument = instrument;
    return slot;
}

// Supplies an asset whose samples are in pcmFloat. It is shared as const, so clips can refer to it
// without changing it.
std::shared_ptr<const AudioAsset> floatAsset(const std::string& id, std::size_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = "Float pad";
    asset->sampleRate = 44100;
    asset->channels = 2;
    // One element per channel and frame: 240 frames need 480 elements.
    asset->pcmFloat.resize(frames * 2);
    // A ramp that repeats after 97 samples, from -0.5 up to 96/97 - 0.5, about 0.49. Most steps of
    // 1/97 have no exact binary form, so the samples use the full precision of a float.
    for (std::size_t i = 0; i < asset->pcmFloat.size(); ++i)
        asset->pcmFloat[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    return asset;
}

// Velocity is fixed at 100 and the remaining fields keep their defaults. Either id may be empty,
// which richSong uses for pattern notes without a region and for a note without an id.
Note trackNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string regionId, std::string id)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.velocity = 100;
    note.regionId = std::move(regionId);
    note.id = std::move(id);
    return note;
}
} // namespace

// One section, one track and one default tempo point; whatever is not set here keeps the default
// of its type.
Song minimalSong()
{
    Song song;
    Section section;
    section.id = "section-1";
    section.name = "Intro";
    section.barCount = 8;
    section.energy = 0.5f;
    song.sections.push_back(section);
    Track track;
    track.id = "track-1";
    track.name = "Lead";
    song.tracks.push_back(track);
    song.tempos.push_back(TempoPoint{});
    return song;
}

// The frames argument scales the audio and leaves the rest of the song alone. With 480, the
// rendered and original assets hold 480 frames, the float asset 240 and the kick sample 24.
Song richSong(std::uint64_t frames)
{
    const std::int64_t f = static_cast<std::int64_t>(frames);
    Song song;
    // Puts a two-byte character, quotes and a backslash in one string, so UTF-8 and escaping are
    // exercised together. The prompt below adds a raw newline.
    song.title = "Caf\xC3\xA9 \"night\" \\ mix";
    song.settings.prompt = "warm\nline two";
    song.settings.scale = 2;
    // Derived from the same scale number as the line above, so the two settings cannot disagree.
    song.settings.minor = scaleIsMinor(2);
    // The largest 64-bit unsigned value; reading it through a signed integer or a double would
    // lose it.
    song.settings.seed = 18446744073709551615ull;
    // The first tempo point further down repeats this figure, just as randomSong reuses its base
    // tempo.
    song.settings.baseTempo = 97.25;
    song.generationHistory.push_back({"model-a", "a prompt", "a summary \xE2\x9C\x93"});
    song.harmonyLocked = true;

    Section intro;
    intro.id = "section-intro";
    intro.name = "Intro";
    intro.kind = 1;
    intro.barCount = 4;
    intro.energy = 0.25f;
    intro.locked = true;
    Section verse;
    verse.id = "section-verse";
    verse.name = "Verse";
    verse.kind = 2;
    verse.startBar = 4;
    verse.barCount = 4;
    verse.energy = 0.75f;
    // The anchor states in ticks what startBar and barCount state in bars. The intro has no
    // anchor, so both forms are present.
    verse.anchorStartTick = 4 * bar;
    verse.anchorLengthTicks = 4 * bar;
    song.sections = {intro, verse};
    // Matches the sections: four bars of intro plus four bars of verse.
    song.arrangementBars = 8;

    // Pattern placed twice on the drum owner, once with an origin elsewhere.
    MidiPattern beat;
    beat.id = "pattern-beat";
    beat.name = "Beat";
    beat.lengthTicks = 2 * bar;
    beat.revision = 7;
    // Pattern notes have an empty region id, and their ticks count from the start of the pattern.
    // Regions come in only on the track that places it.
    Note kick = trackNote(0, 240, 36, "", "note-kick");
    kick.probability = 0.75f;
    kick.ratchets = 2;
    kick.swingDelayTicks = 12;
    kick.chanceSeed = -5;
    Note snare = trackNote(960, 240, 38, "", "note-snare");
    snare.chanceSeed = 42;
    beat.notes = {kick, snare};
    ControllerEvent cc;
    cc.tick = 0;
    cc.controller = 7;
    cc.value = 100;
    cc.id = "cc-volume";
    beat.controllers.push_back(cc);
    // The groups add up to the beats of the bar, 2 + 2 = 4 here and 2 + 2 + 3 = 7 in the song's
    // second meter.
    beat.meters.push_back(MeterPoint{0, 4, 4, {2, 2}});
    song.patterns.push_back(beat);
    // Covers a pattern that has no notes, no name and no clip pointing at it.
    MidiPattern unused;
    unused.id = "pattern-empty";
    unused.name = "";
    unused.lengthTicks = bar;
    song.patterns.push_back(unused);

    Track drums;
    drums.id = "track-drums";
    drums.name = "Drums";
    drums.role = 1;
    drums.midiChannel = 9;
    drums.program = 0;
    drums.gain = 0.8f;
    drums.pan = -0.25f;
    drums.revision = 3;
    drums.color = 0x336699;
    drums.sharedKit = true;
    MidiClip first;
    first.id = "clip-beat-1";
    first.patternId = beat.id;
    first.startTick = 0;
    // Twice the length of the two-bar pattern, so with looping on the beat is heard two times.
    first.lengthTicks = 4 * bar;
    first.looping = true;
    first.placementName = "Beat \"A\"";
    // Starting from a copy keeps the same patternId and needs only the differences below. The clip
    // begins at bar 4, where the first one ends.
    MidiClip second = first;
    second.id = "clip-beat-2";
    second.startTick = 4 * bar;
    second.lengthTicks = 2 * bar;
    second.sourceOffsetTicks = 960;
    second.looping = false;
    second.muted = true;
    second.locked = true;
    second.sourceTrackId = "track-keys";
    // No clip in this song has this id, so the origin is just a recorded name that cannot be
    // looked up here.
    second.sourceClipId = "clip-elsewhere";
    second.placementName = "";
    // A shared kit's owner plays only through its drum part tracks, so the placed
    // beat lives on a MIDI track of its own.
    Track beatTrack;
    beatTrack.id = "track-beat";
    beatTrack.name = "Beat";
    beatTrack.role = 1;
    beatTrack.midiChannel = 9;
    beatTrack.midiClips = {first, second};
    // The played note carries the id of the pattern's kick and is tied to the clip by its region.
    // Its chanceSeed is 9 where the pattern has -5, so a note rebuilt from the pattern instead of
    // being read would show up as a difference.
    Note played = trackNote(0, 240, 36, first.id, "note-kick");
    played.chanceSeed = 9;
    beatTrack.notes = {played};
    // A copy of the pattern's event with the same id; the region is the only thing that changes.
    ControllerEvent playedCc = cc;
    playedCc.regionId = first.id;
    beatTrack.controllers = {playedCc};
    // Another copy of the first clip, but kept in the drum track's backup list and not among the
    // clips of a track.
    MidiClip backup = first;
    backup.id = "clip-backup";
    backup.sourceTrackId = "track-drums";
    backup.sourceClipId = "clip-original";
    backup.placementName = "Kit source";
    drums.kitSourceBackups = {backup};
    // Rows are keyed by pitch, and 36 and 38 are also the pitches of the beat's notes and of the
    // sampler pads. The two flags are opposite in the two rows, so swapping them on reading would
    // be visible.
    drums.stepRows[36] = StepRow{"Kick", false, true};
    drums.stepRows[38] = StepRow{"Snare \xE2\x99\xAA", true, false};
    SamplerSettings rack;
    rack.type = 1;
    rack.mono = true;
    rack.voices = 16;
    SamplerPad pad;
    pad.note = 36;
    pad.name = "Kick";
    pad.oneShot = true;
    // The minimum of 1 keeps the sample from being empty: below 20 frames the integer division
    // gives 0. endFrame repeats the expression so that it matches the length asked for here.
    pad.source.asset = rampAsset("asset-kick", std::max<std::int64_t>(f / 20, 1));
    pad.source.endFrame = std::max<std::int64_t>(f / 20, 1);
    pad.source.chokeGroup = 1;
    rack.pads.push_back(pad);
    // The copy refers to the same asset as the kick pad, so one sample serves two pads. Only note,
    // name and choke group differ.
    SamplerPad snarePad = pad; // the snare part below plays this pad
    snarePad.note = 38;
    snarePad.name = "Snare";
    snarePad.source.chokeGroup = 0;
    rack.pads.push_back(snarePad);
    drums.sampler = rack;
    // push_back stores copies, so the rack, backups and clips must be in place by now; later
    // changes to these locals would not reach the song.
    song.tracks.push_back(drums);
    song.tracks.push_back(beatTrack);

    Track keys;
    keys.id = "track-keys";
    keys.name = "Keys";
    keys.muted = true;
    keys.locked = true;
    keys.instrument = pluginSlot("slot-instrument", true);
    keys.effects = {pluginSlot("slot-delay", false), pluginSlot("slot-delay-2", false)};
    // Both notes lie within phrase-a, which spans ticks 0 to 7680: the second starts at 3840 and
    // ends at 5760. Its empty id covers notes that have none.
    keys.notes = {trackNote(0, 960, 60, "phrase-a", "n-1"), trackNote(3840, 1920, 64, "phrase-a", "")};
    keys.notes[0].probability = 0.5f;
    keys.notes[0].ratchets = 3;
    keys.notes[0].swingDelayTicks = -7;
    ControllerEvent modulation;
    modulation.tick = 480;
    modulation.controller = 1;
    modulation.value = 64;
    modulation.regionId = "phrase-a";
    modulation.id = "cc-mod";
    keys.controllers = {modulation};
    // The second phrase starts where the first ends and has neither name nor id.
    keys.phrases = {Phrase{0, 2 * bar, "Phrase A", "phrase-a"}, Phrase{2 * bar, bar, "", ""}};
    // Names the bus built further down; the two strings must stay equal, as must the send's target
    // and the id of the return.
    keys.outputId = "bus-1";
    keys.sends.push_back(Send{"send-keys", "return-1", 0.5f, true, false, false});
    song.tracks.push_back(keys);

    Track audio = audioTrack("track-audio");
    // Equal length but separate ids: the clip plays the rendered asset while its tempo-follow
    // state refers to the original.
    auto rendered = rampAsset("asset-rendered", frames);
    auto original = rampAsset("asset-original", frames);
    AudioClip clip = audioClip("clip-audio", rendered, bar, frames / 2);
    clip.gain = 0.9f;
    clip.fadeIn = 0.1;
    clip.fadeOut = 0.25;
    clip.fadeInCurve = 1;
    clip.fadeOutCurve = 3;
    clip.color = 0xAA5500;
    clip.groupId = "group-1";
    // This has to come first, since the lines below reach through tempoFollow to fill in its
    // members.
    clip.tempoFollow = followState(original, 2 * bar);
    // Each anchor pairs a tick with a frame, so the two bars up to tick 7680 cover the whole
    // asset.
    clip.tempoFollow->tempoAnchors = {{0, 0}, {2 * bar, frames}};
    clip.tempoFollow->renderedLengthTicks = 2 * bar;
    // Markers give the frame first and the tick second. The middle one lies on the straight line
    // between the ends: a quarter of the frames at 1920, a quarter of 7680 ticks.
    clip.tempoFollow->warpMarkers = {WarpMarker{"warp-start", 0, 0, false},
                                     WarpMarker{"warp-mid", frames / 4, 1920, true},
                                     WarpMarker{"warp-end", frames, 2 * bar, false}};
    clip.tempoFollow->warpDownbeat = 960;
    // A copy taken once the markers are filled in; any earlier it would be empty.
    clip.tempoFollow->renderedWarpMarkers = clip.tempoFollow->warpMarkers;
    clip.tempoFollow->renderedContext = 12345;
    clip.timingLinkId = "link-1";
    AudioClipState before;
    // The earlier state keeps the clip's own id, which ties the history entry to the clip it
    // belongs to.
    before.id = clip.id;
    before.name = "Before cleanup";
    before.startTick = bar;
    before.frameCount = frames / 2;
    // Brings a float asset into the song through the history alone; no clip plays it directly.
    before.asset = floatAsset("asset-float", frames / 2);
    clip.processingHistory.push_back(ProcessingStep{"Noise cleanup", {before}});
    // Shares the rendered asset with the first clip and has a start in seconds as well as one in
    // ticks.
    AudioClip anchored = audioClip("clip-anchored", rendered, 6 * bar, frames / 4);
    anchored.absoluteStartSeconds = 12.5;
    audio.audioClips = {clip, anchored};
    song.tracks.push_back(audio);

    Track frozen = audioTrack("track-keys-frozen");
    frozen.name = "Keys (frozen)";
    // The render of the muted, locked keys: one locked clip at the start whose
    // asset holds the release tail the pair records beyond the clip.
    AudioClip render = audioClip("clip-keys-frozen", rendered, 0, frames - frames / 4);
    render.locked = true;
    frozen.audioClips = {render};
    song.tracks.push_back(frozen);

    Track snarePart;
    snarePart.id = "track-snare";
    snarePart.name = "Snare part";
    // The part has no pads of its own: it names the kit's owner by id and one of the owner's pads
    // by note, so both must exist on the drum track.
    snarePart.sharedKitOwnerId = "track-drums";
    snarePart.kitPadNote = 38;
    song.tracks.push_back(snarePart);

    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Keys bus";
    bus.gain = 0.7f;
    bus.pan = 0.1f;
    bus.effects = {pluginSlot("bus-fx", false)};
    // This send goes to the same return as the one from the keys track, so the return has two
    // sources. Its flags also differ from that send's.
    bus.sends.push_back(Send{"send-bus", "return-1", 0.25f, false, true, false});
    RoutingNode ret;
    ret.id = "return-1";
    ret.name = "Reverb";
    ret.kind = 1;
    song.routingNodes = {bus, ret};
    AutomationLane lane;
    lane.id = "lane-volume";
    lane.targetId = "track-keys";
    lane.target = 0;
    lane.revision = 2;
    // The points are in rising tick order, and the second has no id.
    lane.points = {AutomationPoint{0, 0.5, 0, "p-1"}, AutomationPoint{2 * bar, 0.75, 2, ""}};
    song.automationLanes.push_back(lane);
    FrozenTrackPair pair;
    pair.id = "freeze-1";
    pair.sourceTrackId = "track-keys";
    pair.audioTrackId = "track-keys-frozen";
    // Differs from the keys track itself, which is muted, so the two flags must be stored
    // separately.
    pair.sourceMuted = false;
    pair.releaseTailFrames = frames / 4; // the rest of the rendered asset beyond its clip
    pair.clonedAutomation = {"lane-volume-frozen"};
    pair.frozenSendTargets = {FrozenSendTarget{"bus-1", "send-bus", "track-keys"}};
    pair.frozenSendLinks = {FrozenLink{"send-keys", "send-keys-frozen"}};
    pair.frozenAutomationLinks = {FrozenLink{"lane-volume", "lane-volume-frozen"}};
    song.frozenTracks.push_back(pair);

    song.masterGain = 0.9f;
    song.masterPan = -0.1f;
    song.masterMuted = true;
    song.masterRevision = 11;
    song.masterEffects = {pluginSlot("master-limiter", false)};

    Chord chord;
    chord.bar = 0;
    // Agrees with the lowest pitch below: 57 modulo 12 is 9.
    chord.rootPitchClass = 9;
    chord.symbol = "Am";
    chord.pitches = {57, 60, 64};
    // Starts as a copy, then drops the pitches and gains an anchor 960 ticks into bar 4, at 4 *
    // 3840 + 960 = 16320. This covers a chord without pitches as well as one with an anchor.
    Chord anchoredChord = chord;
    anchoredChord.bar = 4;
    anchoredChord.symbol = "F";
    anchoredChord.pitches = {};
    anchoredChord.anchorTick = 4 * bar + 960;
    song.chords = {chord, anchoredChord};

    TempoPoint start;
    start.bpm = 97.25;
    start.curve = 1;
    // The ramp ends at two bars with 110.5, exactly the tick and tempo of the next point.
    start.ramp = TempoRamp{0, 2 * bar, 97.25, 110.5};
    TempoPoint later;
    later.tick = 2 * bar;
    later.bpm = 110.5;
    later.curve = 2;
    TempoPoint last;
    last.tick = 6 * bar;
    last.bpm = 90.0;
    song.tempos = {start, later, last};
    // The second meter begins at tick 15360, where the verse starts.
    song.meters = {MeterPoint{0, 4, 4, {}}, MeterPoint{4 * bar, 7, 8, {2, 2, 3}}};

    song.markers.push_back(Marker{"marker-1", "Drop \xF0\x9F\x8E\xB5", 2 * bar, 0xFF0000});
    // Loops over the first four bars, which are the intro.
    song.loopRange = TimelineLoopRange{0, 4 * bar};
    return song;
}

// A given seed yields the same song in each run of one build. The standard leaves the
// distributions' algorithms open, so another standard library may turn the same seed into another
// song. Adding, removing or moving a draw changes what follows it.
Song randomSong(std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    // Both ends are included and low must not exceed high, which the callers below ensure by how
    // they choose their bounds.
    auto between = [&random](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    auto chance = [&random](double probability) { return std::bernoulli_distribution(probability)(random); };
    // Mixes plain words with strings that are hard to store: empty, quotes, backslash, newline,
    // tab, multi-byte characters and outer spaces. text() draws an index from 0 to 9, so that
    // range must follow the number of entries.
    static const char* const texts[] = {"",
                                        "a",
                                        "Intro",
                                        "quote \" inside",
                                        "back\\slash",
                                        "line\nbreak",
                                        "caf\xC3\xA9",
                                        "\xE2\x99\xAA notes",
                                        "tab\there",
                                        "  spaced  "};
    auto text = [&]() { return std::string(texts[between(0, 9)]); };
    // A whole number of thousandths, moved by 1e-7 in half of the draws so that the value is not a
    // tidy decimal.
    auto unitFloat = [&]() { return static_cast<float>(between(0, 1000)) / 1000.0f + 1e-7f * chance(0.5); };

    Song song;
    // The seed in the title shows which song a failing test was using, and keeps the title from
    // being empty.
    song.title = text() + std::to_string(seed);
    song.settings.seed = static_cast<std::uint64_t>(random());
    song.settings.baseTempo = 60.0 + static_cast<double>(between(0, 14000)) / 100.0;
    song.settings.keyPitchClass = static_cast<std::int32_t>(between(0, 11));
    song.settings.energy = unitFloat();
    song.settings.swing = unitFloat();
    song.settings.style = text();
    song.settings.prompt = text();
    song.harmonyLocked = chance(0.5);

    const std::int32_t bars = static_cast<std::int32_t>(between(2, 16));
    const std::int64_t end = bars * bar;
    // The split may equal bars, in which case the first section fills the song and no second one
    // is made. With 6 bars and a split of 4, the second section starts at bar 4 and has 2 bars.
    const std::int32_t split = static_cast<std::int32_t>(between(1, bars));
    Section first;
    first.id = "s-a";
    first.name = text();
    first.barCount = split;
    first.energy = unitFloat();
    song.sections.push_back(first);
    if (split < bars) {
        Section second;
        second.id = "s-b";
        second.name = text();
        second.kind = static_cast<std::int32_t>(between(0, 6));
        second.startBar = split;
        second.barCount = bars - split;
        second.locked = chance(0.5);
        if (chance(0.5)) {
            second.anchorStartTick = split * bar;
            second.anchorLengthTicks = (bars - split) * bar;
        }
        song.sections.push_back(second);
    }
    if (chance(0.5))
        song.arrangementBars = bars;

    song.tempos.push_back(TempoPoint{0, song.settings.baseTempo, static_cast<std::int32_t>(between(0, 2)), {}});
    // The tick starts at 1, so this point cannot fall on the first one. Dividing by 7 gives tempos
    // without a short decimal form. The braces guarantee that the draws inside them happen from
    // left to right.
    if (chance(0.5))
        song.tempos.push_back(TempoPoint{between(1, end),
                                         80.0 + static_cast<double>(between(0, 1000)) / 7.0,
                                         static_cast<std::int32_t>(between(0, 2)),
                                         {}});
    song.tempoMode = static_cast<std::uint32_t>(between(0, 1));
    if (chance(0.5))
        song.meters.push_back(MeterPoint{0, 4, 4, {}});
    // Halves the song, rounds down to a whole bar and goes one bar further, so the change falls on
    // a multiple of bar. With 5 bars, 9600 / 3840 gives 2 and the tick is 3 * 3840 = 11520.
    if (chance(0.3))
        song.meters.push_back(MeterPoint{end / 2 / bar * bar + bar, 3, 4, {}});

    const std::int64_t patternCount = between(0, 3);
    for (std::int64_t index = 0; index < patternCount; ++index) {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(index);
        pattern.name = text();
        pattern.lengthTicks = between(1, 4) * bar;
        pattern.revision = static_cast<std::uint64_t>(between(0, 99));
        const std::int64_t notes = between(0, 12);
        for (std::int64_t n = 0; n < notes; ++n) {
            Note note;
            // Starting at most one tick before the end leaves room for a length of at least 1, and
            // the length is drawn from what remains, so notes stay inside the pattern.
            note.startTick = between(0, pattern.lengthTicks - 1);
            note.lengthTicks = between(1, pattern.lengthTicks - note.startTick);
            note.pitch = static_cast<std::int32_t>(between(40, 90));
            note.velocity = static_cast<std::int32_t>(between(1, 127));
            note.locked = chance(0.2);
            // Numbered ids are unique within the pattern only; the same ones return in the next.
            // About one note in five has none.
            note.id = chance(0.8) ? "pn-" + std::to_string(n) : "";
            note.probability = unitFloat();
            note.ratchets = static_cast<std::int32_t>(between(1, 16));
            note.swingDelayTicks = between(-60, 60);
            // Keeps the low 32 bits of a 64-bit draw, so negative seeds occur too.
            note.chanceSeed = static_cast<std::int32_t>(random());
            pattern.notes.push_back(note);
        }
        // Unlike a note, a controller event may sit exactly at the end of the pattern.
        if (chance(0.5))
            pattern.controllers.push_back(ControllerEvent{between(0, pattern.lengthTicks),
                                                          static_cast<std::int32_t>(between(0, 127)),
                                                          static_cast<std::int32_t>(between(0, 127)), "", "pc"});
        if (chance(0.3))
            pattern.meters.push_back(MeterPoint{0, 3, 4, {}});
        song.patterns.push_back(pattern);
    }

    // At least one track is made, which the automation lane below relies on when it takes the
    // front track, and which makes t-0 a track that exists.
    const std::int64_t trackCount = between(1, 5);
    for (std::int64_t index = 0; index < trackCount; ++index) {
        Track track;
        track.id = "t-" + std::to_string(index);
        track.name = text();
        track.role = static_cast<std::int32_t>(between(0, 7));
        track.midiChannel = static_cast<std::int32_t>(between(0, 15));
        track.program = static_cast<std::int32_t>(between(0, 127));
        track.gain = unitFloat();
        track.pan = unitFloat() * 2.0f - 1.0f;
        track.soloed = chance(0.2);
        track.revision = static_cast<std::uint64_t>(random());
        track.color = static_cast<std::uint32_t>(between(0, 0xFFFFFF));
        // Without patterns there is nothing to place, and the index range below would run from 0
        // to -1. The empty test comes first, so no chance is drawn in that case.
        if (!song.patterns.empty() && chance(0.6)) {
            const std::int64_t clips = between(1, 3);
            for (std::int64_t c = 0; c < clips; ++c) {
                MidiClip clip;
                clip.id = track.id + "-clip-" + std::to_string(c);
                // The reference stays valid because no pattern is added while the tracks are
                // built.
                const MidiPattern& pattern = song.patterns[static_cast<std::size_t>(
                    between(0, static_cast<std::int64_t>(song.patterns.size()) - 1))];
                clip.patternId = pattern.id;
                clip.startTick = between(0, end - 1);
                clip.lengthTicks = between(1, end - clip.startTick);
                clip.sourceOffsetTicks = between(0, pattern.lengthTicks - 1);
                clip.looping = chance(0.5);
                clip.transpose = static_cast<std::int32_t>(between(-12, 12));
                clip.muted = chance(0.2);
                clip.placementName = text();
                if (chance(0.3)) {
                    clip.sourceTrackId = "t-0";
                    clip.sourceClipId = "origin";
                }
                track.midiClips.push_back(clip);
                // One tick is the shortest length a clip can have, so this note fits its clip
                // whatever was drawn.
                Note played;
                played.startTick = clip.startTick;
                played.lengthTicks = 1;
                played.regionId = clip.id;
                played.id = "played-" + std::to_string(c);
                played.chanceSeed = static_cast<std::int32_t>(random());
                track.notes.push_back(played);
            }
        } else {
            // Tracks without placed patterns carry their notes directly, limited to the song's end
            // in the same way as the clips.
            const std::int64_t notes = between(0, 10);
            for (std::int64_t n = 0; n < notes; ++n) {
                Note note;
                note.startTick = between(0, end - 1);
                note.lengthTicks = between(1, end - note.startTick);
                note.pitch = static_cast<std::int32_t>(between(0, 127));
                note.velocity = static_cast<std::int32_t>(between(1, 127));
                note.regionId = chance(0.5) ? "phrase" : "";
                track.notes.push_back(note);
            }
            track.controllers.push_back(ControllerEvent{between(0, end), 64, 127, "", "c-" + track.id});
            if (chance(0.5))
                track.phrases.push_back(Phrase{0, between(1, end), text(), "phrase"});
        }
        if (chance(0.5))
            track.stepRows[static_cast<std::int32_t>(between(0, 127))] =
                StepRow{chance(0.5) ? "Row \"x\"" : "", chance(0.5), chance(0.5)};
        song.tracks.push_back(track);
    }

    const std::int64_t chords = between(0, 4);
    for (std::int64_t index = 0; index < chords; ++index) {
        Chord chord;
        chord.bar = static_cast<std::int32_t>(between(0, bars - 1));
        chord.rootPitchClass = static_cast<std::int32_t>(between(0, 11));
        chord.symbol = text();
        // The count is drawn once, in the loop's first part, and then runs down; drawing it in the
        // condition would give a new limit on each pass.
        for (std::int64_t p = between(0, 5); p > 0; --p)
            chord.pitches.push_back(static_cast<std::int32_t>(between(0, 127)));
        if (chance(0.3))
            chord.anchorTick = between(0, end - 1);
        song.chords.push_back(chord);
    }
    const std::int64_t markers = between(0, 3);
    // The fixed prefix keeps the name from being empty when text() returns an empty string.
    for (std::int64_t index = 0; index < markers; ++index)
        song.markers.push_back(Marker{"m-" + std::to_string(index), "Marker " + text(), between(0, end - 1),
                                      static_cast<std::uint32_t>(between(0, 0xFFFFFF))});
    if (chance(0.5)) {
        const std::int64_t loopStart = between(0, end - 1);
        // The start is at most end - 1, so the lower bound here never passes end and the loop is
        // at least one tick long.
        song.loopRange = TimelineLoopRange{loopStart, between(loopStart + 1, end)};
    }
    song.masterGain = unitFloat() * 2.0f;
    song.masterRevision = static_cast<std::uint64_t>(between(0, 5));
    if (chance(0.3))
        song.masterEffects.push_back(pluginSlot("master-" + std::to_string(seed), false));

    // Mixer: a bus and a return, outputs, sends, plug-in slots, automation.
    if (chance(0.5)) {
        RoutingNode bus;
        bus.id = "bus-r";
        bus.name = text();
        bus.gain = unitFloat();
        bus.muted = chance(0.3);
        RoutingNode ret;
        ret.id = "return-r";
        ret.name = text();
        ret.kind = 1;
        ret.pan = unitFloat() - 0.5f;
        if (chance(0.5))
            ret.effects.push_back(pluginSlot("ret-fx", false));
        // Has to precede the copy into routingNodes on the next line.
        bus.sends.push_back(Send{"bus-send", ret.id, unitFloat(), chance(0.5), chance(0.5), false});
        song.routingNodes = {bus, ret};
        // Outputs and sends are drawn only inside this block, so they cannot name a bus or return
        // that was not created.
        for (Track& track : song.tracks) {
            if (chance(0.5))
                track.outputId = bus.id;
            if (chance(0.5))
                track.sends.push_back(
                    Send{track.id + "-send", ret.id, unitFloat() * 2.0f, chance(0.5), chance(0.5), false});
        }
    }
    // Runs before the audio track is added, so that track gets no plug-ins from here. The kind
    // test comes first, so tracks of another kind use up no draw for an instrument.
    for (Track& track : song.tracks) {
        if (track.kind == 0 && chance(0.4))
            track.instrument = pluginSlot(track.id + "-instrument", true);
        if (chance(0.3))
            track.effects.push_back(pluginSlot(track.id + "-fx", false));
    }
    if (chance(0.5)) {
        AutomationLane lane;
        lane.id = "lane-" + std::to_string(seed);
        lane.targetId = song.tracks.front().id;
        lane.target = static_cast<std::int32_t>(between(0, 1)); // volume or pan
        lane.readMode = static_cast<std::int32_t>(between(0, 1));
        lane.revision = static_cast<std::uint64_t>(between(0, 9));
        std::int64_t tick = 0;
        // The first point is at tick 0 and each later one at least one tick further on, so the
        // ticks rise strictly. The number in the ids runs downward.
        for (std::int64_t point = between(0, 4); point > 0; --point) {
            lane.points.push_back(AutomationPoint{tick, lane.target == 0 ? unitFloat() : unitFloat() - 0.5,
                                                  static_cast<std::int32_t>(between(0, 2)),
                                                  chance(0.5) ? "pt-" + std::to_string(point) : ""});
            tick += between(1, end / 8 + 1);
            if (tick > end)
                break;
        }
        song.automationLanes.push_back(lane);
    }
    // An audio track with embedded 16-bit sources.
    if (chance(0.4) && song.tracks.size() < 64) {
        Track audio = audioTrack("t-audio");
        const std::uint64_t frames = static_cast<std::uint64_t>(between(48, 480));
        auto asset = rampAsset("asset-" + std::to_string(between(0, 99)), frames, static_cast<int>(between(1, 2)));
        // The clip uses half of its asset, 24 to 240 frames.
        AudioClip clip = audioClip("clip-a", asset, between(0, end - 1), frames / 2);
        clip.gain = unitFloat();
        clip.muted = chance(0.3);
        clip.color = static_cast<std::uint32_t>(between(0, 0xFFFFFF));
        clip.groupId = text();
        if (chance(0.5)) {
            AudioClipState state;
            state.id = clip.id;
            state.name = text();
            state.startTick = clip.startTick;
            state.frameCount = frames / 2;
            // The history refers to the same asset as the clip, so one asset is reached in two
            // ways.
            state.asset = asset;
            clip.processingHistory.push_back(ProcessingStep{"Step " + text(), {state}});
        }
        audio.audioClips.push_back(clip);
        song.tracks.push_back(audio);
    }
    return song;
}

// Accepts any std::exception, which is wider than runtime_error, and gives an empty string when
// nothing is thrown.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "");
}

// The version is passed straight through, so one song can be written in different versions and the
// texts compared.
std::string projectText(const Song& song, int version)
{
    return writeProjectText(song, {}, nullptr, version);
}

// Changes the first match only: replacing 1 by 2 in "a 1 b 1" gives "a 2 b 1". The text is taken
// by value, so the caller's string keeps its content and can be altered again for another case.
std::string replaceOnce(std::string text, std::string_view from, std::string_view to)
{
    const std::size_t position = text.find(from);
    if (position == std::string::npos) {
        // Marks the test as failed but lets it run on with the text unchanged. Without this, a
        // search string that no longer matches would leave the test working on unaltered text
        // unnoticed.
        ADD_FAILURE() << "text does not contain: " << from;
        return text;
    }
    return text.replace(position, from.size(), to);
}
} // namespace velmora::tests
