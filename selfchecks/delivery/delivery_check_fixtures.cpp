#include "selfchecks/delivery/delivery_check_fixtures.h"

#include <algorithm>
#include <vector>

#include "document/freeze/freeze_track.h"
#include "document/routing/routing_edits.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "plugins/plugin_identity.h"

namespace velmora::selfchecks::delivery_check {

namespace {

// Four quarter notes of 960 ticks, so bar 5 starts at 4 * 3,840 = 15,360.
constexpr std::int64_t barTicks = 3840;

// Turns a missing track into a readable failure instead of a null dereference. Callers edit the
// song through the returned reference.
Track& requireTrack(Song& song, const char* identity)
{
    Track* track = song.findTrack(identity);
    if (track == nullptr)
        throw std::runtime_error("The export check's fixture lost a track.");
    return *track;
}

} // namespace

Song makeFourBarSong()
{
    Song song;
    song.arrangementBars = 4;
    song.tempos = {TempoPoint{}};
    song.loopRange = TimelineLoopRange{960, barTicks};
    Track first;
    first.id = firstTrack;
    first.name = "First";
    Note note;
    note.startTick = 0;
    note.lengthTicks = 960;
    note.pitch = 60;
    note.velocity = 100;
    first.notes.push_back(note);
    // Copied after the note went in, so both tracks start with the same note and differ in
    // identity and name.
    Track second = first;
    second.id = secondTrack;
    second.name = "Second";
    song.tracks = {first, second};
    // Has to follow the track setup: it works on the notes the tracks hold by now, and
    // firstClipOf() and the variants below need the clips it makes.
    migrateAllTrackNotesToPatterns(song);
    const std::string bus = addBusOrReturn(song, 0, "Export bus");
    setChannelOutput(song, firstTrack, bus);
    return song;
}

// Searches by name because the identity is handed out when the bus is added. The first match wins.
std::string exportBusOf(const Song& song)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.name == "Export bus")
            return node.id;
    throw std::runtime_error("The export check's fixture lost its bus.");
}

MidiClipRef firstClipOf(const Song& song)
{
    const Track* track = song.findTrack(firstTrack);
    if (track == nullptr || track->midiClips.empty())
        throw std::runtime_error("The export check's fixture lost its first clip.");
    return {track->id, track->midiClips.front().id};
}

Song makeEightBarSong(const Song& fourBars)
{
    Song song = fourBars;
    song.arrangementBars = 8;
    // 8 * 3,840 = 30,720 ticks, while the notes and their clips stay in the first four bars.
    song.explicitLengthTicks = song.tickAtBar(8);
    return song;
}

Song makeEmptyClipSong(const Song& eightBars, bool oneNote)
{
    Song song = eightBars;
    MidiPattern pattern;
    pattern.id = "empty-starter";
    pattern.name = "empty-starter";
    pattern.lengthTicks = 4 * barTicks;
    // A single default note is enough to stop the pattern counting as empty, with the clip itself
    // unchanged.
    if (oneNote)
        pattern.notes.push_back(Note{});
    song.patterns.push_back(pattern);
    MidiClip clip;
    clip.id = "empty-starter-clip";
    clip.patternId = pattern.id;
    // In the four bars after the music (the clips of the notes fill the first four), so
    // that only the pattern's emptiness keeps it from moving the end.
    clip.startTick = 4 * barTicks;
    clip.lengthTicks = 4 * barTicks;
    clip.sourceOffsetTicks = 0;
    song.tracks.back().midiClips.push_back(clip);
    return song;
}

Song makePatternSong(const Song& fourBars, MidiBounceNoteSelection& notes)
{
    Song song = fourBars;
    // A reference into the copied song, so the edits below land in the result.
    MidiClip& clip = requireTrack(song, firstTrack).midiClips.at(0);
    clip.startTick = 2 * barTicks;
    clip.lengthTicks = barTicks;
    clip.sourceOffsetTicks = 960;
    clip.looping = true;
    song.requirePattern(clip.patternId).lengthTicks = barTicks;
    // The identities are copied out before the patterns are expanded, so the selection does not
    // depend on the clip reference staying valid through that step.
    notes = MidiBounceNoteSelection{firstTrack, clip.patternId, clip.id, {}, true};
    expandPatterns(song);
    return song;
}

Song makeSharedEffectsSong(const Song& fourBars)
{
    Song song = fourBars;
    const std::string bus = exportBusOf(song);
    // With "First" already on the bus, both tracks now pass through the same insert.
    setChannelOutput(song, secondTrack, bus);
    for (RoutingNode& node : song.routingNodes)
        if (node.id == bus)
            node.effects.insert(node.effects.begin(), makeStockEffectSlot("saturation"));
    return song;
}

Song makeFrozenSong(const Song& fourBars, std::string& frozenAudioTrack)
{
    Song song = fourBars;
    constexpr int rate = 8000;
    // Four bars at 120 BPM last 8 seconds, so 8 * 8,000 = 64,000 frames, and the two channels need
    // 128,000 samples.
    const auto frames = static_cast<std::size_t>(song.secondsAtTick(song.lengthTicks()) * rate);
    auto render = makeAudioAsset("Frozen fixture", rate, 2, std::vector<float>(2 * frames, 0.02f));
    const std::string link = freezeInstrumentTrack(song, fourBars, firstTrack, std::move(render));
    // The freeze returns the identity of the pair, not of the audio track, so the pair is looked
    // up to reach the track. The output parameter is written only once the pair is found.
    const auto pair = std::find_if(song.frozenTracks.begin(), song.frozenTracks.end(),
                                   [&](const FrozenTrackPair& p) { return p.id == link; });
    if (pair == song.frozenTracks.end())
        throw std::runtime_error("The export check's fixture lost its frozen pair.");
    frozenAudioTrack = pair->audioTrackId;
    return song;
}

std::unique_ptr<desktop::AudioDeliveryOptions> makeDialog(std::shared_ptr<const Song> song,
                                                          const DialogArguments& arguments)
{
    return std::make_unique<desktop::AudioDeliveryOptions>(std::move(song), firstTrack, arguments.selection, false,
                                                           arguments.stems, arguments.sourceMode, arguments.preset,
                                                           arguments.notes, arguments.bounce);
}

// The plan itself is thrown away. An exception derived from std::exception counts as a refusal
// whatever its message; anything else passes through to the caller.
bool planRefused(const desktop::AudioDeliveryOptions& dialog)
{
    try {
        dialog.makeMidiBouncePlan();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

DeliveryService::StemRenderer constantAudioRenderer()
{
    // Captures nothing, so the renderer can outlive the scope that made it. Names, identities,
    // start and rate come from the plan, which lets a caller match the result to its stem.
    return [](const MidiBouncePlan& plan, std::uint64_t index) {
        // An index past the last stem throws std::out_of_range instead of reading beyond the list.
        const MidiBouncePlan::Stem& stem = plan.stems.at(index);
        MidiBounceResult result;
        result.name = stem.name;
        result.trackIds = stem.trackIds;
        result.busIds = stem.busIds;
        result.startTick = plan.startTick;
        result.sampleRate = plan.sampleRate;
        const auto frames = static_cast<std::size_t>(plan.totalFrames);
        // The two sides differ in level and sign, so swapped or merged channels would show in the
        // samples.
        result.left.assign(frames, 0.05f);
        result.right.assign(frames, -0.025f);
        return result;
    };
}

FixtureFolder::FixtureFolder(const juce::String& prefix, const char* failure)
    : path(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(prefix + juce::Uuid().toString()))
{
    // If this throws, the destructor does not run, because the object was never completed.
    if (!path.createDirectory().wasOk() || !path.isDirectory())
        throw std::runtime_error(failure);
}

FixtureFolder::~FixtureFolder()
{
    path.deleteRecursively();
}

} // namespace velmora::selfchecks::delivery_check
