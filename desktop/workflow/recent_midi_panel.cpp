/*
 * Offers recent MIDI sections in a dialog, recovers the chosen stretch through the workspace hooks
 * and hands it over for keeping or separate saving. The shared state is current: updateSummary
 * clears and refills it at the end of construction and when a box changes, and press passes on
 * that same object, so what is applied is what the summary described. The window class is a thin
 * shell that forwards closing to its owner.
 */
#include "desktop/workflow/recent_midi_panel.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "desktop/shell/rules/window_keys.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Reaches the user through the exception path of updateSummary when no item is selected: the
// history is empty, or nothing is retained and no section is both recoverable and has notes.
constexpr const char* noSection = "Play a MIDI instrument to create a recent performance. MIDI input must be "
                                  "monitoring the loaded arrangement.";

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

} // namespace

// A count-in takes precedence over playing, so a section with both flags reads as a count-in. One
// of 2.5 seconds without notes that cannot be recovered reads "Count-in / 2.50 seconds / no notes
// / unavailable".
juce::String RecentMidiPanel::sectionText(const RetrospectiveMidiSegment& segment)
{
    const juce::String kind = segment.countIn ? "Count-in" : segment.playing ? "Playback" : "Stopped";
    juce::String text = kind + " / " + juce::String(segment.durationSeconds, 2) + " seconds / "
        + (segment.hasNotes ? "notes" : "no notes");
    if (!segment.recoverable)
        text << " / unavailable";
    return text;
}

RecentMidiPanel::RecentMidiPanel(std::vector<RetrospectiveMidiSegment> segments_, Performance retained_,
                                 Actions actions_)
    : segments(std::move(segments_)), retained(std::move(retained_)), actions(std::move(actions_))
{
    setName("Keep what I just played");
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&descriptionLabel, &sectionBox, &durationLabel, &durationBox,
                                                 &summaryLabel, &keepButton, &separateButton, &cancelButton})
        addAndMakeVisible(*child);

    descriptionLabel.setText("Recover recent MIDI on its original instrument tracks. Playback, loop, seek and stopped "
                             "performances keep separate clocks. Events already captured by Record are excluded. Save "
                             "Separate keeps a portable recovery project.",
                             juce::dontSendNotification);
    descriptionLabel.setJustificationType(juce::Justification::topLeft);
    descriptionLabel.setComponentID("recent-midi-description");
    sectionBox.setComponentID("recent-midi-section");
    sectionBox.setTitle("Recent MIDI section");
    sectionBox.setTooltip("Choose the recent MIDI section to recover.");
    durationBox.setComponentID("recent-midi-duration");
    durationBox.setTitle("Recent MIDI duration");
    durationBox.setTooltip("Choose how many of the section's last seconds to recover.");
    summaryLabel.setComponentID("recent-midi-summary");
    summaryLabel.setTitle("Original destinations and recovery details");
    summaryLabel.setJustificationType(juce::Justification::topLeft);

    // Item id 1 is the retained performance when there is one, which moves the sections up: the
    // first section then gets id 2 instead of 1. updateSummary undoes the same shift, so both must
    // change together. Ids start at 1 because a ComboBox reserves 0 for no selection.
    const int offset = retained != nullptr ? 1 : 0;
    if (retained != nullptr)
        sectionBox.addItem("Retained performance - retry or save separately", 1);
    int preselected = retained != nullptr ? 1 : 0;
    for (std::size_t j = 0; j < segments.size(); ++j) {
        const int id = static_cast<int>(j) + 1 + offset;
        sectionBox.addItem(sectionText(segments[j]), id);
        // The first section that qualifies wins, and a retained performance keeps its preselection
        // because the value is then already 1. If nothing qualifies it stays 0 and the box opens
        // without a choice.
        if (preselected == 0 && segments[j].recoverable && segments[j].hasNotes)
            preselected = id;
    }
    if (preselected != 0)
        sectionBox.setSelectedId(preselected, juce::dontSendNotification);

    durationLabel.setText("Use the last", juce::dontSendNotification);
    for (std::size_t i = 0; i < recentMidiDurations.size(); ++i)
        durationBox.addItem(juce::String(static_cast<int>(recentMidiDurations[i])) + " seconds",
                            static_cast<int>(i) + 1);
    durationBox.setSelectedId(5, juce::dontSendNotification);

    // The pointer turns null when the panel is destroyed, so a change callback arriving after that
    // does nothing.
    const juce::Component::SafePointer<RecentMidiPanel> self(this);
    const auto changed = [self] {
        if (self != nullptr)
            self->updateSummary();
    };
    sectionBox.onChange = changed;
    durationBox.onChange = changed;

    keepButton.setButtonText("Keep in Project");
    keepButton.setComponentID("recent-midi-keep");
    keepButton.setTitle("Keep recent MIDI on its original tracks");
    keepButton.setTooltip("Keep recent MIDI on its original tracks in this project, as one undo step.");
    keepButton.onClick = [this] { press(false); };
    separateButton.setButtonText("Save Separate");
    separateButton.setComponentID("recent-midi-separate");
    separateButton.setTitle("Save a separate portable recent MIDI project");
    separateButton.setTooltip("Save in Velmora Recording / Project History / Unplaced Takes. The complete project "
                              "keeps the original instrument settings and portable samples.");
    separateButton.onClick = [this] { press(true); };
    cancelButton.setButtonText("Cancel");
    cancelButton.setComponentID("recent-midi-cancel");
    cancelButton.setTooltip("Close this window without keeping or saving anything.");
    cancelButton.onClick = [this] {
        if (actions.close)
            actions.close();
    };

    // Tab walks the choices first, then the buttons left to right, as they read.
    int focusOrder = 0;
    for (juce::Component* control : std::initializer_list<juce::Component*>{&sectionBox, &durationBox, &keepButton,
                                                                            &separateButton, &cancelButton})
        control->setExplicitFocusOrder(++focusOrder);

    for (juce::Label* label : {&descriptionLabel, &durationLabel, &summaryLabel})
        setThemeColour(*label, juce::Label::textColourId, 5);
    setSize(580, 400);
    // The initial selections were made without notifications, so the first recovery happens here;
    // the hooks must therefore be usable while the panel is still being constructed.
    updateSummary();
}

// After a failed or empty recovery current is null and a press does nothing. The same holds
// without a canEdit hook, and closing the window is not requested from here.
void RecentMidiPanel::press(bool saveSeparately)
{
    // A busy workspace leaves the window open for a later try.
    if (current != nullptr && actions.canEdit && actions.canEdit() && actions.apply)
        actions.apply(current, saveSeparately);
}

void RecentMidiPanel::updateSummary()
{
    // Cleared before any hook runs, so that the previous performance cannot be applied while its
    // replacement is still being recovered.
    current = nullptr;
    keepButton.setEnabled(false);
    separateButton.setEnabled(false);
    const bool retainedChosen = retained != nullptr && sectionBox.getSelectedId() == 1;
    // The retained performance is used as it is, without a call to recover, so the duration has no
    // effect on it.
    durationBox.setEnabled(!retainedChosen);
    try {
        if (retainedChosen) {
            current = retained;
        } else {
            const int index = sectionBox.getSelectedId() - (retained != nullptr ? 2 : 1);
            if (index < 0 || index >= static_cast<int>(segments.size()))
                throw std::runtime_error(noSection);
            // A duration id of 0 would give -1; clamping turns it into the 5 second choice and
            // keeps the array access in range.
            const int choice = std::clamp(durationBox.getSelectedId() - 1, 0, 4);
            if (actions.recover)
                current = actions.recover(segments[static_cast<std::size_t>(index)].id,
                                          recentMidiDurations[static_cast<std::size_t>(choice)]);
        }
        // An absent recover hook also ends here, because it leaves current null.
        if (current == nullptr || current->song == nullptr || current->passes.empty())
            throw std::runtime_error("The selected performance has no MIDI to keep.");
        // Comes before the description is built, so the performance is handed over for retention
        // even if the user then closes the window without pressing Keep or Save Separate.
        if (actions.retain)
            actions.retain(current);

        std::size_t notes = 0, controllers = 0, bends = 0;
        juce::StringArray names;
        for (const RecoveredMidiPass& take : current->passes) {
            const RecordedMidi& midi = take.pass.recorded;
            notes += midi.notes.size();
            controllers += midi.controllerEvents.size();
            bends += midi.pitchWheelPoints.size();
            // One name is added for each pass, so a track with two passes is named twice. If the
            // recovered song lacks the track, its id stands in.
            const Track* track = current->song->findTrack(take.pass.trackId);
            names.add(utf8(track != nullptr ? track->name : take.pass.trackId));
        }
        // Without an identity hook the performance counts as belonging to another project, so Keep
        // stays disabled while Save Separate is still offered.
        const bool sameProject = actions.documentIdentity && actions.documentIdentity() == current->documentIdentity;
        juce::String text;
        text << juce::String(static_cast<juce::int64>(notes)) << " notes / "
             << juce::String(static_cast<juce::int64>(controllers)) << " controllers / "
             << juce::String(static_cast<juce::int64>(bends)) << " pitch changes\n"
             << juce::String(current->durationSeconds, 2) << " seconds. Original tracks: " << names.joinIntoString(", ")
             << "\n"
             << utf8(current->selection);
        if (!current->closed)
            text << "\nThis section is still open. Held notes end at this captured selection boundary.";
        if (!sameProject)
            text << "\nThis performance belongs to another project. Choose Save Separate.";
        summaryLabel.setText(text, juce::dontSendNotification);
        keepButton.setEnabled(sameProject);
        separateButton.setEnabled(true);
    } catch (const std::exception& failure) {
        // Nothing that failed its summary may be kept.
        current = nullptr;
        summaryLabel.setText(utf8(failure.what()), juce::dontSendNotification);
        keepButton.setEnabled(false);
        separateButton.setEnabled(false);
    }
}

void RecentMidiPanel::resized()
{
    // The upper rows are cut from the top, the buttons from the bottom, and the summary gets the
    // rest. At 580 × 400 the reduced area is 372 high: 156 go to the upper rows and gaps, 44 to
    // the buttons and their gap, and 172 remain.
    auto area = getLocalBounds().reduced(14);
    const auto take = [](juce::Rectangle<int>& from, int height) {
        return from.removeFromTop(std::min(height, from.getHeight()));
    };
    const auto gap = [](juce::Rectangle<int>& from, int height) {
        from.removeFromTop(std::min(height, from.getHeight()));
    };
    descriptionLabel.setBounds(take(area, 68));
    gap(area, 8);
    sectionBox.setBounds(take(area, 30));
    gap(area, 10);
    auto durationRow = take(area, 28);
    durationLabel.setBounds(durationRow.removeFromLeft(std::min(100, durationRow.getWidth())));
    durationBox.setBounds(durationRow.removeFromLeft(std::min(160, durationRow.getWidth())));
    gap(area, 12);
    auto buttons = area.removeFromBottom(std::min(32, area.getHeight()));
    // Works inwards from the right edge, so the calls run against the reading order; a call whose
    // result is dropped makes a gap.
    const auto fromRight = [&buttons](int width) {
        return buttons.removeFromRight(std::min(width, buttons.getWidth()));
    };
    cancelButton.setBounds(fromRight(86));
    fromRight(8);
    separateButton.setBounds(fromRight(130));
    fromRight(8);
    keepButton.setBounds(fromRight(140));
    area.removeFromBottom(std::min(12, area.getHeight()));
    summaryLabel.setBounds(area);
}

RecentMidiWindow::RecentMidiWindow(const juce::String& title, juce::Colour background, std::function<void()> close_)
    : juce::DocumentWindow(title, background, juce::DocumentWindow::closeButton), close(std::move(close_))
{
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(500, 380, 1100, 800);
}

void RecentMidiWindow::closeButtonPressed()
{
    // The owner deletes the window; an empty close function is a programming error.
    jassert(close != nullptr);
    // The owner may destroy the window during this call, so nothing may use a member after it.
    close();
}

bool RecentMidiWindow::keyPressed(const juce::KeyPress& key)
{
    return panelWindowKeyPressed(*this, key);
}

} // namespace velmora::desktop
