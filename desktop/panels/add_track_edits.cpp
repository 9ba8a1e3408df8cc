#include "desktop/panels/add_track_edits.h"

#include <algorithm>
#include <stdexcept>

#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/sampler/starter_kits.h"
#include "patterns/clip_placement.h"
#include "patterns/parts.h"
#include "patterns/pattern_drawing.h"
#include "patterns/starter_pattern.h"
#include "plugins/factory_sound_states.h"

namespace velmora::desktop {

namespace {

constexpr std::int32_t drumChannel = 9;

std::int32_t roleOfKind(const std::string& kind)
{
    if (kind == "drumsynth" || kind == "samplerdrums")
        return 0;
    if (kind == "808")
        return 3;
    if (kind == "fmkeys")
        return 4;
    return 5;
}

AddedTrack finish(Song& song, const std::string& name)
{
    const auto index = static_cast<std::int32_t>(song.tracks.size()) - 1;
    // A new instrument starts from its empty pattern, not from the role's starting phrases.
    if (song.tracks.back().midiClips.empty())
        song.tracks.back().phrases.clear();
    AddedTrack added;
    added.trackId = song.tracks.back().id;
    added.clipId = createStarterPattern(song, index, name);
    // When the song already had patterns the new part came with a clip of its own; it
    // gets the same shape as a fresh one: a four-bar pattern, one clip from tick 0.
    const std::int64_t fourBars = song.tickAtBar(4);
    const std::int64_t clipLength = std::min(song.lengthTicks(), fourBars);
    const MidiClip clip = song.tracks.back().midiClips.front();
    if (const MidiPattern* pattern = song.findPattern(clip.patternId);
        pattern != nullptr && pattern->lengthTicks != fourBars)
        setPatternNotes(song, pattern->id, pattern->revision, pattern->notes, pattern->controllers, fourBars);
    if (clip.startTick != 0 || clip.lengthTicks != clipLength)
        trimMidiClip(song, MidiClipRef{added.trackId, clip.id}, 0, clipLength);
    return added;
}

} // namespace

AddedTrack addKindTrack(Song& song, const std::string& kind, const std::string& name)
{
    addPart(song, roleOfKind(kind), name);
    Track& track = song.tracks.back();
    if (kind == "808") {
        track.sampler = starterSub808Sampler();
        track.instrument.reset();
    } else if (kind == "samplerdrums") {
        track.sampler = starterDrumKit();
        track.instrument.reset();
    } else {
        track.instrument = factoryPresetState(kind, "");
    }
    if (kind == "drumsynth" || kind == "samplerdrums")
        track.midiChannel = drumChannel;
    return finish(song, name);
}

AddedTrack addPresetTrackTo(Song& song, const std::string& presetId)
{
    const FactoryPreset& preset = findFactoryPreset(presetId);
    if (!preset.instrument)
        throw std::invalid_argument("Choose an instrument preset for a new MIDI track.");
    const bool drum = isDrumPreset(preset);
    const std::int32_t role = drum ? 0 : isBassPreset(preset) ? 3 : preset.kind == "fmkeys" ? 4 : 5;
    addPart(song, role, preset.name);
    Track& track = song.tracks.back();
    if (preset.kind == "808") {
        track.sampler = builtin808Preset(presetId);
        track.instrument.reset();
    } else {
        track.instrument = factoryPresetPluginState(presetId);
    }
    if (drum)
        track.midiChannel = drumChannel;
    return finish(song, preset.name);
}

bool canAddInstrument(bool soundEditorBusy, bool stepsEditorBusy,
                      const std::function<void(const juce::String&)>& status)
{
    if (soundEditorBusy) {
        status("Apply or revert the sampler settings before adding an instrument.");
        return false;
    }
    if (stepsEditorBusy) {
        status("Finish the current Steps edit before adding an instrument.");
        return false;
    }
    return true;
}

} // namespace velmora::desktop
