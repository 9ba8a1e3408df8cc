#pragma once

// The steps every stage of the producer sixty-bar check shares: the lookups in the
// document, the clicks and double-clicks on the timeline and in the piano roll, the
// waits for worker jobs and the answers to the options dialogs.

#include <cstdint>
#include <functional>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"
#include "selfchecks/workspace/sixty/sixty_bar_measures.h"

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

inline constexpr std::int64_t sixtyBarTicks = 3840;

// What the stages share, kept from the moment it is first known.
struct SixtyBarCheck {
    desktop::Workspace& w;
    juce::AudioFormatManager formats;
    int drums = 0;
    int bass = -1;
    int keys = -1;
    int lead = -1;
    std::string drumPattern, bassPattern, keysPattern, leadPattern;
    Song beforeDelivery;
    juce::File exportFolder;

    explicit SixtyBarCheck(desktop::Workspace& workspace) : w(workspace) { formats.registerBasicFormats(); }
    const Song& song() const;
    void wait();
};

// Where the save and export folders are made and left: the system's temporary folder.
juce::File sixtyBarFolderParent();

// A new folder "<prefix><32 lowercase hex digits>" in `parent`; none when it cannot be made.
juce::File makeUniqueFolder(const juce::File& parent, const juce::String& prefix);

int requireTrackNamed(const Song& song, const std::string& name);
// The MIDI clip of the track that covers the tick, or null.
const MidiClip* clipCovering(const Song& song, int track, std::int64_t tick);
// The notes the track plays in [from, to).
int countTrackNotes(const Song& song, int track, std::int64_t from, std::int64_t to);

// The pattern the piano roll edits.
const MidiPattern& checkSixtyBarPianoRoll(SixtyBarCheck& check);
void openClipInPianoRoll(SixtyBarCheck& check, int track, std::int64_t tick);
void clickTimeline(SixtyBarCheck& check, int track, std::int64_t tick);
void doubleClickTimeline(SixtyBarCheck& check, int track, std::int64_t tick);
void clickPianoRoll(SixtyBarCheck& check, std::int64_t tick, int pitch);
// The timeline viewport that shows the arrangement canvas.
juce::Viewport& timelineViewport(SixtyBarCheck& check);

// Pumps the message loop in 10 ms slices until `done` holds and the job runner is
// idle with its completion run; fails after 90 s with the label and the status line.
void waitForSixtyBarJob(SixtyBarCheck& check, const std::function<bool()>& done, const std::string& label);
juce::AlertWindow& requireOptionsDialog(const juce::String& title);
void pressFirstOptionsButton(juce::AlertWindow& dialog, const juce::String& label);

// The stages, in their order.
void buildSixtyBarBeat(SixtyBarCheck& check);
void deliverSixtyBarBeat(SixtyBarCheck& check);
void editSixtyBarKeyAndVelocity(SixtyBarCheck& check);
void mapSixtyBarTempo(SixtyBarCheck& check);

} // namespace velmora::selfchecks
