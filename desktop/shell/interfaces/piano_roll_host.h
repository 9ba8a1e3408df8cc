#pragma once

// What the piano roll, its keys and its velocity lane need of the workspace beyond
// the edit pipeline, selection and tools: the document's identity, note auditions on
// the engine, the panel's view settings and the workspace's own key handling. Every
// one is required, so a workspace cannot leave one silently doing nothing.

#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class PianoRollHost {
public:
    virtual ~PianoRollHost() = default;

    // Changes with every commit, undo, redo and opened document.
    virtual std::uint64_t documentRevision() const = 0;
    // Counts the panel layouts; a velocity drag ends when it changes.
    virtual std::uint64_t layoutChangeCount() const = 0;

    // Makes the engine ready to sound a note; throws the reason when it cannot.
    virtual void prepareAudition() = 0;
    // Starts a note on a track's instrument; 0 when nothing sounds.
    virtual std::uint64_t auditionNote(const std::string& trackId, int pitch, int velocity) = 0;
    virtual void releaseAuditionNote(std::uint64_t identity) = 0;
    // A self-check workspace, which never sounds gesture previews.
    virtual bool isSelfCheckWorkspace() const = 0;
    // A take or the live engine records: rows keep their set height, previews stay silent.
    virtual bool isRecordingNow() const = 0;
    // The engine's position and pattern playback's tempo, for the playhead.
    virtual double enginePositionSeconds() const = 0;
    virtual double patternPlaybackTempo() const = 0;
    virtual bool isCountingIn() const = 0;
    // Makes the output ready and moves the engine's playhead (pattern time during pattern
    // playback); throws the reason when the output is unavailable.
    virtual void seekPlayheadSeconds(double seconds) = 0;

    // The "Height" and "Time" settings of the piano toolbar and its "Scale guide".
    virtual int pianoRowHeightSetting() const = 0;
    // Moves the toolbar's piano time zoom or note height slider by whole steps (the
    // sliders notify later, so the zoom follows after the event).
    virtual void stepPianoTimeZoom(int steps) = 0;
    virtual void stepPianoRowHeight(int steps) = 0;
    virtual std::int64_t pianoTimeZoomTicks() const = 0;
    virtual bool isScaleGuideShown() const = 0;

    // A press in the piano roll makes the notes (not the clips) the target of Edit commands.
    virtual void setNotesEditTarget() = 0;
    // The workspace's key commands, for keys the piano roll does not take.
    virtual bool workspaceKeyPressed(const juce::KeyPress& key) = 0;
    // Repaints the key column after the hovered pitch changed.
    virtual void repaintPianoKeys() = 0;
    virtual void repaintVelocityLane() = 0;
    // The note menu at the mouse for a tick of the pattern.
    virtual void showNoteMenu(std::int64_t tick) = 0;
    // Duplicate and paste of the note commands.
    virtual void duplicateNotes() = 0;
    // The toolbar shows the draw length and velocity a touched note gave new notes.
    virtual void showDrawSettings(std::int64_t length, int velocity) = 0;
};

} // namespace velmora::desktop
