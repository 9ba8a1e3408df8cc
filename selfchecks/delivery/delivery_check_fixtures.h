#pragma once

// What the export options check works on: its songs, built in memory; the dialog as a
// user drives it (a choice with or without its change callback, a click); a private
// temporary folder that goes when its phase ends; and a bounce renderer that returns
// constant audio, so a prepared bounce needs no engine.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "delivery_services/audio_delivery_service.h"
#include "delivery_services/bounce_plan.h"
#include "desktop/delivery/audio_delivery_options.h"
#include "model/song.h"

namespace velmora::selfchecks::delivery_check {

inline constexpr const char* firstTrack = "export-first";
inline constexpr const char* secondTrack = "export-second";

inline void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

// Four 4/4 bars at 120 BPM with the loop [960, 3840): "First" and "Second" each hold
// one quarter note at the start as a pattern and a clip; "First" plays into
// "Export bus".
Song makeFourBarSong();
// The identity of the song's "Export bus".
std::string exportBusOf(const Song& song);
// The first MIDI clip of "First".
MidiClipRef firstClipOf(const Song& song);
// Eight bars with an explicit length of eight bars.
Song makeEightBarSong(const Song& fourBars);
// The eight-bar song with a four-bar clip of a pattern that holds nothing on its last
// track, from bar 5; with `oneNote` that pattern holds one note after all.
Song makeEmptyClipSong(const Song& eightBars, bool oneNote);
// First's clip moved to 7,680 with length 3,840, source offset 960 and looping on,
// its pattern cut to 3,840, the patterns expanded; `notes` receives the whole-pattern
// selection of that clip.
Song makePatternSong(const Song& fourBars, MidiBounceNoteSelection& notes);
// "Second" also routed to "Export bus", which gets a saturation insert.
Song makeSharedEffectsSong(const Song& fourBars);
// "First" frozen into constant audio at 8 kHz; `frozenAudioTrack` receives the
// identity of the rendered audio track.
Song makeFrozenSong(const Song& fourBars, std::string& frozenAudioTrack);

struct DialogArguments {
    MidiBounceSelection selection{};
    bool stems = false;
    int sourceMode = 0;
    desktop::AudioExportPreset preset = desktop::AudioExportPreset::none;
    std::optional<MidiBounceNoteSelection> notes{};
    bool bounce = false;
};

// A dialog on the song, focused on "First", never shown.
std::unique_ptr<desktop::AudioDeliveryOptions> makeDialog(std::shared_ptr<const Song> song,
                                                          const DialogArguments& arguments);

// A choice without notification, as the dialog keeps it until something asks.
inline void select(juce::ComboBox& box, int id)
{
    box.setSelectedId(id, juce::dontSendNotification);
}

// A user's choice: selected, then the box's change callback; a box without one fails
// with std::bad_function_call.
inline void selectAndNotify(juce::ComboBox& box, int id)
{
    select(box, id);
    box.onChange();
}

inline void click(juce::Button& button)
{
    button.onClick();
}

// Whether a dialog's plan refuses its choices.
bool planRefused(const desktop::AudioDeliveryOptions& dialog);

// Renders every stem of a plan as constant audio: left 0.05, right -0.025.
DeliveryService::StemRenderer constantAudioRenderer();

// A folder in the temporary folder named `prefix` and 32 lowercase hexadecimal digits,
// removed with everything in it when the guard goes, however its phase ends.
class FixtureFolder {
public:
    // Throws std::runtime_error with `failure` when the folder cannot be made.
    FixtureFolder(const juce::String& prefix, const char* failure);
    ~FixtureFolder();
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;

    const juce::File& folder() const noexcept { return path; }

private:
    juce::File path;
};

} // namespace velmora::selfchecks::delivery_check
