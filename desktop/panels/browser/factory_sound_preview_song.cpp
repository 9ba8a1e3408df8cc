/*
 * Builds a separate two-bar song that plays one factory sound in the key and tempo of the current
 * song. The preset first decides what is loaded on the single track, then which phrase that track
 * plays. The result is checked against the project limits before it is returned, and the current
 * song is only read.
 */
#include "desktop/panels/browser/factory_sound_preview_song.h"

#include <algorithm>

#include "instruments/presets/factory_preset_catalog.h"
#include "plugins/factory_sound_states.h"
#include "project_format/project_size_limit.h"

namespace velmora::desktop {

namespace {

struct PhraseNote {
    std::int64_t start;
    std::int64_t length;
    int pitch;
    int velocity;
};

void addPhrase(Track& track, std::initializer_list<PhraseNote> notes)
{
    for (const PhraseNote& n : notes) {
        Note note;
        note.startTick = n.start;
        note.lengthTicks = n.length;
        note.pitch = n.pitch;
        note.velocity = n.velocity;
        track.notes.push_back(note);
    }
}

} // namespace

Song makeFactorySoundPreviewSong(const Song& current, const std::string& soundId)
{
    const FactoryPreset& preset = findFactoryPreset(soundId);
    // The root note lies between 48 and 59: a key pitch class of 7 gives 55. The clamp keeps an
    // out-of-range key within that octave.
    const int b = 48 + std::clamp(current.settings.keyPitchClass, 0, 11);

    Song song;
    song.title = "Factory sound preview";
    song.settings = current.settings;
    song.arrangementBars = 2;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = current.settings.baseTempo;
    tempo.curve = 0;
    song.tempos = {tempo};

    Track track;
    track.id = "beat-factory-preview";
    track.name = preset.name;
    track.gain = soundPreviewTrackGain;
    // The 808 kind is tested first, so such a preset goes to the sampler whatever its instrument
    // flag says.
    if (preset.kind == "808")
        track.sampler = builtin808Preset(soundId);
    else if (preset.instrument)
        track.instrument = factoryPresetPluginState(soundId);
    else {
        // An effect is heard through a bright pad, the same for every effect.
        track.instrument = factoryPresetState("polysynth", "polysynth-4");
        track.effects = {factoryPresetPluginState(soundId)};
    }

    if (!preset.instrument) {
        addPhrase(track, {{0, 1920, b, 95}, {1920, 960, b + 7, 95}, {3840, 960, b + 12, 95}});
    } else if (isDrumPreset(preset)) {
        track.role = 0;
        track.midiChannel = 9;
        // Drum pitches are fixed and ignore b, since another key would select other drums.
        addPhrase(track, {{0, 240, 36, 100}, {960, 240, 38, 90}, {1920, 240, 42, 85}, {2880, 240, 46, 85}});
    } else if (isBassPreset(preset)) {
        track.role = 3;
        // The line starts two octaves below the root and ends a fifth higher: with b at 55 the
        // pitches are 31 and 38.
        addPhrase(track, {{0, 2880, b - 24, 100}, {3840, 960, b - 17, 95}});
    } else {
        track.role = preset.kind == "fmkeys" ? 4 : 5;
        addPhrase(track, {{0, 2880, b, 95}, {0, 2880, b + 7, 80}, {3840, 960, b + 12, 90}});
    }
    song.tracks.push_back(std::move(track));
    checkProjectSerializable(song);
    return song;
}

} // namespace velmora::desktop
