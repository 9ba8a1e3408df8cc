#pragma once

// One plug-in's editor (its own, or the framework's generic parameter editor)
// in a scrolling viewport under a two-line header: the plug-in's name, and what
// kind of plug-in and editor this is. Sizes itself to the editor within the
// screen, lets resizable editors fill it, and colours itself from the theme.
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

class HostedEditorSurface : public juce::Component, private juce::ComponentListener {
public:
    static constexpr int headerHeight = 64;

    HostedEditorSurface(std::unique_ptr<juce::Component> editor, const juce::PluginDescription& description,
                        const juce::String& title, bool genericEditor, bool compatibilityMode);
    ~HostedEditorSurface() override;

    // Width and height for a component that holds the surface and `extraHeight`
    // pixels below it, within the primary display's user area.
    std::pair<int, int> preferredContentSize(int extraHeight) const;

    // The same rule for an editor size and a user area (none: 1,400 by 900 limits).
    static std::pair<int, int> preferredSize(int editorWidth, int editorHeight, int extraHeight,
                                             std::optional<juce::Rectangle<int>> userArea);

    void applyTheme();

    // Called when the hosted editor changes its own size.
    std::function<void()> onEditorResized;

    juce::Component* editorComponent() const noexcept { return editor.get(); }
    const juce::Label& nameLabel() const noexcept { return name; }
    const juce::Label& identityLabel() const noexcept { return identity; }
    const juce::Viewport& editorViewport() const noexcept { return viewport; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    juce::LookAndFeel_V4 genericLook;
    std::unique_ptr<juce::Component> editor;
    juce::Viewport viewport;
    juce::Label name;
    juce::Label identity;
    bool generic = false;
    bool layingOut = false;
};

} // namespace velmora
