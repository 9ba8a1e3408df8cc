// Factory sound previews: the rows of the sounds collection, the sound menu, and the
// short private song played on an engine of its own attached to the main output.

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/panels/browser/browser_preset_row.h"
#include "desktop/panels/browser/factory_sound_preview_song.h"
#include "document/document_session.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// Names are decoded as UTF-8 explicitly, so that preset and track names with non-ASCII characters
// show correctly.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

} // namespace

// ---- The row ----

void Browser::PresetRow::PreviewButton::mouseDown(const juce::MouseEvent& event)
{
    // A popup-menu press or the second press of a double click is kept from the base class, so it
    // cannot fire onClick. A double click therefore toggles the preview once instead of starting
    // and stopping it.
    swallowed = event.mods.isPopupMenu() || event.getNumberOfClicks() > 1;
    if (!swallowed) {
        juce::TextButton::mouseDown(event);
        return;
    }
    if (event.mods.isPopupMenu() && onSecondaryClick)
        onSecondaryClick(event);
}

// A release has to follow the same route as its press, or the base class would handle a release
// whose press it never saw. The flag from mouseDown carries that choice and is cleared here for
// the next press.
void Browser::PresetRow::PreviewButton::mouseUp(const juce::MouseEvent& event)
{
    if (!swallowed) {
        juce::TextButton::mouseUp(event);
        return;
    }
    swallowed = false;
    setState(juce::Button::buttonNormal);
}

// The handlers read soundId when the click comes, not at construction, so a row reused for another
// sound acts on the one that update last gave it.
Browser::PresetRow::PresetRow(Browser& owner) : browser(owner)
{
    for (juce::Component* child : std::initializer_list<juce::Component*>{&previewButton, &loadButton, &favoriteButton})
        addAndMakeVisible(child);
    previewButton.onClick = [this] { browser.previewToggle(soundId); };
    previewButton.onSecondaryClick = [this](const juce::MouseEvent&) { browser.showSoundMenu(soundId); };
    loadButton.onClick = [this] { browser.loadSound(soundId); };
    // A click does not flip the star by itself; update sets it from browser.favorites, which stays
    // the single source.
    favoriteButton.setClickingTogglesState(false);
    favoriteButton.onClick = [this] { browser.toggleFavorite(soundId); };
}

// Each text and state that depends on the sound is written anew, because a reused row still
// carries those of its former sound.
void Browser::PresetRow::update(const FactoryPreset& preset)
{
    soundId = preset.identity;
    const juce::String name = utf8(preset.name);
    const bool previewing = browser.previewKey == preset.identity;
    previewButton.setButtonText(juce::String::fromUTF8(previewing ? "\xE2\x96\xA0 " : "\xE2\x96\xB6 ") + name);
    previewButton.setName((previewing ? "Stop preview: " : "Preview: ") + name);
    previewButton.setTooltip(name + " | " + utf8(preset.category) + ". Click to preview; click again to stop.");
    loadButton.setName("Load " + name);
    loadButton.setTooltip("Load " + name + " into the selected destination");
    const bool favourite = browser.favorites.count(preset.identity) != 0;
    favoriteButton.setName("Favorite: " + name);
    favoriteButton.setToggleState(favourite, juce::dontSendNotification);
    favoriteButton.setButtonText(juce::String::fromUTF8(favourite ? "\xE2\x98\x85" : "\xE2\x98\x86"));
    favoriteButton.setTooltip((favourite ? "Remove " : "Save ") + name
                              + (favourite ? " from favorites" : " to favorites"));
    const bool editable = browser.shell.canEdit();
    previewButton.setEnabled(editable);
    loadButton.setEnabled(editable);
    favoriteButton.setEnabled(true);
}

// Each cut is limited to the space still left, so a tiny row yields empty bounds, not negative
// sizes. With a width of 3, the left trim takes 2, the right trim takes the last 1 and all three
// buttons get width 0.
void Browser::PresetRow::resized()
{
    auto area = getLocalBounds();
    area = area.withTrimmedLeft(std::min(2, area.getWidth()));
    area = area.withTrimmedRight(std::min(2, area.getWidth()));
    area = area.withTrimmedTop(std::min(3, area.getHeight()));
    area = area.withTrimmedBottom(std::min(3, area.getHeight()));
    favoriteButton.setBounds(area.removeFromRight(std::min(starWidth, area.getWidth())));
    area.removeFromRight(std::min(gap, area.getWidth()));
    loadButton.setBounds(area.removeFromRight(std::min(loadWidth, area.getWidth())));
    area.removeFromRight(std::min(gap, area.getWidth()));
    previewButton.setBounds(area);
}

// The list gives up ownership of the existing component, so it must be either returned or deleted
// here. The list then owns whatever is returned.
juce::Component* Browser::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    if (collection != sounds || row < 0 || row >= static_cast<int>(soundResults.size())) {
        delete existing;
        return nullptr;
    }
    auto* presetRow = dynamic_cast<PresetRow*>(existing);
    if (presetRow == nullptr) {
        delete existing;
        presetRow = new PresetRow(*this);
    }
    presetRow->update(soundResults[static_cast<std::size_t>(row)]);
    return presetRow;
}

// updateContent makes the list ask refreshComponentForRow again, which is how visible rows pick up
// a new previewKey or favourite.
void Browser::refreshPresetRows()
{
    if (collection == sounds) {
        resultsList.updateContent();
        resultsList.repaint();
    }
}

// ---- The sound menu ----

void Browser::showSoundMenu(const std::string& soundId)
{
    const FactoryPreset& preset = findFactoryPreset(soundId);
    // The context marks the document as it is when the menu opens. The callback runs later and
    // checks it, so a choice that edits or previews is dropped if the context is no longer
    // current.
    const EditContext context = shell.previewSession().beginEdit();
    const Track* selected = shell.selectedTrack();
    const std::string selectedId = selected != nullptr ? selected->id : std::string();
    const bool editable = shell.canEdit();
    const bool midiSelected = selected != nullptr && selected->kind == 0;

    juce::PopupMenu menu;
    menu.addSectionHeader(utf8(preset.name));
    menu.addItem(1, previewKey == soundId ? "Stop preview" : "Preview sound", editable);
    if (preset.instrument)
        menu.addItem(2, midiSelected ? "Load into " + utf8(selected->name) : juce::String("Load on a new MIDI track"),
                     editable);
    else
        menu.addItem(2, "Add effect to " + (selected != nullptr ? utf8(selected->name) : juce::String()),
                     editable && selected != nullptr);
    // This extra entry appears only when item 2 targets the selected MIDI track; otherwise item 2
    // already offers a new track.
    if (preset.instrument && midiSelected)
        menu.addItem(3, "Add on a new MIDI track", editable);
    menu.addSeparator();
    menu.addItem(4, favorites.count(soundId) != 0 ? "Remove from favorites" : "Add to favorites", true);
    menu.setLookAndFeel(&shell.lookAndFeel());

    // The menu is asynchronous and may outlast the browser, hence the safe pointer. The sound and
    // track ids are captured as copies, because the objects they came from may be gone by then.
    juce::Component::SafePointer<Browser> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&resultsList),
                       [self, soundId, context, selectedId](int result) {
                           if (self == nullptr || result == 0)
                               return;
                           Browser& browser = *self;
                           // Favourites are handled before the context check because they do not
                           // depend on the document.
                           if (result == 4) {
                               browser.toggleFavorite(soundId);
                               return;
                           }
                           if (!browser.shell.canEdit() || !browser.shell.previewSession().isCurrent(context))
                               return;
                           if (result == 1) {
                               browser.previewToggle(soundId);
                           } else if (result == 2) {
                               // The menu text described one destination, so the load goes ahead
                               // only if the same track, or still no track, is selected.
                               const Track* now = browser.shell.selectedTrack();
                               if ((now != nullptr ? now->id : std::string()) == selectedId)
                                   browser.loadSound(soundId);
                           } else if (result == 3) {
                               browser.addPresetTrack(soundId);
                           }
                       });
}

// ---- Requests and the preview engine ----

void Browser::previewPreset(const std::string& soundId, bool live)
{
    if (!shell.canEdit())
        return;
    shell.runGuarded([this, soundId, live] {
        const FactoryPreset& preset = findFactoryPreset(soundId);
        PendingPreview request;
        request.key = soundId;
        request.live = live;
        request.context = shell.previewSession().beginEdit();
        // A request made at 20000 ms on the browser's clock expires at 25000 ms.
        request.deadline = previewNow() + soundPreviewDeadlineMs;
        makeRequest(std::move(request), "Preparing preview: " + utf8(preset.name) + ". Stop cancels.");
        refreshPresetRows();
    });
}

// Builds the private song and starts it on a new engine. previewEngine and previewKey are set only
// once reload, play and attach have succeeded; if a step throws, stopPreview runs and the
// exception goes on to the caller.
void Browser::startSoundPreview(const std::string& key, bool live)
{
    if (!shell.canEdit())
        return;
    try {
        // The output is set up first because the main engine's device settings and sample rate are
        // read below.
        if (live || shell.isPreviewSelfCheck())
            shell.ensureAudioOutput();
        const FactoryPreset& preset = findFactoryPreset(key);
        Song song = makeFactorySoundPreviewSong(shell.previewSession().document(), key);
        // The slider scales the track gain of 0.55, so a slider value of 0.5 gives 0.275.
        song.tracks.front().gain *= static_cast<float>(previewLevelSlider.getValue());
        ArrangementEngine& main = shell.previewOutputEngine();
        // The preview shares the main output only; the arrangement's inputs stay its own.
        previewDeviceSettings = main.audioDeviceSettings();
        previewDeviceSettings.inputDeviceName.clear();
        previewDeviceSettings.inputEndpointIdentity.clear();
        previewDeviceSettings.inputChannels.clear();
        auto engine = shell.makePreviewEngine();
        engine->reload(song, false, main.isLoaded() ? main.sampleRate() : 44100.0);
        engine->play();
        // Attaching comes before the move below, which empties the local pointer. A preview that
        // is not live plays on its engine without being attached to the main output.
        if (live)
            main.attachOutputPreview(engine);
        previewEngine = std::move(engine);
        pollWhilePreviewing();
        previewLive = live;
        previewKey = key;
        previewContext = shell.previewSession().beginEdit();
        stopButton.setEnabled(true);
        refreshPresetRows();
        previewStatus = "Previewing " + utf8(preset.name);
        shell.showStatus(previewStatus);
    } catch (...) {
        stopPreview(true);
        throw;
    }
}

} // namespace velmora::desktop
