// The piano panel's toolbar: its controls moved into the panel and placed in one of its
// four layouts, and the draw-length box following the last touched note.

#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/piano_toolbar_layout.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/rules/tool_tables.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

namespace {

// Puts the piano panel's controls into the rectangles computed for the panel's current size, and
// shows the length and velocity that new notes will get. An empty rectangle means the layout has
// no room for that control, and place then hides it, so visibility follows from the layout alone.
// layoutPianoToolbar first moves shared controls into the panel, then places them, then sizes the
// ruler, keys, velocity lane and canvas.
void place(juce::Component& component, juce::Rectangle<int> bounds)
{
    component.setBounds(bounds);
    component.setVisible(bounds.getWidth() > 0 && bounds.getHeight() > 0);
}

} // namespace

// Can be called before the controls or the panel exist, and then does nothing. It can be repeated
// at will: a control is moved only if it has another parent, and is added without being shown,
// since place decides that. The level, pan, mute and solo controls are hidden only while this
// panel holds them, so another editor that has taken them keeps them visible.
void Workspace::layoutPianoToolbar()
{
    if (controls == nullptr || pianoRollSurface == nullptr)
        return;
    // Random Velocity remembers this count when it opens and refuses to apply if it has changed.
    ++layoutChanges;
    auto& c = *controls;
    auto& surface = *pianoRollSurface;
    for (juce::Component* part : std::initializer_list<juce::Component*>{
             &c.snapChooser, &c.noteLengthChooser, &c.noteDuplicateButton, &c.keyChooser, &c.scaleChooser,
             &c.quantizeButton, &c.keyHighlightToggle, &c.instrumentButton, &c.addEffectButton, &c.effectsButton,
             &c.velocitySlider, &pianoTimeLabel, &c.pianoTimeZoomSlider, &pianoHeightLabel, &c.noteHeightSlider})
        if (part->getParentComponent() != &surface)
            surface.addChildComponent(part);
    // The toolbar names the key highlight by what it shows on the canvas.
    c.keyHighlightToggle.setButtonText("Scale guide");
    c.keyHighlightToggle.setTooltip("Highlight Current Key");

    const PianoToolbarLayout l = layoutPianoToolbarRects(surface.getLocalBounds());
    const auto& table = pianoRollToolTable();
    // The order must match both the layout's rectangles and the tool table, since one index serves
    // all three. The paint button comes last.
    std::array<juce::Button*, 6> tools{&c.pianoToolButtons[0], &c.pianoToolButtons[1], &c.pianoToolButtons[2],
                                       &c.pianoToolButtons[3], &c.pianoToolButtons[4], &c.paintToolButton};
    for (std::size_t i = 0; i < tools.size(); ++i) {
        place(*tools[i], l.tools[i]);
        // A button beyond the end of the table is still placed but keeps its text. In the wide
        // layout the number is i + 1, so the first tool is labelled 1.
        if (i < table.size())
            tools[i]->setButtonText(l.wide ? juce::String(static_cast<int>(i) + 1) + " " + table[i].label
                                           : juce::String(table[i].label));
    }
    place(c.pianoToolsButton, l.toolsMenu);
    place(c.noteDuplicateButton, l.duplicate);
    place(c.snapChooser, l.snap);
    place(c.noteLengthChooser, l.drawLength);
    place(c.snapToScaleButton, l.snapToScale);
    place(c.randomVelocityButton, l.randomVelocity);
    place(c.noteStatusLabel, l.noteStatus);
    c.noteStatusLabel.setFont(juce::Font(11.0f));
    place(c.keyChooser, l.key);
    place(c.scaleChooser, l.scale);
    place(c.quantizeButton, l.quantize);
    place(c.keyHighlightToggle, l.scaleGuide);
    place(c.instrumentButton, l.instrument);
    place(c.addEffectButton, l.addEffect);
    place(c.effectsButton, l.effects);
    place(c.velocitySlider, l.velocity);
    place(pianoTimeLabel, l.timeLabel);
    place(c.pianoTimeZoomSlider, l.timeZoom);
    place(pianoHeightLabel, l.heightLabel);
    place(c.noteHeightSlider, l.rowHeight);
    // Counts bars of 3840 ticks and drops any remainder: 15360 ticks read as 4 bars, 5000 as 1
    // bar.
    const std::int64_t bars = pianoViewTicks / 3840;
    c.pianoTimeZoomSlider.setTooltip("Piano time zoom: " + juce::String(bars) + (bars == 1 ? " bar" : " bars")
                                     + " on screen. The pattern's length does not depend on it.");
    // The panel is shared with editors that show these; the piano roll does not.
    for (juce::Component* hidden : std::initializer_list<juce::Component*>{
             &c.levelSlider, &c.panSlider, &c.levelCaptionLabel, &c.panCaptionLabel, &c.muteToggle, &c.soloToggle})
        if (hidden->getParentComponent() == &surface)
            hidden->setVisible(false);
    if (pianoRulerBand != nullptr)
        pianoRulerBand->setBounds(l.ruler);
    if (pianoKeyColumn != nullptr)
        pianoKeyColumn->setBounds(l.keyColumn);
    if (pianoVelocityLane != nullptr)
        pianoVelocityLane->setBounds(l.velocityLane);
    pianoRollViewport.setBounds(l.canvas);
    // Comes last, once the viewport has its new bounds.
    resizeEditors();
}

void Workspace::showDrawSettings(std::int64_t length, int velocity)
{
    if (controls == nullptr)
        return;
    auto& box = controls->noteLengthChooser;
    // A choice of 0 means the length is not one of the box's items, so its text is shown instead
    // with no item picked. Neither path notifies, so showing a touched note's length is not taken
    // for the user choosing one; the velocity slider is set the same way.
    if (const int choice = drawLengthChoice(length); choice != 0)
        box.setSelectedId(choice, juce::dontSendNotification);
    else
        box.setText(drawLengthText(length), juce::dontSendNotification);
    controls->velocitySlider.setValue(velocity, juce::dontSendNotification);
    box.setTooltip("New notes are drawn this long, at velocity " + juce::String(velocity)
                   + ". Clicking or editing a note sets both to match it.");
}

} // namespace velmora::desktop
