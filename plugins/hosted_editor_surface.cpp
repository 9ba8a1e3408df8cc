/*
 * Frames a plug-in's editor with a header of two labels above a scrolling viewport. The surface
 * owns the editor, while the viewport only shows it and the surface listens to it for size
 * changes. A resize of the surface flows down to a resizable editor, and a resize the editor makes
 * itself flows up through onEditorResized; the layingOut flag keeps the two from feeding each
 * other.
 */
#include "plugins/hosted_editor_surface.h"

#include "theme/theme_state.h"

#include <algorithm>

namespace velmora {

namespace {

juce::Colour paletteColour(std::size_t index)
{
    // Sets the alpha byte, since juce::Colour would take an entry such as 0x00202020 as fully
    // transparent.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

juce::String identityText(const juce::PluginDescription& description, bool generic, bool compatibility)
{
    juce::StringArray parts;
    parts.add(description.isInstrument ? "INSTRUMENT" : "EFFECT");
    if (description.pluginFormatName.isNotEmpty())
        parts.add(description.pluginFormatName);
    if (description.manufacturerName.isNotEmpty())
        parts.add(description.manufacturerName);
    // Compatibility mode wins over the generic flag. An effect with no manufacturer reads "EFFECT
    // · VST3 · Plug-in interface".
    parts.add(compatibility ? "Compatibility controls" : generic ? "Parameter controls" : "Plug-in interface");
    return parts.joinIntoString(juce::String::fromUTF8(" \xc2\xb7 "));
}

} // namespace

HostedEditorSurface::HostedEditorSurface(std::unique_ptr<juce::Component> hosted,
                                         const juce::PluginDescription& description, const juce::String& title,
                                         bool genericEditor, bool compatibilityMode)
    : editor(std::move(hosted)), generic(genericEditor)
{
    name.setText(title.isNotEmpty() ? title : description.name, juce::dontSendNotification);
    name.setFont(juce::Font(17.0f, juce::Font::bold));
    // A scale of 1 stops the label from squeezing long text; it is cut short instead, and the
    // tooltip shows it whole.
    name.setMinimumHorizontalScale(1.0f);
    name.setTooltip(name.getText());
    name.setName("Plug-in name");

    identity.setText(identityText(description, genericEditor, compatibilityMode), juce::dontSendNotification);
    identity.setFont(juce::Font(11.0f, juce::Font::plain));
    identity.setMinimumHorizontalScale(1.0f);
    identity.setTooltip(identity.getText());
    identity.setName("Plug-in identity and editor type");

    addAndMakeVisible(name);
    addAndMakeVisible(identity);
    addAndMakeVisible(viewport);
    // Bars appear when the editor is larger than the view; no hidden scrolling.
    viewport.setScrollBarsShown(true, true, false, false);
    viewport.setName("Plug-in controls");
    if (editor != nullptr) {
        // False leaves ownership with the editor member; the viewport must not delete it.
        viewport.setViewedComponent(editor.get(), false);
        editor->addComponentListener(this);
        if (generic) {
            applyThemeColours(genericLook);
            editor->setLookAndFeel(&genericLook);
        }
    }
    applyTheme();
}

HostedEditorSurface::~HostedEditorSurface()
{
    // The listener goes first so that teardown raises no callback. The editor must let go of
    // genericLook, a member of this object, and is destroyed here while the other members still
    // live.
    if (editor != nullptr) {
        editor->removeComponentListener(this);
        viewport.setViewedComponent(nullptr, false);
        if (generic)
            editor->setLookAndFeel(nullptr);
        editor.reset();
    }
}

std::pair<int, int> HostedEditorSurface::preferredSize(int editorWidth, int editorHeight, int extraHeight,
                                                       std::optional<juce::Rectangle<int>> userArea)
{
    int widthLimit = 1400;
    int heightLimit = 900;
    if (userArea) {
        widthLimit = std::max(userArea->getWidth() - 64, 360);
        heightLimit = std::max(userArea->getHeight() - 100, 280);
    }
    // The limit is applied last, so it beats the minimum: a user area 400 wide gives a limit of
    // 360, and the width is 360, not 480.
    const int width = std::min(std::max(editorWidth, 480), widthLimit);
    const int height = std::min(std::max(std::max(editorHeight, 180) + headerHeight + extraHeight, 280), heightLimit);
    return {width, height};
}

std::pair<int, int> HostedEditorSurface::preferredContentSize(int extraHeight) const
{
    std::optional<juce::Rectangle<int>> area;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    // Without an editor the zero size falls back to the minimums; without a display the fixed 1400
    // by 900 limits apply.
    return preferredSize(editor != nullptr ? editor->getWidth() : 0, editor != nullptr ? editor->getHeight() : 0,
                         extraHeight, area);
}

void HostedEditorSurface::applyTheme()
{
    name.setColour(juce::Label::textColourId, paletteColour(5));
    identity.setColour(juce::Label::textColourId, paletteColour(6));
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, paletteColour(7));
    viewport.getHorizontalScrollBar().setColour(juce::ScrollBar::thumbColourId, paletteColour(7));
    // Only the generic editor is recoloured; a plug-in's own interface keeps its colours.
    if (generic && editor != nullptr) {
        applyThemeColours(genericLook);
        applyThemeToComponentTree(*editor);
    }
    repaint();
}

void HostedEditorSurface::paint(juce::Graphics& g)
{
    g.fillAll(paletteColour(0));
    g.setColour(paletteColour(1));
    g.fillRect(0, 0, getWidth(), std::min(headerHeight, getHeight()));
    g.setColour(paletteColour(4));
    g.fillRect(0, headerHeight - 1, getWidth(), 1);
}

void HostedEditorSurface::resized()
{
    // Resizing the editor below calls componentMovedOrResized before this method returns; the flag
    // mutes it and is restored on exit.
    const juce::ScopedValueSetter<bool> laying(layingOut, true);
    auto area = getLocalBounds();
    const auto header = area.removeFromTop(std::min(headerHeight, getHeight()));
    // Leaves 8 pixels above and below the labels. A header 40 high gives 24, all taken by the
    // name, so the identity row gets 0.
    const int inner = std::max(0, header.getHeight() - 16);
    const int nameRow = std::min(25, inner);
    const int labelWidth = std::max(0, getWidth() - 28);
    name.setBounds(header.getX() + 14, header.getY() + 8, labelWidth, nameRow);
    identity.setBounds(header.getX() + 14, header.getY() + 8 + nameRow, labelWidth, inner - nameRow);
    viewport.setBounds(area);

    auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*>(editor.get());
    // An editor of fixed size keeps its size and is scrolled instead.
    if (pluginEditor != nullptr && pluginEditor->isResizable()) {
        // Placing the editor at 0, 0 would lose the scroll position, so it is saved and put back.
        // The editor's own constrainer may still keep it larger than the view.
        const auto scroll = viewport.getViewPosition();
        pluginEditor->setBoundsConstrained({0, 0, std::max(1, area.getWidth()), std::max(1, area.getHeight())});
        viewport.setViewPosition(scroll);
    }
}

void HostedEditorSurface::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // Scrolling moves the editor inside the viewport, so plain moves are ignored.
    if (wasResized && !layingOut && onEditorResized)
        onEditorResized();
}

} // namespace velmora
