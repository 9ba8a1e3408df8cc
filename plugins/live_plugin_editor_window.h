#pragma once

// The window of a live plug-in editor: the editor of one slot of a channel while
// the song plays. The window edits the instance the engine plays, notices its
// parameter and state changes, and writes them into the song through callbacks
// its creator supplies: by itself once the controls have been still for 750 ms
// (at most one attempt every 2 s, never in the middle of a gesture), or when
// asked before an edit. The engine owns the windows.
//
// Message thread only, except the processor-listener callbacks, which may come
// from any thread and touch only atomics.

#include "theme/theme_state.h"
#include "model/routing/plugin_state.h"
#include "plugins/hosted_editor_surface.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

inline constexpr int liveEditorStatusHeight = 46;
inline constexpr int liveEditorTimerMs = 150;
inline constexpr std::uint32_t liveEditorQuietMs = 750;
inline constexpr std::uint32_t liveEditorRetryMs = 2000;

class LivePluginEditorContent : public juce::Component, private juce::Timer, private juce::AudioProcessorListener {
public:
    LivePluginEditorContent(juce::AudioPluginInstance& instance, const PluginState& slot,
                            std::function<void()> saveMain, juce::AudioPluginInstance* linked,
                            std::function<void()> requestInputGain, std::function<void()> saveLinked,
                            std::function<bool()> canSaveNow);
    ~LivePluginEditorContent() override;

    // True when nothing was pending or everything pending was saved. Never throws.
    bool commitPendingChanges();

    bool mainChanged() const noexcept { return mainChangedFlag.load(std::memory_order_acquire); }
    bool linkedChanged() const noexcept { return linkedChangedFlag.load(std::memory_order_acquire); }
    // Stops change tracking and takes both changed flags (clearing them).
    std::pair<bool, bool> detachAndTakeChanges();

    const HostedEditorSurface& surface() const noexcept { return *hostedSurface; }
    juce::String statusText() const { return status.getText(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void followTheme();
    void timerCallback() override;
    void noteChange(juce::AudioProcessor* processor);
    void setStatus(const juce::String& text);

    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int, float) override;
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int) override;

    ThemeWatch themeWatch;
    std::function<bool()> canSaveNow;
    std::atomic<bool> committing{false};
    std::atomic<bool> saveFailed{false};
    std::atomic<std::uint32_t> lastChange{0};
    std::uint32_t lastSaveAttempt = 0;
    juce::AudioPluginInstance& instance;
    std::unique_ptr<HostedEditorSurface> hostedSurface;
    juce::Label status;
    std::function<void()> saveMain;
    std::function<void()> saveLinked;
    std::atomic<bool> mainChangedFlag{false};
    std::atomic<bool> linkedChangedFlag{false};
    std::atomic<int> gestureDepth{0};
    juce::AudioPluginInstance* linked = nullptr;
    bool listening = false;
};

namespace arrangement_detail {

class LivePluginEditorWindow : public juce::DocumentWindow {
public:
    LivePluginEditorWindow(juce::AudioPluginInstance& instance, const PluginState& slot, std::string ownerId,
                           std::function<void()> saveMain, std::function<void()> onClosed,
                           juce::AudioPluginInstance* linked, std::function<void()> requestInputGain,
                           std::function<void()> saveLinked, std::function<void(bool, bool)> onDiscarded,
                           std::function<bool()> canSaveNow);
    ~LivePluginEditorWindow() override;

    bool commitPendingChanges();
    bool hasPendingChanges() const;
    void discardPendingChanges();
    void closeButtonPressed() override;

    const std::string& owner() const noexcept { return ownerId; }
    const std::string& slot() const noexcept { return slotId; }
    LivePluginEditorContent* content() const { return dynamic_cast<LivePluginEditorContent*>(getContentComponent()); }

private:
    void releaseContentAndClose();

    std::string ownerId;
    std::string slotId;
    std::function<void()> onClosed;
    std::function<void(bool, bool)> onDiscarded;
};

} // namespace arrangement_detail

} // namespace velmora
