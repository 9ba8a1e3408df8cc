#pragma once

// What the Steps editor needs of the workspace beyond the common shell: the document
// session whose edit tokens guard its delayed edits, the transport it follows, the
// live notes it sounds, the keys it passes on, and the dock and layout state of its
// focus toggle. The joins whose owners come with other work have harmless defaults.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {
class DocumentSession;
struct MidiPattern;
struct Track;
} // namespace velmora

namespace velmora::desktop {

// The transport as the playhead following reads it.
struct StepsTransport {
    bool playing = false; // the main engine plays and is not counting in
    double positionSeconds = 0.0;
    bool patternPreview = false; // the edited pattern plays on its own
    double previewTempo = 120.0; // BPM of that audition
};

// The workspace's layout flags that the Steps focus toggle writes.
struct EditorLayoutFlags {
    bool browserVisible = true;
    bool editorVisible = true;
    int editorMode = 1; // the active editor panel; 5 is Steps
    bool focusedEditor = false;
};

class StepsHost {
public:
    virtual ~StepsHost() = default;

    virtual DocumentSession& stepsSession() = 0;
    virtual const Track* selectedTrack() const = 0;
    // The pattern of the edited clip of the selected track, or null.
    virtual const MidiPattern* currentPattern() const = 0;
    // Writes the open plug-in editors' pending changes into the song; false when one cannot.
    virtual bool commitOpenPluginEditors() = 0;
    virtual void updateEngine() = 0;
    virtual juce::String displayName() const = 0;
    // The workspace's own key handling, for the keys the editor does not use.
    virtual bool forwardKeyToWorkspace(const juce::KeyPress& key) = 0;
    virtual void showStepsPitchHint(int pitch) = 0;
    virtual StepsTransport stepsTransport() const = 0;
    // The track that receives live MIDI input first, and a release of one of its notes.
    virtual std::string focusedLiveInputTrack() const = 0;
    virtual void releaseLiveNote(int pitch) = 0;
    virtual void relayoutWorkspace() = 0;

    // The dock panel that hosts the editor shows this title (and its window, when floating).
    virtual void setStepsPanelTitle(const juce::String&) {}
    virtual bool isStepsPanelFloating() const { return false; }
    virtual void dockStepsPanel() {}
    virtual EditorLayoutFlags editorLayoutFlags() const { return layoutFallback; }
    virtual void setEditorLayoutFlags(const EditorLayoutFlags& flags) { layoutFallback = flags; }
    // The sound of a pad or row, and a sample kit with a starter pattern.
    virtual void openPadSound(int) {}
    virtual void addSampleDrumKit() {}

private:
    EditorLayoutFlags layoutFallback; // until the dock layout keeps the flags itself
};

} // namespace velmora::desktop
