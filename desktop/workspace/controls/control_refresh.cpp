// What the toolbar shows of the song after every refresh: the choosers' items and
// selections, the tempo at the playhead, the project and save-state labels, the
// selected track's mixer values, the linked-pattern state and a clip's transpose.

#include <algorithm>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/rules/effect_target.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "patterns/scales.h"

namespace velmora::desktop {

// Copies the song, selection and playback state into the toolbar after each refresh. Data flows
// one way here: values are set without notification, so no control runs its change action and
// starts an edit. Controls the user is working on are left alone, namely a focused tempo box and
// the mix sliders during a gesture. The item ids written here are list positions plus one, and the
// change actions rely on that when they turn an id back into an index.
void Workspace::refreshControls()
{
    if (controls == nullptr)
        return;
    auto& c = *controls;
    const Song& song = documentSession.document();
    const auto note = juce::dontSendNotification;

    c.patternPlaybackButton.setToggleState(patternPlayback, note);
    // A transposed clip sounds other pitches than its pattern's notes; the button says so.
    const int transpose = pianoRoll != nullptr ? pianoRoll->shownTransposition() : 0;
    // A transpose of 3 shows "Pattern (plays +3)". Negative numbers bring their own sign, so only
    // positive ones get a plus.
    c.patternMenuButton.setButtonText(transpose == 0 ? juce::String("Pattern")
                                                     : "Pattern (plays " + juce::String(transpose > 0 ? "+" : "")
                                              + juce::String(transpose) + ")");
    c.songPlaybackButton.setToggleState(!patternPlayback, note);
    c.loopToggle.setToggleState(loopOn, note);
    c.clickToggle.setToggleState(metronomeOn, note);
    c.lcdTitleLabel.setText("Velmora", note);
    const juce::String name = displayName();
    const bool unsaved = hasWorkToSave();
    c.projectTitleLabel.setText(name + (unsaved ? " *" : ""), note);
    c.projectTitleLabel.setTooltip(name);
    // A project without a path reads "Not saved yet" even with unsaved work; the star after its
    // title still shows that work.
    c.saveStateLabel.setText(
        !documentSession.projectPath().has_value() ? "Not saved yet" : (unsaved ? "Unsaved changes" : "Saved project"),
        note);

    // Tempo controls at the playhead.
    const std::int64_t t = song.tickAtSeconds(engine.positionSeconds());
    const double tempo = song.tempoAtTick(t);
    c.tempoModeChooser.setSelectedId(song.tempoMode != 0 ? 2 : 1, note);
    // Text being typed is not overwritten, or a refresh during playback would erase a half-entered
    // tempo.
    if (!c.tempoChooser.hasKeyboardFocus(true))
        c.tempoChooser.setText(juce::String(tempo, 2), note);
    c.curveChooser.setEnabled(song.tempoMode == 1);
    int curve = 0;
    // The last point in the list at or before the playhead decides the curve, so the loop has no
    // early exit. Before the first point the curve stays 0, which is Step. Values outside 0 to 2
    // are limited to the three items the chooser has.
    for (const auto& point : song.tempos)
        if (point.tick <= t)
            curve = std::clamp(point.curve, 0, 2);
    c.curveChooser.setSelectedId(1 + curve, note);
    c.keyChooser.setSelectedId(song.settings.keyPitchClass + 1, note);
    const auto scales = supportedScales();
    const std::int32_t scale = effectiveScale(song.settings);
    // The chooser was filled in the order of supportedScales, so the position plus one is the item
    // id. A scale that is not in the list leaves the shown entry as it was.
    for (std::size_t i = 0; i < scales.size(); ++i)
        if (scales[i].id == scale)
            c.scaleChooser.setSelectedId(static_cast<int>(i) + 1, note);

    // The list is rebuilt every time, because tracks may have been added, removed, renamed or
    // moved since the last refresh.
    c.trackChooser.clear(note);
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        c.trackChooser.addItem(juce::String::fromUTF8(song.tracks[i].name.c_str()), static_cast<int>(i) + 1);
    c.trackChooser.setSelectedId(selected.selectedTrackIndex + 1, note);

    const Track* track = selectedTrack();
    if (track != nullptr) {
        c.trackNameLabel.setText(juce::String::fromUTF8(track->name.c_str()), note);
        // During a drag the song still holds the old values; writing them here would pull the
        // slider away from the mouse.
        if (!c.mixGesture.context) {
            c.levelSlider.setValue(track->gain, note);
            c.panSlider.setValue(track->pan, note);
        }
        c.muteToggle.setToggleState(track->muted, note);
        c.soloToggle.setToggleState(track->soloed, note);
        c.instrumentButton.setButtonText(track->instrument
                                             ? juce::String::fromUTF8(instrumentDisplayName(*track->instrument).c_str())
                                             : (track->sampler ? "Sampler / Drum Rack" : "Choose instrument"));
    }

    // Linked patterns.
    const MidiPattern* pattern = currentPattern();
    // Counts the clips that play this pattern. One clip is the normal case, so the link label and
    // Make Unique need at least two; without a pattern the count is 0.
    const auto placements = pattern != nullptr ? song.patternPlacementCount(pattern->id) : 0u;
    const juce::String count(static_cast<juce::int64>(placements));
    c.linkedPatternLabel.setText(placements > 1 ? "Linked: " + count : juce::String(), note);
    c.linkedPatternLabel.setTooltip(placements > 1 ? "This pattern plays in " + count
                                            + " clips. Editing its notes changes all of them; Make "
                                              "Unique gives the selected clip its own copy."
                                                   : juce::String());
    c.makeUniqueButton.setEnabled(canEdit() && placements > 1);
    c.makeUniqueButton.setTooltip(placements > 1 ? "Give the selected clip its own copy of the pattern"
                                                 : "The selected clip's pattern is not linked to other clips");

    // The selected track's MIDI clips, by the names of their patterns.
    c.clipChooser.clear(note);
    // A clip's item id is its position in the track plus one, which the chooser's change action
    // maps back to the clip. A clip whose pattern isn't found still gets an entry, so the
    // positions stay in step.
    if (track != nullptr) {
        int chosen = 0;
        for (std::size_t i = 0; i < track->midiClips.size(); ++i) {
            const MidiClip& clip = track->midiClips[i];
            const MidiPattern* clipPattern = song.findPattern(clip.patternId);
            juce::String text = clipPattern != nullptr ? juce::String::fromUTF8(clipPattern->name.c_str()) : "Pattern";
            if (clip.transpose != 0)
                text << " (clip plays " << (clip.transpose > 0 ? "+" : "") << clip.transpose
                     << " semitones; written notes shown)";
            c.clipChooser.addItem(text, static_cast<int>(i) + 1);
            if (clip.id == selected.primaryClipId)
                chosen = static_cast<int>(i) + 1;
        }
        // If the primary clip is not a MIDI clip of this track, the first entry is shown. Only the
        // display changes; the selection itself is not touched.
        if (chosen == 0 && c.clipChooser.getNumItems() > 0)
            chosen = 1;
        if (chosen > 0)
            c.clipChooser.setSelectedId(chosen, note);
    }

    // A locked, frozen or full track says why, as its Mixer button does.
    const juce::String effectReason = track == nullptr
        ? juce::String("Select a track before adding effects.")
        : juce::String::fromUTF8(validateEffectTarget(song, track->id).c_str());
    // An empty reason means that the track can take an effect. If editing is blocked for another
    // cause, the button is disabled but keeps its usual tooltip.
    c.addEffectButton.setEnabled(canEdit() && effectReason.isEmpty());
    c.addEffectButton.setTooltip(
        effectReason.isNotEmpty() ? effectReason : "Choose an effect for this track. Up to eight inserts per channel.");
}

} // namespace velmora::desktop
