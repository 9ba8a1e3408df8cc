#pragma once

// What the export, bounce and MIDI-export commands need of the workspace beyond the
// common shell: the prompt flag that keeps one question, chooser or options dialog
// open at a time, the document session, the project's name, the pattern the piano
// roll shows, the file chooser, stopping sound before a render, the render start
// that first releases a running audition, and showing a bounced track. Each default
// does nothing, so a host without them refuses nothing and starts nothing.

#include <functional>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {
class DocumentSession;
struct MidiPattern;
struct Song;
} // namespace velmora

namespace velmora::desktop {

class DeliveryHost {
public:
    virtual ~DeliveryHost() = default;

    // Set while an options dialog, a replace question or a file chooser is open.
    virtual bool isPromptOpen() const { return false; }
    virtual void setPromptOpen(bool /*open*/) {}
    // A workspace built for a self-check or a test: no "Export finished" box.
    virtual bool isSelfCheckDelivery() const { return false; }
    virtual DocumentSession* deliverySession() { return nullptr; }
    // The open project's name: its file's stem, the song title or "Untitled project".
    virtual juce::String deliveryProjectName() const { return {}; }
    // The pattern the piano roll shows and the clip the editors show.
    virtual const MidiPattern* deliveryPattern() const { return nullptr; }
    virtual std::string deliveryEditedClipId() const { return {}; }
    virtual void chooseDeliveryFile(const juce::String& /*title*/, const juce::String& /*patterns*/, int /*flags*/,
                                    std::function<void(juce::File)> /*callback*/, const juce::File& /*initial*/)
    {}
    // Asks open plug-in editors to write their pending settings; false when one cannot.
    virtual bool captureDeliveryPluginEdits() { return true; }
    // Releases any audition, stops a browser preview and pauses the transport.
    virtual void stopSoundForDelivery() {}
    virtual void stopLiveNotes() {}
    // Releases a running audition, then runs the job; the completion runs only while
    // the same project is open and no cancel was asked for.
    virtual void startRenderJob(const juce::String& /*label*/, std::shared_ptr<const Song> /*source*/,
                                std::function<void()> /*job*/, std::function<void()> /*completion*/)
    {}
    // After a bounce: selects the track and its clip, updates the engine, scrolls to it.
    virtual void showBouncedTrack(int /*trackIndex*/, const std::string& /*clipId*/) {}
};

} // namespace velmora::desktop
