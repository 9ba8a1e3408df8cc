// Default values and field types of the song records, read as tables.

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <sstream>
#include <type_traits>

#include "model/song.h"
#include "tests/model/record_samples.h"

namespace velmora {
namespace {

// Renders a field for the tables. The rendering carries the type's width
// (a float prints at float precision), so 0.65f and 0.65 differ.
std::string show(bool v)
{
    return v ? "true" : "false";
}
std::string show(const std::string& v)
{
    // The quotes make an empty text visible as two quote characters and keep a text such as "true"
    // apart from a rendered bool.
    return '"' + v + '"';
}
// Needed for string literals: without this overload a literal would turn into a bool, since a
// pointer converts to bool by a standard conversion, which is preferred over building a
// std::string.
std::string show(const char* v)
{
    return show(std::string(v));
}
std::string show(float v)
{
    std::ostringstream out;
    // Nine significant digits tell any two floats apart. 0.65f prints as 0.649999976, where the
    // default precision would show 0.65.
    out << "float " << std::setprecision(9) << v;
    return out.str();
}
std::string show(double v)
{
    std::ostringstream out;
    // Seventeen significant digits do the same for doubles. The leading word keeps the types apart
    // even for values such as 1 that print alike at both precisions.
    out << "double " << std::setprecision(17) << v;
    return out.str();
}
// Covers integers of every width and sign. A bool is integral too, but the plain overload above is
// preferred to a template when both match exactly.
template <class T>
requires std::is_integral_v<T> std::string show(T v)
{
    // The type is part of the text: std::int64_t{0} gives "int64 0" and std::uint32_t{1} gives
    // "uint32 1". A field whose width or sign changes therefore fails its row even if the value
    // stays the same.
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8) + " " + std::to_string(v);
}
// Shows only the number of elements, so element types need no show of their own. That is enough
// for defaults, which are empty lists.
template <class T>
std::string show(const std::vector<T>& v)
{
    return "list of " + std::to_string(v.size());
}
// Hands the underlying list to the overload above, so a copy-on-write list and a plain vector read
// the same in a table, and a field can change between them without touching its row.
template <class T>
std::string show(const CopyOnWriteList<T>& v)
{
    return show(v.items());
}
// Uses the word "map" where lists use "list", so an empty map does not match the text of an empty
// list.
template <class K, class V>
std::string show(const std::map<K, V>& v)
{
    return "map of " + std::to_string(v.size());
}
// Tells only whether a value is held, not which one. Optional fields are expected to be absent,
// and the type they hold is pinned by the compile-time checks further down.
template <class T>
std::string show(const std::optional<T>& v)
{
    return v ? "present" : "absent";
}
// The asset is not opened; only null or not null counts for a default.
template <class T>
std::string show(const std::shared_ptr<T>& v)
{
    return v ? "asset" : "null";
}

// Both values are stored as rendered text, which lets one table mix fields of unrelated types.
struct DefaultCase {
    const char* field;
    std::string actual;
    std::string expected;
};

// The check is non-fatal, so all wrong rows of a record are reported together, each under a name
// like "Song::title".
void expectDefaults(const char* record, const std::vector<DefaultCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << record << "::" << c.field;
}

// This is the text of an empty string, two quote characters, and not an empty text itself.
const std::string empty = show("");
// Has to match the wording of the list overload of show; if that wording changes, every row that
// uses this constant fails.
const std::string none = "list of 0";

TEST(RecordDefaults, SongMatchesItsTable)
{
    // Built with no arguments, so each field shows the initialiser from its own declaration.
    const Song s;
    // Expected values carry an explicit type because the type is part of the rendered text:
    // show(1) would give a signed integer and miss the unsigned tempoMode. The rows are written by
    // hand, so a field added to Song needs a row of its own here.
    expectDefaults("Song",
                   {
                       {"title", show(s.title), show("Neon afterglow")},
                       {"engineVersion", show(s.engineVersion), show("1.4.0")},
                       {"sections", show(s.sections), none},
                       {"tracks", show(s.tracks), none},
                       {"chords", show(s.chords), none},
                       {"tempos", show(s.tempos), none},
                       {"tempoMode", show(s.tempoMode), show(std::uint32_t{1})},
                       {"meters", show(s.meters), none},
                       {"explicitLengthTicks", show(s.explicitLengthTicks), show(std::int64_t{0})},
                       {"generationHistory", show(s.generationHistory), none},
                       {"harmonyLocked", show(s.harmonyLocked), show(false)},
                       {"markers", show(s.markers), none},
                       {"loopRange", show(s.loopRange), "absent"},
                       {"arrangementBars", show(s.arrangementBars), show(std::int32_t{0})},
                       {"patterns", show(s.patterns), none},
                       {"routingNodes", show(s.routingNodes), none},
                       {"automationLanes", show(s.automationLanes), none},
                       {"frozenTracks", show(s.frozenTracks), none},
                       {"masterGain", show(s.masterGain), show(1.0f)},
                       {"masterPan", show(s.masterPan), show(0.0f)},
                       {"masterMuted", show(s.masterMuted), show(false)},
                       {"masterEffects", show(s.masterEffects), none},
                       {"masterRevision", show(s.masterRevision), show(std::uint64_t{0})},
                       {"engineMasterId", show(s.engineMasterId), empty},
                       {"kitMixBuses", show(s.kitMixBuses), "map of 0"},
                   });
    // The nested settings are compared as a whole with the record's own equality; their single
    // values are listed in the next test.
    EXPECT_EQ(s.settings, SongSettings{});
}

TEST(RecordDefaults, SongSettingsMatchItsTable)
{
    const SongSettings s;
    // The tempo is a double while energy, density and the other amounts are floats, so 120.0 has
    // no suffix and 0.65f needs one. Writing 0.65 for density would fail with "double" against
    // "float". The scale starts at -1, so zero remains free for a real entry.
    expectDefaults("SongSettings",
                   {
                       {"seed", show(s.seed), show(std::uint64_t{20260911})},
                       {"baseTempo", show(s.baseTempo), show(120.0)},
                       {"keyPitchClass", show(s.keyPitchClass), show(std::int32_t{9})},
                       {"minor", show(s.minor), show(true)},
                       {"modeFlag", show(s.modeFlag), show(false)},
                       {"energy", show(s.energy), show(0.7f)},
                       {"density", show(s.density), show(0.65f)},
                       {"variation", show(s.variation), show(0.45f)},
                       {"swing", show(s.swing), show(0.05f)},
                       {"tightness", show(s.tightness), show(0.85f)},
                       {"melodicComplexity", show(s.melodicComplexity), show(0.5f)},
                       {"harmonicComplexity", show(s.harmonicComplexity), show(0.5f)},
                       {"repetition", show(s.repetition), show(0.5f)},
                       {"style", show(s.style), show("Modern synth-pop")},
                       {"prompt", show(s.prompt), empty},
                       {"scale", show(s.scale), show(std::int32_t{-1})},
                   });
}

TEST(RecordDefaults, TrackMatchesItsTable)
{
    const Track t;
    // Kind 0 is the default, so a new track is not an audio track, which other tests mark with 1.
    // The instrument and the sampler are both absent, not present with empty contents. kitPadNote
    // starts at -1 because 0 is a real MIDI note number. The unity gain of the master is not
    // repeated here: a track starts at 0.65f.
    expectDefaults("Track",
                   {
                       {"id", show(t.id), empty},
                       {"name", show(t.name), empty},
                       {"role", show(t.role), show(std::int32_t{5})},
                       {"midiChannel", show(t.midiChannel), show(std::int32_t{0})},
                       {"program", show(t.program), show(std::int32_t{80})},
                       {"gain", show(t.gain), show(0.65f)},
                       {"pan", show(t.pan), show(0.0f)},
                       {"muted", show(t.muted), show(false)},
                       {"soloed", show(t.soloed), show(false)},
                       {"locked", show(t.locked), show(false)},
                       {"revision", show(t.revision), show(std::uint64_t{0})},
                       {"notes", show(t.notes), none},
                       {"controllers", show(t.controllers), none},
                       {"phrases", show(t.phrases), none},
                       {"instrument", show(t.instrument), "absent"},
                       {"effects", show(t.effects), none},
                       {"kind", show(t.kind), show(std::int32_t{0})},
                       {"audioClips", show(t.audioClips), none},
                       {"midiClips", show(t.midiClips), none},
                       {"sampler", show(t.sampler), "absent"},
                       {"outputId", show(t.outputId), empty},
                       {"sends", show(t.sends), none},
                       {"sharedKitOwnerId", show(t.sharedKitOwnerId), empty},
                       {"kitPadNote", show(t.kitPadNote), show(std::int32_t{-1})},
                       {"sharedKit", show(t.sharedKit), show(false)},
                       {"kitSourceBackups", show(t.kitSourceBackups), none},
                       {"padOutputTrack", show(t.padOutputTrack), show(false)},
                       {"padOutputs", show(t.padOutputs), none},
                       {"color", show(t.color), show(std::uint32_t{0})},
                       {"stepRows", show(t.stepRows), "map of 0"},
                   });
}

TEST(RecordDefaults, NoteMatchesItsTable)
{
    const Note n;
    // The length of 960 ticks is a quarter of a 3,840-tick bar, one beat in 4/4. Probability
    // starts at 1.0f and ratchets at 1, not at zero as the other additions do, so both rows guard
    // values that a plain zero initialiser would lose.
    expectDefaults("Note",
                   {
                       {"startTick", show(n.startTick), show(std::int64_t{0})},
                       {"lengthTicks", show(n.lengthTicks), show(std::int64_t{960})},
                       {"pitch", show(n.pitch), show(std::int32_t{60})},
                       {"velocity", show(n.velocity), show(std::int32_t{90})},
                       {"locked", show(n.locked), show(false)},
                       {"regionId", show(n.regionId), empty},
                       {"id", show(n.id), empty},
                       {"probability", show(n.probability), show(1.0f)},
                       {"ratchets", show(n.ratchets), show(std::int32_t{1})},
                       {"swingDelayTicks", show(n.swingDelayTicks), show(std::int64_t{0})},
                       {"chanceSeed", show(n.chanceSeed), show(std::int32_t{0})},
                   });
}

TEST(RecordDefaults, SamplerMatchesItsTables)
{
    const SamplerSettings s;
    // Type 0 with no pads is the melodic form; drum racks elsewhere in the tests set type 1 and
    // fill the pads.
    expectDefaults("SamplerSettings",
                   {
                       {"type", show(s.type), show(std::int32_t{0})},
                       {"pads", show(s.pads), none},
                       {"mono", show(s.mono), show(false)},
                       {"legato", show(s.legato), show(false)},
                       {"portamento", show(s.portamento), show(0.08f)},
                       {"voices", show(s.voices), show(std::int32_t{64})},
                   });
    // Taken from the settings and not built on its own, so the rows also show that SamplerSettings
    // does not override any of the listed source defaults.
    const SamplerSource z = s.source;
    // Frame positions are unsigned 64-bit and all start at zero, while gain and sustain start at
    // 1.0f. The short envelope times depend on the nine digits of the float rendering, so 0.001f
    // and 0.001 do not pass for each other.
    expectDefaults("SamplerSource",
                   {
                       {"asset", show(z.asset), "null"},
                       {"startFrame", show(z.startFrame), show(std::uint64_t{0})},
                       {"endFrame", show(z.endFrame), show(std::uint64_t{0})},
                       {"loopStart", show(z.loopStart), show(std::uint64_t{0})},
                       {"loopEnd", show(z.loopEnd), show(std::uint64_t{0})},
                       {"loop", show(z.loop), show(false)},
                       {"reverse", show(z.reverse), show(false)},
                       {"rootNote", show(z.rootNote), show(std::int32_t{60})},
                       {"gain", show(z.gain), show(1.0f)},
                       {"pan", show(z.pan), show(0.0f)},
                       {"tune", show(z.tune), show(0.0f)},
                       {"attack", show(z.attack), show(0.001f)},
                       {"decay", show(z.decay), show(0.05f)},
                       {"sustain", show(z.sustain), show(1.0f)},
                       {"release", show(z.release), show(0.08f)},
                       {"chokeGroup", show(z.chokeGroup), show(std::int32_t{0})},
                       {"output", show(z.output), empty},
                   });
}

TEST(RecordDefaults, AudioClipIsTheDefaultClip)
{
    const AudioClip c;
    // The fades are doubles although the gain is a float, and tailFrames is signed although
    // frameCount is not; the rendered types hold these differences in place. absoluteStartSeconds
    // is absent and not 0.0, because zero would be a real point in time.
    expectDefaults("AudioClip",
                   {
                       {"id", show(c.id), empty},
                       {"name", show(c.name), empty},
                       {"startTick", show(c.startTick), show(std::int64_t{0})},
                       {"sourceStartFrame", show(c.sourceStartFrame), show(std::uint64_t{0})},
                       {"frameCount", show(c.frameCount), show(std::uint64_t{0})},
                       {"gain", show(c.gain), show(1.0f)},
                       {"locked", show(c.locked), show(false)},
                       {"asset", show(c.asset), "null"},
                       {"fadeIn", show(c.fadeIn), show(0.0)},
                       {"fadeOut", show(c.fadeOut), show(0.0)},
                       {"muted", show(c.muted), show(false)},
                       {"reversed", show(c.reversed), show(false)},
                       {"color", show(c.color), show(std::uint32_t{0})},
                       {"fadeInCurve", show(c.fadeInCurve), show(std::int32_t{0})},
                       {"fadeOutCurve", show(c.fadeOutCurve), show(std::int32_t{0})},
                       {"groupId", show(c.groupId), empty},
                       {"processingHistory", show(c.processingHistory), none},
                       {"tailFrames", show(c.tailFrames), show(std::int64_t{0})},
                       {"tempoFollow", show(c.tempoFollow), "absent"},
                       {"absoluteStartSeconds", show(c.absoluteStartSeconds), "absent"},
                       {"timingLinkId", show(c.timingLinkId), empty},
                   });
}

TEST(RecordDefaults, SmallerRecordsStartEmpty)
{
    const MidiPattern p;
    // The length of 15,360 ticks is 4 * 3,840, the same span that a new MidiClip gets further
    // down. The two defaults belong together: if only one changes, a new clip no longer covers a
    // new pattern exactly.
    expectDefaults("MidiPattern",
                   {
                       {"id", show(p.id), empty},
                       {"name", show(p.name), empty},
                       {"lengthTicks", show(p.lengthTicks), show(std::int64_t{15360})},
                       {"revision", show(p.revision), show(std::uint64_t{0})},
                       {"notes", show(p.notes), none},
                       {"controllers", show(p.controllers), none},
                       {"meters", show(p.meters), none},
                   });
    // Zero is a real tick for an anchor: an unset anchor is negative.
    expectDefaults("Section",
                   {
                       {"kind", show(Section{}.kind), show(std::int32_t{1})},
                       {"startBar", show(Section{}.startBar), show(std::int32_t{0})},
                       {"barCount", show(Section{}.barCount), show(std::int32_t{8})},
                       {"energy", show(Section{}.energy), show(0.6f)},
                       {"locked", show(Section{}.locked), show(false)},
                       {"anchorStartTick", show(Section{}.anchorStartTick), show(std::int64_t{-1})},
                       {"anchorLengthTicks", show(Section{}.anchorLengthTicks), show(std::int64_t{0})},
                   });
    // Controller 1 is the modulation wheel in the MIDI standard. It is the default here, so an
    // event left unset does not read as controller 0, which is bank select.
    expectDefaults("ControllerEvent",
                   {
                       {"controller", show(ControllerEvent{}.controller), show(std::int32_t{1})},
                       {"value", show(ControllerEvent{}.value), show(std::int32_t{0})},
                   });
    // A new placement covers a new pattern's four 4/4 bars.
    expectDefaults("MidiClip",
                   {
                       {"lengthTicks", show(MidiClip{}.lengthTicks), show(std::int64_t{15360})},
                       {"sourceOffsetTicks", show(MidiClip{}.sourceOffsetTicks), show(std::int64_t{0})},
                       {"transpose", show(MidiClip{}.transpose), show(std::int32_t{0})},
                   });
    // Follows the anchor rule of Section: negative means unset. The outer braces are the list and
    // the inner ones its single row.
    expectDefaults("Chord", {{"anchorTick", show(Chord{}.anchorTick), show(std::int64_t{-1})}});
    // A new bus or return and a new send sit at unity, active.
    expectDefaults("RoutingNode",
                   {
                       {"gain", show(RoutingNode{}.gain), show(1.0f)},
                       {"kind", show(RoutingNode{}.kind), show(std::int32_t{0})},
                       {"outputId", show(RoutingNode{}.outputId), empty},
                       {"kitMix", show(RoutingNode{}.kitMix), show(false)},
                   });
    // The enabled flag is the one flag in this table that starts as true; a zero initialiser would
    // make new sends silent without any other sign.
    expectDefaults("Send",
                   {
                       {"gain", show(Send{}.gain), show(1.0f)},
                       {"enabled", show(Send{}.enabled), show(true)},
                       {"preFader", show(Send{}.preFader), show(false)},
                       {"sidechain", show(Send{}.sidechain), show(false)},
                   });
    // Each Record{} in these rows is a temporary that lives until the call ends, and show returns
    // its own text, so nothing refers to a record that is gone.
    expectDefaults("AutomationLane",
                   {
                       {"readMode", show(AutomationLane{}.readMode), show(std::int32_t{0})},
                       {"points", show(AutomationLane{}.points), none},
                       {"revision", show(AutomationLane{}.revision), show(std::uint64_t{0})},
                   });
}

// The field types the other subsystems and the project format rely on.
#define FIELD_TYPE(Record, field, Type)                                                                                \
    static_assert(std::is_same_v<decltype(Record::field), Type>, #Record "::" #field " must be " #Type)

using Text = std::string;
using Asset = std::shared_ptr<const AudioAsset>;
using TextMap = std::map<Text, Text>;
using StepRows = std::map<std::int32_t, StepRow>;
// These checks run at compile time, so a changed field type stops the build before any test runs.
// The comparison is exact: another width, sign or element type fails even where the values would
// convert.
FIELD_TYPE(Song, tempoMode, std::uint32_t);
FIELD_TYPE(Song, explicitLengthTicks, std::int64_t);
FIELD_TYPE(Song, arrangementBars, std::int32_t);
// The table above only sees "absent" here, so this line is what fixes the type held by the
// optional.
FIELD_TYPE(Song, loopRange, std::optional<TimelineLoopRange>);
FIELD_TYPE(Song, masterGain, float);
FIELD_TYPE(Song, masterPan, float);
FIELD_TYPE(Song, masterRevision, std::uint64_t);
// The alias is necessary and not just shorter: the comma in std::map<Text, Text> would split the
// macro's arguments. StepRows exists for the same reason.
FIELD_TYPE(Song, kitMixBuses, TextMap);
FIELD_TYPE(SongSettings, seed, std::uint64_t);
// A double like TempoPoint::bpm below, so a tempo can move between the two without losing digits.
FIELD_TYPE(SongSettings, baseTempo, double);
FIELD_TYPE(SongSettings, energy, float);
FIELD_TYPE(SongSettings, scale, std::int32_t);
FIELD_TYPE(Section, anchorStartTick, std::int64_t);
FIELD_TYPE(Section, energy, float);
// Pins the element type, which the "list of" rendering leaves out.
FIELD_TYPE(Chord, pitches, std::vector<std::int32_t>);
FIELD_TYPE(TempoPoint, bpm, double);
FIELD_TYPE(TempoPoint, curve, std::int32_t);
FIELD_TYPE(TempoPoint, ramp, std::optional<TempoRamp>);
FIELD_TYPE(MeterPoint, beatGroups, std::vector<std::int32_t>);
FIELD_TYPE(Marker, color, std::uint32_t);
FIELD_TYPE(Track, revision, std::uint64_t);
FIELD_TYPE(Track, gain, float);
FIELD_TYPE(Track, instrument, std::optional<PluginState>);
FIELD_TYPE(Track, sampler, std::optional<SamplerSettings>);
FIELD_TYPE(Track, stepRows, StepRows);
FIELD_TYPE(Note, probability, float);
FIELD_TYPE(Note, swingDelayTicks, std::int64_t);
// The four asset fields share one type, a shared pointer to a constant asset. They can be assigned
// to each other without a cast, and a record cannot change the audio through its pointer, which
// other records may share.
FIELD_TYPE(SamplerSource, asset, Asset);
FIELD_TYPE(SamplerSource, endFrame, std::uint64_t);
FIELD_TYPE(AudioClip, asset, Asset);
FIELD_TYPE(AudioClip, sourceStartFrame, std::uint64_t);
FIELD_TYPE(AudioClip, fadeIn, double);
// Signed, unlike the frame positions around it and releaseTailFrames below. Mixing the two in one
// subtraction converts to unsigned, so a negative result would wrap to a huge number.
FIELD_TYPE(AudioClip, tailFrames, std::int64_t);
FIELD_TYPE(AudioClip, absoluteStartSeconds, std::optional<double>);
FIELD_TYPE(AudioClip, tempoFollow, std::optional<TempoFollowState>);
FIELD_TYPE(AudioClipState, asset, Asset);
FIELD_TYPE(TempoFollowState, asset, Asset);
FIELD_TYPE(TempoFollowState, renderedContext, std::uint64_t);
FIELD_TYPE(TempoAnchor, frame, std::uint64_t);
FIELD_TYPE(WarpMarker, sourceFrame, std::uint64_t);
FIELD_TYPE(MidiPattern, revision, std::uint64_t);
FIELD_TYPE(Send, gain, float);
// The kind is a plain 32-bit integer and not an enum, so any number fits the field and code that
// reads it has to expect unknown values.
FIELD_TYPE(RoutingNode, kind, std::int32_t);
FIELD_TYPE(AutomationPoint, value, double);
FIELD_TYPE(AutomationLane, revision, std::uint64_t);
FIELD_TYPE(FrozenTrackPair, clonedAutomation, std::vector<Text>);
FIELD_TYPE(FrozenTrackPair, releaseTailFrames, std::uint64_t);

TEST(RecordDefaults, SampleRecordsDifferFromTheDefaults)
{
    // The samples of the equality tests set every field; a sample that equals
    // the default would hide a field that the comparison skips.
    const auto asset = tests::residentAsset("audio-1", {1, 2, 3, 4});
    // Inequality needs only one compared field to differ, so these checks catch a sample that has
    // become a plain default, not a single field left unset. A field added to a record needs a
    // non-default value in its sample as well.
    EXPECT_NE(tests::sampleSong(asset), Song{});
    EXPECT_NE(tests::sampleTrack(asset), Track{});
    EXPECT_NE(tests::sampleAudioClip(asset), AudioClip{});
}

} // namespace
} // namespace velmora
