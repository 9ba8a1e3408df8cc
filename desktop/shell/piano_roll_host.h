#pragma once

// What the piano roll, its keys and its velocity lane need of the workspace beyond
// the edit pipeline, selection and tools: the document's identity, note auditions on
// the engine, the panel's view settings and the workspace's own key handling. Each
// has a harmless default so that a view can be built against a bare shell.

#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class PianoRollHost {
public:
    virtual ~PianoRollHost() = default;

    // Changes with every commit, undo, redo and opened document.
    virtual std::uint64_t documentRevision() const { return 0; }
    // Counts the panel layouts; a velocity drag ends when it changes.
    virtual std::uint64_t layoutChangeCount() const { return 0; }

    // Makes the engine ready to sound a note; throws the reason when it cannot.
    virtual void prepareAudition() {}
    // Starts a note on a track's instrument; 0 when nothing sounds.
    virtual std::uint64_t auditionNote(const std::string& /*trackId*/, int /*pitch*/, int /*velocity*/) { return 0; }
    virtual void releaseAuditionNote(std::uint64_t /*identity*/) {}
    // A self-check workspace, which never sounds gesture previews.
    virtual bool isSelfCheckWorkspace() const { return false; }
    // A take or the live engine records: rows keep their set height, previews stay silent.
    virtual bool isRecordingNow() const { return false; }
    // The engine's position and pattern playback's tempo, for the playhead.
    virtual double enginePositionSeconds() const { return 0.0; }
    virtual double patternPlaybackTempo() const { return 120.0; }
    virtual bool isCountingIn() const { return false; }
    // Makes the output ready and moves the engine's playhead (pattern time during pattern
    // playback); throws the reason when the output is unavailable.
    virtual void seekPlayheadSeconds(double /*seconds*/) {}

    // The "Height" and "Time" settings of the piano toolbar and its "Scale guide".
    virtual int pianoRowHeightSetting() const { return 8; }
    // Moves the toolbar's piano time zoom or note height slider by whole steps (the
    // sliders notify later, so the zoom follows after the event).
    virtual void stepPianoTimeZoom(int /*steps*/) {}
    virtual void stepPianoRowHeight(int /*steps*/) {}
    virtual std::int64_t pianoTimeZoomTicks() const { return 15'360; }
    virtual bool isScaleGuideShown() const { return false; }

    // A press in the piano roll makes the notes (not the clips) the target of Edit commands.
    virtual void setNotesEditTarget() {}
    // The workspace's key commands, for keys the piano roll does not take.
    virtual bool workspaceKeyPressed(const juce::KeyPress& /*key*/) { return false; }
    // Repaints the key column after the hovered pitch changed.
    virtual void repaintPianoKeys() {}
    virtual void repaintVelocityLane() {}
    // The note menu at the mouse for a tick of the pattern.
    virtual void showNoteMenu(std::int64_t /*tick*/) {}
    // Duplicate and paste of the note commands; nothing until they exist.
    virtual void duplicateNotes() {}
    // The toolbar shows the draw length and velocity a touched note gave new notes.
    virtual void showDrawSettings(std::int64_t /*length*/, int /*velocity*/) {}
};

} // namespace velmora::desktop
