// The piano tools menu, Random Velocity, key detection and the scale lock.

#include <algorithm>

#include "clip_editing/key_estimate.h"
#include "clip_editing/note_commands.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/workspace.h"
#include "patterns/scales.h"

namespace velmora::desktop {

// Builds the piano tools menu and runs the tools that need more than one call: Random Velocity,
// key detection and the scale lock. The menu records the track, pattern, selected notes and edit
// context, and entries that act on the pattern do nothing if any of these differ at the click.
// Note changes are computed from the current pattern and go back through replacePatternNotes,
// while a detected key is written to the song settings with edit(). Random Velocity makes a
// similar comparison after its dialog closes, but reports a mismatch to the user.
juce::PopupMenu Workspace::createPianoToolsMenu()
{
    const bool editAllowed = canEdit();
    const Track* track = selectedTrack();
    const MidiClip* clip = pianoRoll->currentClip();
    const MidiPattern* pattern = currentPattern();
    const std::string trackId = track != nullptr ? track->id : std::string();
    // Stays empty unless the clip's pattern is really in the song, which keeps Groove templates
    // disabled.
    const std::string patternId =
        clip != nullptr && currentSong().findPattern(clip->patternId) != nullptr ? clip->patternId : std::string();
    const EditContext context = documentSession.beginEdit();
    // The roll is brought up to date with the pattern before its selection is read, so the keys
    // describe the notes as they are now. The guard below repeats both steps in the same order to
    // compare like with like.
    pianoRoll->syncFromPattern();
    const std::vector<std::string> keys = pianoRoll->selectedKeys();
    juce::Component::SafePointer<Workspace> self(this);

    // Acts only on what the menu was built for: the same document, track, pattern and notes.
    auto guarded = [=](std::function<void(Workspace&)> action) {
        // Everything is captured by copy, since the locals are gone by the time an entry is
        // clicked.
        return [=] {
            if (self == nullptr || !self->canEdit() || !self->session().isCurrent(context))
                return;
            const Track* nowTrack = self->selectedTrack();
            const MidiPattern* nowPattern = self->currentPattern();
            if (nowTrack == nullptr || nowTrack->id != trackId || nowPattern == nullptr || nowPattern->id != patternId)
                return;
            self->pianoRollView().syncFromPattern();
            // The whole selection has to match: with two notes selected at opening and three at
            // the click, the command does nothing.
            if (self->pianoRollView().selectedKeys() != keys)
                return;
            action(*self);
        };
    };
    auto transform = [](int command) {
        return [command](Workspace& w) {
            w.runGuarded([&] {
                const MidiPattern* pattern = w.currentPattern();
                if (pattern == nullptr)
                    return;
                // The shared generator belongs to the message thread, where menus run.
                auto offset = [] { return juce::Random::getSystemRandom().nextInt(15) - 7; };
                // nextInt(15) gives 0 to 14, so an offset runs from -7 to 7, both included. Only
                // the notes from editableNoteIndices are passed on for change, and the command
                // number is the entry's own menu ID, 5 to 8.
                w.replacePatternNotes(transformToolNotes(*pattern, w.editableNoteIndices(), command, offset));
            });
        };
    };

    juce::PopupMenu menu;
    auto add = [&](int id, const char* text, bool enabled, std::function<void()> action, bool ticked = false) {
        menu.addItem(
            juce::PopupMenu::Item(text).setID(id).setEnabled(enabled).setTicked(ticked).setAction(std::move(action)));
    };
    menu.addSectionHeader("Selected pattern");
    // The argument picks what is quantized: 0 for starts, 1 for ends and 2 for lengths.
    add(1, "Quantize note starts", true, guarded([](Workspace& w) { w.quantizePianoNotes(0); }));
    add(2, "Quantize note ends", true, guarded([](Workspace& w) { w.quantizePianoNotes(1); }));
    add(3, "Quantize note lengths", true, guarded([](Workspace& w) { w.quantizePianoNotes(2); }));
    menu.addSeparator();
    add(4, "Snap notes to current scale", true, guarded([](Workspace& w) { w.snapSelectedNotesToScale(); }));
    add(5, "Transpose up one octave", true, guarded(transform(5)));
    add(6, "Transpose down one octave", true, guarded(transform(6)));
    add(7, "Reverse note timing", true, guarded(transform(7)));
    add(8, "Humanize velocities", true, guarded(transform(8)));
    add(9, "Pattern settings...", true, guarded([](Workspace& w) { w.showPatternMenu(); }));
    // Takes its state from the toolbar button, so the two ways into the dialog are enabled
    // together.
    add(10, "Random Velocity...", controls->randomVelocityButton.isEnabled(),
        guarded([](Workspace& w) { w.showRandomVelocity(); }));
    add(14, "Groove templates...", editAllowed && !patternId.empty() && pattern != nullptr && !pattern->notes.empty(),
        guarded([](Workspace& w) { w.performMainMenuCommand(8062); }));
    menu.addSeparator();
    const SongSettings& settings = currentSong().settings;
    menu.addSectionHeader("Key: " + juce::String(scaleName(settings.keyPitchClass, effectiveScale(settings))));
    // This entry and the scale lock skip the guard because they do not depend on the selected
    // pattern. Detection reads the whole current song and checks canEdit itself; the lock is a
    // drawing setting.
    add(15, "Detect key from notes", editAllowed, [self] {
        if (self != nullptr)
            self->detectSongKeyFromNotes();
    });
    add(
        16, "Draw new notes in scale", true,
        [self] {
            if (self != nullptr)
                self->toggleScaleLock();
        },
        toolState.scaleLock);
    menu.addSeparator();
    add(11, "Choose instrument...", true, guarded([](Workspace& w) { w.showInstrumentMenu(); }));
    add(12, "Add insert effect...", true, guarded([](Workspace& w) { w.showEffects(true); }));
    add(13, "Edit insert effect...", true, guarded([](Workspace& w) { w.showEffects(false); }));
    return menu;
}

void Workspace::showPianoToolsMenu(bool atPointer)
{
    juce::PopupMenu menu = createPianoToolsMenu();
    menu.setLookAndFeel(&theme);
    if (atPointer) {
        const auto mouse = juce::Desktop::getMousePosition();
        // A one-pixel area at the mouse makes the menu open at the pointer and not under the
        // toolbar button.
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({mouse.x, mouse.y, 1, 1}));
        return;
    }
    menu.showMenuAsync(menuOptionsFor(&controls->pianoToolsButton));
}

void Workspace::detectSongKeyFromNotes()
{
    if (!canEdit())
        return;
    const KeyEstimate estimate = pitchClassWeights(currentSong());
    if (!estimate.found) {
        showStatus("Draw or record at least four melodic notes first. Drum tracks are not used to find the key.");
        return;
    }
    const SongSettings& settings = currentSong().settings;
    const juce::String newText(scaleName(estimate.root, estimate.mode));
    // The old key's name is made into text before the edit, because the status line afterwards
    // still has to say what the key was.
    const juce::String oldText(scaleName(settings.keyPitchClass, effectiveScale(settings)));
    // Below a correlation of 0.6 the result is still used, but the message calls it a best guess:
    // 0.55 adds the sentence, 0.6 does not.
    const juce::String tail = estimate.correlation < 0.6 ? " It is a best guess: the notes fit more than one key." : "";
    // When root and scale both match already, the method stops here, so no edit is made that
    // changes nothing.
    if (estimate.root == settings.keyPitchClass && estimate.mode == effectiveScale(settings)) {
        showStatus("The notes are in " + newText + ", the song's key already." + tail);
        return;
    }
    edit([&](Song& song) {
        song.settings.keyPitchClass = estimate.root;
        setScale(song.settings, estimate.mode);
    });
    const SongSettings& now = currentSong().settings;
    // The settings are read again and compared with the estimate, so success is announced only if
    // the song now holds the new key.
    if (now.keyPitchClass == estimate.root && effectiveScale(now) == estimate.mode)
        showStatus("Song key set to " + newText + " from " + juce::String(estimate.noteCount)
                   + " melodic notes (it was " + oldText + "). Undo changes it back." + tail);
}

void Workspace::toggleScaleLock()
{
    toolState.scaleLock = !toolState.scaleLock;
    if (toolState.scaleLock) {
        const SongSettings& settings = currentSong().settings;
        showStatus("New notes now land on " + juce::String(scaleName(settings.keyPitchClass, effectiveScale(settings)))
                   + " pitches (drum tracks excepted). Turn it off in Piano Tools or the Song key menu.");
        // Seeing the key makes locked drawing readable.
        if (!controls->keyHighlightToggle.getToggleState())
            controls->keyHighlightToggle.setToggleState(true, juce::dontSendNotification);
    } else {
        showStatus("New notes can go on any pitch again.");
    }
    // The key highlight may have been switched on above without a notification, so the canvas and
    // the key column are repainted here. Turning the lock off leaves the highlight as it is.
    pianoRoll->repaint();
    repaintPianoKeys();
}

void Workspace::showRandomVelocity()
{
    if (!canEdit() || pianoRoll->currentClip() == nullptr || currentPattern() == nullptr)
        return;
    // The notes to change are fixed when the dialog opens. They are positions in the pattern's
    // note list, so they hold only while that list is unchanged, which is what the comparison on
    // Apply checks.
    const std::vector<std::size_t> targets = editableNoteIndices();
    if (targets.empty())
        return;
    const std::vector<std::string> keys = pianoRoll->selectedKeys();
    const EditContext context = documentSession.beginEdit();
    const std::string patternId = currentPattern()->id;
    const Track* track = selectedTrack();
    const std::string trackId = track != nullptr ? track->id : std::string();
    // layoutPianoToolbar raises this counter on each layout, so resizing the panel while the
    // dialog is open also makes it out of date.
    const std::uint64_t layouts = layoutChanges;
    juce::Component* content = pianoRollSurface.get();
    juce::Component::SafePointer<juce::Component> topLevel(content->getTopLevelComponent());

    const std::size_t n = targets.size();
    const juce::String noteText = juce::String(static_cast<int>(n)) + (n == 1 ? " note" : " notes");
    // With no selection the text reads "all 12 notes in this pattern", otherwise "the 3 notes
    // selected". The dash is given as UTF-8 bytes, and the literal is split before 32 because the
    // digit 3 would otherwise be read as part of the hex escape.
    const juce::String message = "Vary the velocity of "
        + (keys.empty() ? "all " + noteText + " in this pattern" : "the " + noteText + " selected")
        + juce::String::fromUTF8(" by up to this amount (0\xe2\x80\x93"
                                 "32). 8 sounds natural; 20 or more is dramatic.");
    auto* window = new juce::AlertWindow("Random Velocity", message, juce::MessageBoxIconType::NoIcon, content);
    window->setLookAndFeel(&theme);
    window->setDescription(message); // screen readers read the message from here
    window->addTextEditor("amount", "8", "Variation");
    window->addButton("Apply", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    randomVelocityWindow = window;
    juce::Component::SafePointer<Workspace> self(this);
    auto apply = [self, window, keys, context, patternId, trackId, layouts, topLevel, targets](int result) {
        if (self == nullptr || result != 1)
            return;
        Workspace& w = *self;
        w.runGuarded([&] {
            const int amount = parseVelocityVariation(window->getTextEditorContents("amount").toStdString());
            // A variation of 0 changes nothing, so it leaves before plug-in edits are committed or
            // the song is touched.
            if (amount == 0)
                return;
            // Pending plug-in changes are committed first, so the pattern and track below are read
            // from the state after the commit. If the commit fails, the velocities stay as they
            // were.
            if (!w.pluginEdits.commit())
                throw std::runtime_error(
                    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep "
                    "your work with the plug-in's last saved settings, or reconnect audio and try again.");
            const MidiPattern* pattern = w.currentPattern();
            const Track* nowTrack = w.selectedTrack();
            juce::Component* surface = w.pianoRollSurface.get();
            // Beyond document, pattern, track and selection, the Piano window must have the same
            // layout, sit in the same top-level window and be showing.
            const bool same = w.canEdit() && w.session().isCurrent(context) && pattern != nullptr
                && pattern->id == patternId && nowTrack != nullptr && nowTrack->id == trackId
                && w.pianoRollView().selectedKeys() == keys && w.layoutChangeCount() == layouts && topLevel != nullptr
                && surface->getTopLevelComponent() == topLevel.getComponent() && surface->isShowing();
            // Thrown and not silently dropped, because the user has just typed a value and would
            // expect a result.
            if (!same)
                throw StaleEdit("The project, selected notes or Piano window changed. Open Random Velocity again.");
            // Gives a number from 0 to range - 1. Passing it in leaves varyVelocities without a
            // random source of its own.
            auto draw = [](int range) { return juce::Random::getSystemRandom().nextInt(range); };
            w.replacePatternNotes(varyVelocities(pattern->notes, targets, amount, draw));
            w.showStatus("Varied " + juce::String(static_cast<int>(targets.size()))
                         + (targets.size() == 1 ? " velocity" : " velocities") + " by up to " + juce::String(amount)
                         + ". Undo restores them.");
        });
    };
    focusFieldsFirst(*window);
    // The window is deleted by JUCE after the callback returns, so apply can still read the amount
    // field.
    window->enterModalState(true, juce::ModalCallbackFunction::create(apply), true);
}

} // namespace velmora::desktop
