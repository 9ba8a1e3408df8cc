/*
 * Checks the rules a song must meet before it can be saved, by breaking a small valid song in one
 * way per case and comparing the refusal message. The change is applied to a fresh song, which
 * then goes through the validator with two switches, one for metadata only and one for plug-in
 * payloads. An empty expected message means that the song must pass, and such cases often mark the
 * last allowed value beside the first refused one. The last test adds up plug-in state and audio
 * against the shared 128 MiB limit.
 */
#include "project_format/project_limits.h"

#include "model/song.h"
#include "project_format/canonical_base64.h"
#include "project_format/project_size_limit.h"
#include "tests/project_format/media_fixtures.h"
#include "tests/project_format/temp_folder.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace velmora {
namespace {
// Turns a refusal into its message and a pass into an empty string. The wide exception type
// matters because some refusals are std::invalid_argument.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "");
}

// Tick 30720. A bar has 3840 ticks, so a quarter note has 960.
constexpr std::int64_t songEnd = 8 * 3840; // one section of eight 4/4 bars

// The flag has to match the slot the plug-in is put in: true for the instrument of a track, false
// for an effect. The identity must differ from the others on the same track.
PluginState plugin(const std::string& id, bool instrument = false)
{
    PluginState slot;
    slot.id = id;
    slot.name = "Velmora Synth";
    slot.format = "Velmora";
    slot.identifier = "velmora.instrument.polysynth";
    slot.descriptionXml = "<PLUGIN/>";
    slot.state = encodeBase64("state");
    slot.instrument = instrument;
    return slot;
}

RoutingNode bus(const std::string& id)
{
    RoutingNode node;
    node.id = id;
    node.name = "Bus";
    return node;
}

// The starting point for the cases. It has to pass by itself, or a case could report a fault it
// did not introduce; when a rule gets stricter, this song must follow. It places events on the
// edges of the timeline on purpose.
Song validSong()
{
    Song song;
    Section section;
    section.id = "section-1";
    section.name = "Intro";
    section.kind = 1;
    section.barCount = 8;
    section.energy = 0.6f;
    song.sections.push_back(section);
    Track track;
    track.id = "track-1";
    track.name = "Lead";
    track.instrument = plugin("instrument", true);
    track.effects = {plugin("fx-1"), plugin("fx-2")};
    Note note;
    // Starts at tick 29760 and ends exactly at 30720, the latest end allowed.
    note.startTick = songEnd - 960;
    note.lengthTicks = 960;
    track.notes.push_back(note);
    ControllerEvent event;
    // A controller may sit on the end tick itself, whereas a note may not start there.
    event.tick = songEnd;
    track.controllers.push_back(event);
    song.tracks.push_back(track);
    // The cases that add a second default tempo or meter point rely on these to create a duplicate
    // tick.
    song.tempos.push_back(TempoPoint{});
    song.meters.push_back(MeterPoint{});
    return song;
}

// Freezes the lead: a muted, locked source and a rendered audio track of one locked clip.
void addFrozenPair(Song& song, const std::string& pairId)
{
    // Expects the song from validSong, whose first track is "track-1". The pair below refers to
    // both tracks by identity.
    song.tracks[0].muted = true;
    song.tracks[0].locked = true;
    Track rendered;
    rendered.id = "audio-frozen";
    rendered.name = "Lead (frozen)";
    rendered.kind = 1;
    AudioClip clip;
    clip.id = "clip-frozen";
    // The render is exactly as long as the clip, so nothing is left over as a release tail.
    clip.asset = tests::residentAsset("audio-frozen-render", 48000);
    clip.frameCount = 48000;
    clip.locked = true;
    rendered.audioClips.push_back(clip);
    song.tracks.push_back(rendered);
    FrozenTrackPair pair;
    pair.id = pairId;
    pair.sourceTrackId = "track-1";
    pair.audioTrackId = "audio-frozen";
    song.frozenTracks.push_back(pair);
}

// One way to change the valid song and the message this must cause; an empty message means the
// song still passes.
struct Case {
    const char* name;
    std::function<void(Song&)> change;
    std::string message;
};

// Starts each case from a new song, so changes never add up. The defaults run the full check with
// plug-in payloads. Messages are compared exactly, so a case that breaks two rules depends on
// which one is checked first.
void expectCases(const std::vector<Case>& cases, bool metadataOnly = false, bool withPayload = true)
{
    for (const Case& c : cases) {
        Song song = validSong();
        c.change(song);
        EXPECT_EQ(failureOf([&] { validateProjectLimits(song, metadataOnly, withPayload); }), c.message) << c.name;
    }
}

TEST(ProjectLimits, AValidSongPasses)
{
    // A note ending at the song's end, a controller on its last tick, an instrument and
    // two effects: every limit passes in each mode, and the song can be saved.
    const Song song = validSong();
    // Goes through all four combinations of the two switches.
    for (const bool metadataOnly : {false, true})
        for (const bool withPayload : {false, true})
            EXPECT_EQ(failureOf([&] { validateProjectLimits(song, metadataOnly, withPayload); }), "")
                << "metadataOnly " << metadataOnly << ", withPayload " << withPayload;
    EXPECT_EQ(failureOf([&] { checkProjectSerializable(song); }), "");
}

TEST(ProjectLimits, SongSettingsAndArrangement)
{
    // The limits are probed just outside their range: 65537 bytes of title, 33 history records,
    // key -1 and a control of 1.01. NaN has its own case because comparisons with it are false, so
    // a test for too low or too high would let it through.
    expectCases({
        {"engine routing", [](Song& s) { s.engineMasterId = "master"; },
         "An engine-only routing graph cannot be saved as a project."},
        {"title", [](Song& s) { s.title = std::string(65537, 't'); },
         "A project text field exceeds its 65536 byte limit."},
        {"prompt", [](Song& s) { s.settings.prompt = "\xFF"; }, "Project text must contain valid UTF-8."},
        {"generations", [](Song& s) { s.generationHistory.resize(33); },
         "Generation history may contain at most 32 records."},
        {"generation text",
         [](Song& s) {
             // The explicit length keeps the NUL; built from the literal alone, the string would
             // end after "p".
             s.generationHistory.push_back({"m", std::string("p\0", 2), "s"});
         },
         "Project text cannot contain NUL bytes."},
        {"tempo", [](Song& s) { s.settings.baseTempo = 1000.5; }, "Tempo must be between 4 and 1000 BPM."},
        {"tempo nan", [](Song& s) { s.settings.baseTempo = std::nan(""); }, "Tempo must be between 4 and 1000 BPM."},
        {"key", [](Song& s) { s.settings.keyPitchClass = -1; }, "Key must be a pitch class from 0 to 11."},
        {"control", [](Song& s) { s.settings.repetition = 1.01f; },
         "Generation controls must be finite values from 0 to 1."},
        {"no sections", [](Song& s) { s.sections.clear(); }, "Project must contain 1–4096 sections."},
        {"no sections with bars",
         [](Song& s) {
             // A song without sections is valid once it states its own length in bars.
             s.sections.clear();
             s.arrangementBars = 8;
         },
         ""},
        {"no tracks", [](Song& s) { s.tracks.clear(); }, "Project must contain 1–64 tracks."},
        {"65 tracks", [](Song& s) { s.tracks.resize(65, s.tracks[0]); }, "Project must contain 1–64 tracks."},
        {"section id", [](Song& s) { s.sections[0].id.clear(); }, "Section IDs must be unique and nonempty."},
        {"section length", [](Song& s) { s.sections[0].barCount = 0; }, "Section has an invalid start or length."},
        {"section far", [](Song& s) { s.sections[0].startBar = 29993; }, "Section has an invalid start or length."},
        {"section order",
         [](Song& s) {
             Section later = s.sections[0];
             later.id = "section-2";
             // Bar 4 falls inside the first section, which covers bars 0 to 7, so the two overlap.
             later.startBar = 4;
             s.sections.push_back(later);
         },
         "Sections must be ordered and inside the timeline."},
        {"section kind", [](Song& s) { s.sections[0].kind = 7; }, "Section kind or energy is invalid."},
        {"arrangement", [](Song& s) { s.arrangementBars = 4; }, "Arrangement bounds are invalid."},
        {"tempo mode", [](Song& s) { s.tempoMode = 2; }, "Invalid tempo mode."},
        {"two hours",
         [](Song& s) {
             // At 4 BPM a 4/4 bar lasts one minute, so 200 bars run for 200 minutes against the
             // 120 allowed. The tempo map is changed along with the base tempo to keep both in
             // agreement.
             s.settings.baseTempo = 4;
             s.tempos[0].bpm = 4;
             s.sections[0].barCount = 200;
         },
         "The project exceeds the two-hour session limit."},
        {"meter at end",
         [](Song& s) {
             // The end tick is still accepted for a meter change; the next case goes one tick
             // further and is refused.
             s.meters.push_back({songEnd, 3, 4, {}});
         },
         ""},
        {"meter after end",
         [](Song& s) {
             s.meters.push_back({songEnd + 1, 3, 4, {}});
         },
         "Meter events must be ordered, unique and inside the arrangement."},
        {"meter twice", [](Song& s) { s.meters.push_back(MeterPoint{}); },
         "Meter events must be ordered, unique and inside the arrangement."},
        {"kit mix",
         [](Song& s) {
             // The bus is valid otherwise, which leaves the kit mix flag as the reason for the
             // refusal.
             s.routingNodes = {bus("bus-1")};
             s.routingNodes[0].kitMix = true;
         },
         "An engine-only kit mix cannot be saved."},
    });
}

TEST(ProjectLimits, TracksNotesAndPhrases)
{
    // Most of these cases change one field of the lead track. Identities are shared between
    // sections and tracks, which is why a track named "section-1" is a duplicate.
    expectCases({
        {"colour", [](Song& s) { s.tracks[0].color = 0x1000000; }, "Track color must be a valid RGB color."},
        {"track id like section", [](Song& s) { s.tracks[0].id = "section-1"; },
         "Track IDs must be unique and nonempty."},
        {"role", [](Song& s) { s.tracks[0].role = 8; }, "Track role is invalid."},
        {"channel", [](Song& s) { s.tracks[0].midiChannel = -1; }, "MIDI channel or program is invalid."},
        {"pan", [](Song& s) { s.tracks[0].pan = -1.5f; }, "Track level or pan is invalid."},
        {"nine effects", [](Song& s) { s.tracks[0].effects.assign(9, PluginState{}); },
         "A track may contain at most eight plug-in effects."},
        {"retained provenance",
         [](Song& s) {
             // A drum-rack kit owner keeps its former placements as retained sources.
             s.patterns.emplace_back();
             // The pattern has to exist so that the backup clip points at something real and the
             // refusal is about its provenance.
             s.patterns[0].id = "pattern-1";
             Track kit;
             kit.id = "kit-owner";
             kit.name = "Kit";
             kit.sharedKit = true;
             kit.sampler = SamplerSettings{};
             kit.sampler->type = 1;
             MidiClip backup;
             backup.id = "backup-1";
             backup.patternId = "pattern-1";
             backup.lengthTicks = 3840;
             // Names a source track but no source clip; half a provenance is refused.
             backup.sourceTrackId = "track-9";
             kit.kitSourceBackups.push_back(backup);
             s.tracks.push_back(kit);
         },
         "A retained source has incomplete performance provenance."},
        {"sampler on an audio track",
         [](Song& s) {
             s.tracks.push_back(Track{});
             s.tracks[1].id = "audio-1";
             s.tracks[1].kind = 1;
             s.tracks[1].sampler = SamplerSettings{};
         },
         "A sampler must belong to a MIDI instrument track."},
        {"pad routing", [](Song& s) { s.tracks[0].padOutputTrack = true; },
         "An engine-only drum routing graph cannot be saved."},
        {"note at end", [](Song& s) { s.tracks[0].notes[0].startTick = songEnd; },
         "Note lies outside the song or has a nonpositive duration: Lead"},
        {"note empty", [](Song& s) { s.tracks[0].notes[0].lengthTicks = 0; },
         "Note lies outside the song or has a nonpositive duration: Lead"},
        {"velocity", [](Song& s) { s.tracks[0].notes[0].velocity = 0; }, "Note pitch or velocity is invalid: Lead"},
        {"controller", [](Song& s) { s.tracks[0].controllers[0].tick = songEnd + 1; }, "Controller event is invalid."},
        {"controller number", [](Song& s) { s.tracks[0].controllers[0].controller = 128; },
         "Controller event is invalid."},
        {"phrases without ids",
         [](Song& s) {
             // Empty region identities are exempt from the uniqueness rule, so two of them may
             // stand side by side.
             s.tracks[0].phrases.assign(2, Phrase{0, 960, "A", ""});
         },
         ""},
        {"phrases with one id",
         [](Song& s) {
             s.tracks[0].phrases.assign(2, Phrase{0, 960, "A", "region-1"});
         },
         "MIDI region IDs must be unique within their track."},
        {"phrase ids on two tracks",
         [](Song& s) {
             s.tracks[0].phrases = {Phrase{0, 960, "A", "region-1"}};
             // The copy keeps its region and plug-in identities, since those need to be unique
             // within one track only. The track identity must change.
             s.tracks.push_back(s.tracks[0]);
             s.tracks[1].id = "track-2";
         },
         ""},
        {"phrase outside",
         [](Song& s) {
             // Tick 30710 plus 11 gives 30721, one past the end of the song.
             s.tracks[0].phrases = {Phrase{songEnd - 10, 11, "A", ""}};
         },
         "Phrase lies outside the song."},
        {"performance items",
         [](Song& s) {
             // Each track stays below one million with 600000 events, but the total is taken over
             // the project and the copy brings it to 1.2 million.
             s.tracks[0].controllers.assign(600000, s.tracks[0].controllers[0]);
             s.tracks.push_back(s.tracks[0]);
             s.tracks[1].id = "track-2";
         },
         "Project exceeds one million performance items."},
        {"absolute position",
         [](Song& s) {
             s.tracks[0].audioClips.emplace_back();
             // Half a second past two hours. The clip has no media or identity, so the expected
             // message also shows that the position is checked before those.
             s.tracks[0].audioClips[0].absoluteStartSeconds = 7200.5;
         },
         "Invalid absolute audio position."},
        {"history label",
         [](Song& s) {
             s.tracks[0].audioClips.emplace_back();
             // C0 80 is an overlong form of NUL, which UTF-8 forbids. Labels in the processing
             // history are checked like other text.
             s.tracks[0].audioClips[0].processingHistory.push_back({"\xC0\x80", {}});
         },
         "Project text must contain valid UTF-8."},
        {"master", [](Song& s) { s.masterGain = 2.5f; }, "Master gain or pan is invalid."},
        {"master effects", [](Song& s) { s.masterEffects.assign(9, PluginState{}); },
         "The Master may contain at most eight effects."},
        {"placement provenance",
         [](Song& s) {
             s.patterns.emplace_back();
             s.patterns[0].id = "pattern-1";
             MidiClip clip;
             clip.id = "clip-1";
             clip.patternId = "pattern-1";
             clip.lengthTicks = 3840;
             // The counterpart of the retained source above: here the source clip is named and the
             // source track is not.
             clip.sourceClipId = "clip-9";
             s.tracks[0].notes.clear();
             s.tracks[0].controllers.clear();
             s.tracks[0].midiClips.push_back(clip);
         },
         "A MIDI placement has incomplete performance provenance."},
        {"bus effects",
         [](Song& s) {
             s.routingNodes = {bus("bus-1")};
             s.routingNodes[0].effects.assign(9, PluginState{});
         },
         "A bus or return may contain at most eight plug-in effects."},
        {"send text",
         [](Song& s) {
             // The bus is there so that the send has a real target and only its identity is bad.
             s.routingNodes = {bus("bus-1")};
             s.tracks[0].sends.push_back({std::string("s\0", 2), "bus-1", 1.0f, false, true, false});
         },
         "Project text cannot contain NUL bytes."},
        {"automation point text",
         [](Song& s) {
             AutomationLane lane;
             lane.id = "automation-1";
             lane.targetId = "track-1";
             // These bytes would encode the surrogate U+D800, which is not valid in UTF-8.
             lane.points.push_back({0, 0.5, 0, "\xED\xA0\x80"});
             s.automationLanes = {lane};
         },
         "Project text must contain valid UTF-8."},
    });
}

TEST(ProjectLimits, ChordsAndTempoMaps)
{
    expectCases({
        {"no tempos", [](Song& s) { s.tempos.clear(); },
         "Project must contain 1–65536 tempo events and no more than one million chords."},
        {"chord at end",
         [](Song& s) {
             // Chords are placed by bar counted from 0, so bar 8 is the first one after an
             // eight-bar song; the next case takes bar 7 and passes.
             s.chords.push_back({8, 0, "C", {60}, -1});
         },
         "Chord is invalid."},
        {"chord before end",
         [](Song& s) {
             s.chords.push_back({7, 0, "C", {60}, -1});
         },
         ""},
        {"chord size",
         [](Song& s) {
             // The pitches themselves are valid; the number of them is what gets refused.
             s.chords.push_back({0, 0, "C", std::vector<std::int32_t>(129, 60), -1});
         },
         "Chord is invalid."},
        {"chord pitch",
         [](Song& s) {
             s.chords.push_back({0, 0, "C", {128}, -1});
         },
         "Chord pitch is invalid."},
        {"tempo at end",
         [](Song& s) {
             // A tempo change may sit on the end tick, as a meter change may.
             s.tempos.push_back({songEnd, 90.0, 0, std::nullopt});
         },
         ""},
        {"tempo twice", [](Song& s) { s.tempos.push_back(TempoPoint{}); },
         "Tempo map must be ordered, unique, and between 4 and 1000 BPM."},
        {"tempo after end",
         [](Song& s) {
             s.tempos.push_back({songEnd + 1, 90.0, 0, std::nullopt});
         },
         "Tempo map must be ordered, unique, and between 4 and 1000 BPM."},
        {"marker",
         [](Song& s) {
             // Markers are stricter than tempo and meter changes: the end tick is already too
             // late.
             s.markers.push_back({"marker-1", "Drop", songEnd, 0});
         },
         "Timeline markers must lie before the song's end."},
    });
    // Too many tempo points are refused earlier, by the tempo timeline itself.
    Song song = validSong();
    song.tempos.resize(65537);
    // Rising ticks satisfy the rule for order and uniqueness, so they are not the cause of the
    // refusal.
    for (std::size_t index = 0; index < song.tempos.size(); ++index)
        song.tempos[index].tick = static_cast<std::int64_t>(index);
    // Checks the exception type alone, because the message comes from the timeline and not from
    // the table of project limits.
    EXPECT_THROW(validateProjectLimits(song, false, true), std::invalid_argument);
}

// A name that an edit lengthened past a reader's limit is refused before saving,
// so a project that saves always reopens.
TEST(ProjectLimits, EveryTextTheReaderChecksIsChecked)
{
    // One byte over the general text limit. The cases capture it by reference, which works because
    // they run before this function returns.
    const std::string tooLong(65537, 'n');
    // Step row names have a limit of their own, 128 bytes, tested on both sides. The frozen pair
    // also appears once with a valid identity, which proves that the helper's song passes and that
    // the byte F5 alone causes the refusal.
    expectCases({
        {"pattern name",
         [&](Song& s) {
             s.patterns.emplace_back();
             s.patterns[0].id = "pattern-1";
             s.patterns[0].name = tooLong;
         },
         "A project text field exceeds its 65536 byte limit."},
        {"pattern note id",
         [](Song& s) {
             s.patterns.emplace_back();
             s.patterns[0].id = "pattern-1";
             s.patterns[0].notes.emplace_back();
             // C3 opens a two-byte character and nothing follows it.
             s.patterns[0].notes[0].id = "\xC3";
         },
         "Project text must contain valid UTF-8."},
        {"note id", [](Song& s) { s.tracks[0].notes[0].id = std::string("a\0", 2); },
         "Project text cannot contain NUL bytes."},
        {"controller id", [&](Song& s) { s.tracks[0].controllers[0].id = tooLong; },
         "A project text field exceeds its 65536 byte limit."},
        {"step row name", [](Song& s) { s.tracks[0].stepRows[36].name = std::string(129, 'k'); },
         "A project text field exceeds its 128 byte limit."},
        {"frozen pair id", [](Song& s) { addFrozenPair(s, "freeze-\xF5"); }, "Project text must contain valid UTF-8."},
        {"frozen pair", [](Song& s) { addFrozenPair(s, "freeze-1"); }, ""},
        {"step row name at limit", [](Song& s) { s.tracks[0].stepRows[36].name = std::string(128, 'k'); }, ""},
        {"sampler pad name",
         [&](Song& s) {
             // The lead is a MIDI track, so it may own a sampler and the check gets as far as the
             // pad name.
             s.tracks[0].sampler = SamplerSettings{};
             s.tracks[0].sampler->pads.emplace_back();
             s.tracks[0].sampler->pads[0].name = tooLong;
         },
         "A project text field exceeds its 65536 byte limit."},
    });
}

TEST(ProjectLimits, PluginSlotsAndPayload)
{
    // Slot identities are compared across the instrument and the effects of a track, so an effect
    // cannot reuse the identity "instrument".
    expectCases({
        {"duplicate slot", [](Song& s) { s.tracks[0].effects[1].id = "fx-1"; },
         "Plug-in IDs must be unique and nonempty within a track."},
        {"instrument id reused", [](Song& s) { s.tracks[0].effects[0].id = "instrument"; },
         "Plug-in IDs must be unique and nonempty within a track."},
        {"no format", [](Song& s) { s.tracks[0].effects[0].format.clear(); },
         "Plug-in name, format and identifier must be present."},
        {"type", [](Song& s) { s.tracks[0].effects[0].instrument = true; },
         "Plug-in type does not match its instrument or effect slot."},
        {"no description", [](Song& s) { s.tracks[0].effects[0].descriptionXml.clear(); },
         "Plug-in description XML must be present."},
        {"state",
         [](Song& s) {
             s.masterEffects = {plugin("m")};
             // R stands for 010001, and its last four bits must be zero before two padding signs.
             s.masterEffects[0].state = "QR==";
         },
         "Binary data has noncanonical Base64 padding."},
        {"combined",
         [](Song& s) {
             // Seven states of 20000000 characters make 140000000, over the limit of 134217728,
             // while six would fit. Each one is valid alone. Their decoded size would be just
             // 105000000 bytes, so the total counts the encoded text.
             for (int index = 0; index < 7; ++index) {
                 s.masterEffects.push_back(plugin("big-" + std::to_string(index)));
                 s.masterEffects.back().state = std::string(20000000, 'A');
             }
         },
         "Combined plug-in data exceeds the 128 MiB project safety limit."},
    });
    // Without payload checks a slot without description XML or state passes.
    expectCases({{"no description", [](Song& s) { s.tracks[0].effects[0].descriptionXml.clear(); }, ""},
                 {"bad state", [](Song& s) { s.tracks[0].effects[0].state = "Q"; }, ""}},
                true, true);
    // Here the payload switch alone turns the check off; in the call before, metadata-only mode
    // did so with the payload switch on.
    expectCases({{"no description", [](Song& s) { s.tracks[0].effects[0].descriptionXml.clear(); }, ""}}, false, false);
}

TEST(ProjectLimits, EmbeddedAudioCountsEachAssetOnce)
{
    // Declared first and therefore destroyed last, after the assets and the song that refer to
    // files in it.
    tests::TempFolder folder;
    // 75 MiB of PCM becomes 100 MiB as Base64, since three bytes turn into four characters.
    const auto take = tests::diskAsset(folder.path(), "audio-1", 75 * 1048576);
    const auto earlier = tests::diskAsset(folder.path(), "audio-2", 5 * 1048576);
    const std::string message = "Embedded audio and plug-in state exceed the 128 MiB project limit. Use shorter "
                                "source recordings or remove unused clips or plug-ins.";
    Song song = validSong();
    // A plug-in state of 16 MiB decoded (22,369,624 Base64 characters) and 100 MiB
    // of Base64 audio used by three clips: within the limit only when counted once.
    song.masterEffects = {plugin("master-fx")};
    // Together with the take this makes 104857600 + 22369624 = 127227224 bytes, which leaves just
    // under 7 million for everything else.
    song.masterEffects[0].state = std::string(22369622, 'A') + "==";
    Track audio;
    audio.id = "audio-track";
    audio.name = "Audio";
    audio.kind = 1;
    for (int clip = 0; clip < 3; ++clip) {
        AudioClip placed;
        placed.id = "clip-" + std::to_string(clip);
        // The clips share one asset pointer. Counting it per clip would reach 300 MiB, so the
        // check below passes only if it is counted once.
        placed.asset = take;
        placed.frameCount = 48000;
        audio.audioClips.push_back(placed);
    }
    song.tracks.push_back(audio);
    // Called without a wrapper: a refusal would throw and fail the test.
    validateProjectLimits(song, false, true);

    // A saved state of the processing history adds its own source.
    AudioClipState state;
    state.id = "clip-2-before";
    // This source is reached through the history alone; no clip plays it.
    state.asset = earlier;
    state.frameCount = 48000;
    song.tracks[1].audioClips[2].processingHistory.push_back({"Cleanup", {state}});
    // The earlier take adds 6990508 characters, which brings the sum to 134217732, four bytes over
    // the limit before the small plug-ins are counted.
    EXPECT_EQ(failureOf([&] { validateProjectLimits(song, false, true); }), message);
    // The same song passes in either reduced mode, so the combined total belongs to the full
    // check.
    validateProjectLimits(song, true, true);
    validateProjectLimits(song, false, false);
    // Eight bars also match the length of the section; a smaller value would be refused as an
    // invalid arrangement.
    song.arrangementBars = 8; // package media: nothing is embedded
    validateProjectLimits(song, false, true);
}
} // namespace
} // namespace velmora
