// The Rack panel: its add buttons and bar navigator, the rebuild from the song, the
// layout in two widths, the column headings and the meter repaint.

#include "desktop/steps/racks.h"

#include <algorithm>

#include "desktop/steps/rack_rules.h"
#include "model/song.h"
#include "patterns/step_sequencer.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

const char* const startingHint = "Click squares to add or remove hits of the sound shown on each row. Drag Level and "
                                 "Pan to mix (Esc cancels). Every change is one Undo step.";

} // namespace

// Wires the controls but builds no rows; those first appear in sync(), which needs the song.
TrackRack::TrackRack(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Rack");
    setWantsKeyboardFocus(true);
    addDrums.setTooltip("Add a drum kit track with an empty four-bar pattern");
    addBass.setTooltip("Add a Bass / 808 track with an empty four-bar pattern");
    addKeys.setTooltip("Add a keys track with an empty four-bar pattern");
    addSynth.setTooltip("Add a synth track with an empty four-bar pattern");
    previousBar.setTooltip("Show the previous bar's steps");
    nextBar.setTooltip("Show the next bar's steps");
    addDrums.onClick = [this] { addTrack("drumsynth", "Drums"); };
    addBass.onClick = [this] { addTrack("808", "Bass / 808"); };
    addKeys.onClick = [this] { addTrack("fmkeys", "Keys"); };
    addSynth.onClick = [this] { addTrack("polysynth", "Synth"); };
    previousBar.onClick = [this] {
        shownBar = std::max(shownBar - 1, 0);
        sync();
    };
    // barCount dates from the latest sync(). The sync() that follows counts the bars anew and
    // clamps shownBar again, so a stale count does no lasting harm.
    nextBar.onClick = [this] {
        shownBar = std::min(shownBar + 1, barCount - 1);
        sync();
    };
    barLabel.setJustificationType(juce::Justification::centred);
    barLabel.setFont(juce::Font(12.0f, juce::Font::bold));
    hintLabel.setFont(juce::Font(11.0f));
    setThemeColour(hintLabel, juce::Label::textColourId, 6);
    hintLabel.setText(startingHint, juce::dontSendNotification);
    // Passing false leaves ownership of content with the Rack, so the viewport does not delete it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &addDrums, &addBass, &addKeys, &addSynth, &previousBar, &nextBar, &barLabel, &hintLabel, &viewport})
        addAndMakeVisible(child);
}

TrackRack::~TrackRack()
{
    // Rows hold a reference to this Rack, so they are destroyed here, while its other members
    // still exist.
    rows.clear();
}

// Only the selected track follows the clip selection. For other tracks the empty id makes
// findRackClip() take the earliest clip.
const MidiClip* TrackRack::shownClip(const Track& track) const
{
    const Track* selected = shell.selectedTrack();
    const bool isSelected = selected != nullptr && selected->id == track.id;
    return findRackClip(track, isSelected ? shell.selection().primaryClipId : std::string());
}

// Brings the panel in line with the song, in an order that matters. Per-project state is reset
// first, then the bars are counted and shownBar is clamped, and only then are the rows updated,
// since syncSteps() reads shownBar. Layout follows once the number of rows is right.
void TrackRack::sync()
{
    const Song& song = shell.currentSong();
    const std::uint64_t identity = shell.activeProjectToken();
    // identitySeen makes the first call reset too, even if the token happens to equal the starting
    // value of projectIdentity. Sound choices are keyed by track id and must not carry over into
    // another project.
    if (!identitySeen || identity != projectIdentity) {
        identitySeen = true;
        projectIdentity = identity;
        stepPitches.clear();
        shownBar = 0;
        cancelMixGestures();
    }
    barCount = 1;
    for (const Track& track : song.tracks) {
        if (track.kind != 0)
            continue;
        try {
            const MidiClip* clip = shownClip(track);
            const MidiPattern* pattern = clip != nullptr ? song.findPattern(clip->patternId) : nullptr;
            const MidiPattern shown = pattern != nullptr ? *pattern : emptyRackPattern(song);
            // The longest pattern sets the count, and a track without one counts with its empty
            // four-bar pattern. The limit is applied before the cast, so a huge size cannot
            // overflow int.
            barCount = std::max(barCount, static_cast<int>(std::min<std::size_t>(patternStepBars(shown).size(), 4096)));
        } catch (const std::exception&) {
            // A damaged pattern does not widen the navigator.
        }
    }
    barCount = std::min(barCount, 4096);
    shownBar = std::clamp(shownBar, 0, barCount - 1);

    // Rows are matched to tracks by position. Deleting the first of three tracks drops the last
    // row, and the update below gives the other two their new tracks, so a row must not be taken
    // to keep its track.
    while (rows.size() > song.tracks.size())
        rows.pop_back();
    while (rows.size() < song.tracks.size()) {
        rows.push_back(std::make_unique<Row>(*this));
        content.addAndMakeVisible(*rows.back());
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->update(static_cast<int>(i));

    barLabel.setText("Steps: bar " + juce::String(shownBar + 1) + " of " + juce::String(barCount),
                     juce::dontSendNotification);
    previousBar.setEnabled(shownBar > 0);
    nextBar.setEnabled(shownBar + 1 < barCount);
    for (juce::TextButton* button : {&addDrums, &addBass, &addKeys, &addSynth})
        button->setEnabled(shell.canEdit());
    hintLabel.setText(song.tracks.empty() ? "No tracks yet. Add drums, a bass, keys or a synth with the buttons above."
                                          : startingHint,
                      juce::dontSendNotification);
    layoutRows();
    repaint();
}

void TrackRack::addTrack(const std::string& kind, const std::string& name)
{
    shell.addRackTrack(kind, name);
    sync();
    // sync() has already resized content through layoutRows(), so this reaches the new bottom.
    // Content shorter than the viewport gives 0.
    viewport.setViewPosition(0, std::max(content.getHeight() - viewport.getHeight(), 0));
}

// Slices the panel from the top down, each slice limited to what is left, so a small panel gives
// empty bounds and not negative ones.
void TrackRack::resized()
{
    auto inner = getLocalBounds().reduced(6, 4);
    auto header = inner.removeFromTop(std::min(30, inner.getHeight()));
    auto buttons = header;
    for (juce::TextButton* button : {&addDrums, &addBass, &addKeys, &addSynth}) {
        auto slot = buttons.removeFromLeft(std::min(button == &addBass ? 104 : 78, buttons.getWidth()));
        button->setBounds(slot.getX() + 2, slot.getY() + 3, std::max(slot.getWidth() - 4, 0),
                          std::max(slot.getHeight() - 6, 0));
    }
    // The navigator takes what the add buttons left, so a narrow panel never overlaps them.
    auto right = buttons;
    auto nextSlot = right.removeFromRight(std::min(30, right.getWidth()));
    nextBar.setBounds(nextSlot.getX() + 2, nextSlot.getY() + 3, std::max(nextSlot.getWidth() - 4, 0),
                      std::max(nextSlot.getHeight() - 6, 0));
    // With a 400-pixel header the add buttons use 338 and leave 62: the next button takes 30, the
    // label the last 32, and the previous button gets nothing.
    barLabel.setBounds(right.removeFromRight(std::min(150, right.getWidth())));
    auto previousSlot = right.removeFromRight(std::min(30, right.getWidth()));
    previousBar.setBounds(previousSlot.getX() + 2, previousSlot.getY() + 3, std::max(previousSlot.getWidth() - 4, 0),
                          std::max(previousSlot.getHeight() - 6, 0));
    hintLabel.setBounds(inner.removeFromTop(std::min(18, inner.getHeight())));
    // Room for the headings, which paint() draws 18 pixels above the viewport; the two numbers
    // must agree.
    if (!isCompact())
        inner.removeFromTop(std::min(18, inner.getHeight()));
    viewport.setBounds(inner);
    // The rows take their width from the viewport, so this must follow its setBounds().
    layoutRows();
}

void TrackRack::layoutRows()
{
    const int width = std::max(viewport.getMaximumVisibleWidth(), 1);
    const int height = rowHeight();
    int y = 0;
    for (auto& row : rows) {
        row->setBounds(0, y, width, height);
        y += height;
    }
    content.setSize(width, std::max(y, 1));
}

void TrackRack::paint(juce::Graphics& g)
{
    g.fillAll(themeColour(0));
    if (isCompact())
        return;
    static const char* const headings[] = {"TRACK", "INSTRUMENT", "LEVEL",      "PAN",
                                           "M / S", "EDIT",       "STEP SOUND", "STEPS (CLICK TO ADD OR REMOVE)"};
    // Pairs with headings by index, so both lists must change together, as must the 8 in the loop
    // below.
    static constexpr RackCell cellsOf[] = {nameCell, instrumentCell, levelCell,     panCell,
                                           muteCell, pianoCell,      stepSoundCell, stripCell};
    // Uses the same width as layoutRows(), so the headings line up with the cells. Only x and
    // width are read from the result, so the height of 36 has no effect.
    const auto cells = rackRowLayout(std::max(viewport.getMaximumVisibleWidth(), 1), 36, false);
    g.setColour(themeColour(6));
    g.setFont(juce::Font(9.5f, juce::Font::bold));
    const int y = viewport.getY() - 18;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto cell = cells[static_cast<std::size_t>(cellsOf[i])];
        g.drawText(headings[i], viewport.getX() + cell.getX(), y, std::max(cell.getWidth(), 30), 18,
                   juce::Justification::centredLeft, true);
    }
}

void TrackRack::timerRefresh()
{
    if (!isShowing())
        return;
    const auto visible = viewport.getViewArea();
    // Repaints just the meter area of rows in view, with a 2-pixel margin, so a refresh does not
    // redraw whole rows.
    for (auto& row : rows)
        if (row->getWidth() > 0 && row->getHeight() > 0 && row->getBounds().intersects(visible))
            row->repaint(row->meterArea.expanded(2));
}

bool TrackRack::isEditing()
{
    if (hasGesture())
        return true;
    // Catches a slider that is held down while no gesture is under way, which hasGesture() alone
    // would miss.
    for (auto& row : rows)
        for (juce::Slider* slider : {&row->levelSlider, &row->panSlider})
            if (slider->isMouseButtonDown())
                return true;
    return false;
}

bool TrackRack::hasGesture() const
{
    return levelPanGesture
        || std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row->hasMixGesture(); });
}

bool TrackRack::cancelMixGestures()
{
    bool any = std::exchange(levelPanGesture, false);
    for (auto& row : rows)
        any = row->cancelMixGesture() || any;
    return any;
}

// Gives -1 for an id that is no longer in the song, so callers must test the result before
// indexing with it.
int TrackRack::trackIndexOf(const std::string& trackId) const
{
    const auto& tracks = shell.currentSong().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return static_cast<int>(i);
    return -1;
}

void TrackRack::openTrackIn(const std::string& trackId, int panel)
{
    const int index = trackIndexOf(trackId);
    if (index < 0 || !shell.canEdit())
        return;
    const Track& track = shell.currentSong().tracks[static_cast<std::size_t>(index)];
    const MidiClip* clip = shownClip(track);
    // Selects the clip the Rack shows, so the selection is in place before the panel changes. For
    // panel 2, or a track without clips, the track alone is selected.
    if (clip != nullptr && panel != 2)
        shell.selectTimelineClip(index, clip->id, false);
    else
        shell.selectTrackAt(index);
    shell.setActivePanel(panel);
}

} // namespace velmora::desktop
