// How the workspace paints its bands, control frames and LCD panel, and how it
// recolours itself and its windows when the theme changes.

#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/shell/painting/transport_readouts.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "desktop/workflow/workflow_window.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Forces the alpha byte to ff, so an entry such as 0x202830 is used as 0xff202830, fully opaque.
// Callers that want transparency add it afterwards with withAlpha.
juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

} // namespace

void Workspace::paint(juce::Graphics& g)
{
    // Under 720 pixels of height the band runs from 38 to 78, otherwise from 44 to 102. The two
    // horizontal lines near the end sit just above and just below it, at 37 and 78 or 43 and 102,
    // so these numbers have to change together.
    const bool isShort = getHeight() < 720;
    g.fillAll(palette(0));
    g.setColour(palette(1));
    g.fillRect(0, isShort ? 38 : 44, getWidth(), isShort ? 40 : 58);
    const auto outline = palette(isHighContrastTheme() ? 4 : 20);
    for (const auto& frame : controlGroupFrames) {
        if (frame.isEmpty())
            continue;
        g.setColour(palette(0));
        g.fillRoundedRectangle(frame.toFloat(), 7.0f);
        g.setColour(outline);
        // The half-pixel inset keeps the one-pixel stroke inside the frame instead of straddling
        // its edge.
        g.drawRoundedRectangle(frame.toFloat().reduced(0.5f), 7.0f, 1.0f);
    }
    if (!lcdPanelArea.isEmpty()) {
        paintPanelFrame(g, lcdPanelArea.toFloat(), false);
        g.setColour(palette(25).withAlpha(isHighContrastTheme() ? 1.0f : 0.55f));
        for (const int x : lcdSeparators)
            if (x > lcdPanelArea.getX() && x < lcdPanelArea.getRight())
                g.drawVerticalLine(x, static_cast<float>(lcdPanelArea.getY() + 7),
                                   static_cast<float>(lcdPanelArea.getBottom() - 7));
    }
    if (!lcdCaptionArea.isEmpty()) {
        g.setColour(palette(6));
        g.setFont(juce::Font(9.0f, juce::Font::bold));
        g.drawText("LCD DISPLAY", lcdCaptionArea, juce::Justification::centredTop, false);
    }
    // Drawn after the band is filled, so that the fill cannot cover them.
    g.setColour(palette(20));
    g.drawHorizontalLine(isShort ? 37 : 43, 0.0f, static_cast<float>(getWidth()));
    g.drawHorizontalLine(isShort ? 78 : 102, 0.0f, static_cast<float>(getWidth()));
    if (logo.isValid())
        g.drawImage(logo, juce::Rectangle<float>(8.0f, 7.0f, 30.0f, 30.0f), juce::RectanglePlacement::centred);
}

void Workspace::refreshColours()
{
    // The leading :: is needed because the member of the same name hides the function inside this
    // class.
    themeRevision = ::velmora::themeRevision();
    applyThemeColours(theme);
    applyThemeToDialogLookAndFeel(theme);
    applyThemeToComponentTree(*this);
    applyThemeProperties(*this);
    // A panel in its own window is recoloured through that window, and one with some other parent
    // directly. A panel docked here was already reached by the pass over the workspace's own tree,
    // so it just repaints.
    for (auto& panel : panels) {
        if (panel == nullptr)
            continue;
        if (auto* window = panel->window()) {
            window->setBackgroundColour(palette(1));
            applyThemeToComponentTree(*window);
            applyThemeProperties(*window);
        } else if (panel->getParentComponent() != this) {
            applyThemeToComponentTree(*panel);
            applyThemeProperties(*panel);
        }
        panel->repaint();
    }
    // The workspace's own windows: the live keyboard, the workflow editor, "Undo History"
    // and the recent MIDI.
    for (juce::DocumentWindow* window : std::initializer_list<juce::DocumentWindow*>{
             liveKeyboardWindow.get(), workflowWindow.get(), undoHistoryWindow.get(), recentMidiWindow.get()}) {
        if (window == nullptr)
            continue;
        window->setBackgroundColour(palette(1));
        applyThemeToComponentTree(*window);
        applyThemeProperties(*window);
    }
    // These colours differ from what the general pass gives labels and buttons, so they have to be
    // set after it or it would overwrite them.
    if (controls != nullptr) {
        auto& c = *controls;
        setThemeColour(c.lcdPositionLabel, juce::Label::textColourId, 23);
        setThemeColour(c.positionCaptionLabel, juce::Label::textColourId, 24);
        setThemeColour(c.tempoCaptionLabel, juce::Label::textColourId, 24);
        // The tree pass above styled the tempo's value box as any slider's.
        tempoReadout.applyReadoutStyle();
        timeSignatureField.repaint();
        keyField.repaint();
        for (auto& button : c.panelButtons)
            button.setColour(juce::TextButton::buttonOnColourId, palette(8));
    }
    repaint();
}

} // namespace velmora::desktop
