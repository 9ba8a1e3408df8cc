/*
 * Adds a new instrument track to a song, starting either from a sound kind or from a factory
 * preset. Both ways pick a role, let addPart append the track, give it a sampler or an instrument
 * state, and end in finish, which adds the pattern and returns the new ids.
 */
#include "desktop/panels/add_track_edits.h"

#include <stdexcept>

#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/sampler/starter_kits.h"
#include "patterns/parts.h"
#include "patterns/starter_pattern.h"
#include "plugins/factory_sound_states.h"

namespace velmora::desktop {

namespace {

constexpr std::int32_t drumChannel = 9;

// Kinds not named here, such as polysynth, fall through to role 5. addPresetTrackTo uses the same
// numbers, so a change here belongs there too.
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

// Works on the last track, so it must run after addPart and before anything else is appended: with
// 5 tracks in the song, the pattern goes to index 4.
AddedTrack finish(Song& song, const std::string& name)
{
    AddedTrack added;
    added.trackId = song.tracks.back().id;
    added.clipId = createStarterPattern(song, static_cast<std::int32_t>(song.tracks.size()) - 1, name);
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
    // Tested before addPart, so a refused preset leaves the song untouched.
    if (!preset.instrument)
        throw std::invalid_argument("Choose an instrument preset for a new MIDI track.");
    const bool drum = isDrumPreset(preset);
    // The drum test comes first, so a drum preset gets role 0 whatever its kind.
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
    // With both editors busy, only the sampler message is shown.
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
