/*
 * Drives a side panel that lists factory sounds, song patterns or the files of a folder, and turns
 * clicks into edits, imports and auditions. The constructor wires the controls; a change of
 * search, category, filter, folder or collection ends in refreshResults, which refills the lists
 * the row methods index. What a row number means depends on the collection field, so those methods
 * branch on it. Song changes go through shell.edit, and a new clip is then selected by its id. The
 * previewKey field names what is being auditioned and is compared with sound identities or file
 * paths to decide when to stop.
 */
#include "desktop/panels/browser/browser.h"

#include <algorithm>

#include "desktop/panels/add_track_edits.h"
#include "desktop/panels/browser/browser_favorites.h"
#include "desktop/panels/panel_fields.h"
#include "document/document_session.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "patterns/clip_placement.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Lower case and without dots; refreshResults compares them ignoring case. The audio and MIDI
// entries repeat the filter in chooseImport, so a new format has to be added in both places.
// Directories are listed without consulting this.
const juce::StringArray listedExtensions{"wav", "wave", "aif", "aiff", "flac", "ogg", "mp3",
                                         "m4a", "wma",  "mid", "midi", "vlmp", "vlm"};

// Expects the wanted extensions without a dot. For "Loop.WAV" JUCE returns ".WAV", the dot is cut
// off and "WAV" equals "wav" ignoring case. A name without an extension gives an empty text, which
// matches none of the extensions passed in this code.
bool hasExtension(const juce::File& file, std::initializer_list<const char*> extensions)
{
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf(".", false, false);
    for (const char* wanted : extensions)
        if (extension.equalsIgnoreCase(wanted))
            return true;
    return false;
}

// Sets the alpha byte to 255 whatever the theme value holds there, so the colour is opaque. The
// index must not be negative, because the cast would turn it into a huge unsigned number.
juce::Colour palette(int index)
{
    return juce::Colour(0xff000000u | themePaletteColour(static_cast<std::size_t>(index)));
}

} // namespace

// The search must already be in NFC, as searchText returns it; only the candidate is converted
// here. Both sides are put in upper case before comparing. "Kick 1" has 6 bytes and 6 characters
// and skips the conversion, while "Café" has 5 or more bytes for its characters and is converted.
bool matchesBrowserSearch(const juce::String& normalisedSearch, const juce::String& candidate)
{
    if (normalisedSearch.isEmpty())
        return true;
    // Plain ASCII is already in NFC; most file and sound names are, so they skip the conversion.
    const bool ascii = candidate.getNumBytesAsUTF8() == static_cast<std::size_t>(candidate.length());
    return (ascii ? candidate : normalizeNfc(candidate)).toUpperCase().contains(normalisedSearch.toUpperCase());
}

Browser::Browser(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Browser");
    favoritesFile = userBrowserFavoritesFile();
    folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);

    // The false keeps ownership here: content belongs to the panel, and the viewport must not
    // delete it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    // Everything is made visible at first; refreshResults at the end of the constructor then hides
    // the controls that do not belong to the current collection.
    juce::Component* children[] = {&searchBox,         &resultsList,    &addDrumsButton,      &addKitButton,
                                   &addBassButton,     &addKeysButton,  &addSynthButton,      &scanButton,
                                   &loadPluginButton,  &importButton,   &browseButton,        &soundButton,
                                   &soundsButton,      &patternsButton, &filesButton,         &categoryBox,
                                   &parentButton,      &stopButton,     &favoritesOnlyToggle, &previewLevelSlider,
                                   &buildHeading,      &summaryLabel,   &destinationLabel,    &previewLevelLabel,
                                   &clearSearchButton, &emptyLabel,     &originalButton,      &syncButton,
                                   &timingButton,      &timingUnitBox,  &timingValueEditor,   &timingLabel};
    for (auto* child : children)
        content.addAndMakeVisible(child);

    searchBox.onTextChange = [this] {
        refreshResults();
        resultsList.scrollToEnsureRowIsOnscreen(0);
    };
    setThemeColour(searchBox, juce::TextEditor::backgroundColourId, 3);
    setThemeColour(searchBox, juce::TextEditor::textColourId, 5);
    resultsList.setModel(this);
    resultsList.setRowHeight(31);
    setThemeColour(resultsList, juce::ListBox::backgroundColourId, 0);

    addDrumsButton.onClick = [this] { add("drumsynth", "Drums"); };
    addKitButton.setTooltip("Add a new sample drum kit and pattern. Drop one audio file onto any of its Steps rows; "
                            "existing tracks stay unchanged.");
    addKitButton.onClick = [this] { addSampleDrumKit(); };
    addBassButton.onClick = [this] { add("808", "Bass / 808"); };
    addKeysButton.onClick = [this] { add("fmkeys", "Keys"); };
    addSynthButton.onClick = [this] { add("polysynth", "Synth"); };
    scanButton.setTooltip("Scan installed VST3 instruments and effects");
    scanButton.onClick = [this] { shell.runGuarded([this] { shell.startPluginScan(); }); };
    loadPluginButton.setTooltip("Choose a VST3 instrument for the selected MIDI track");
    loadPluginButton.onClick = [this] {
        stopPreview(true);
        shell.showInstrumentMenu();
    };
    importButton.onClick = [this] {
        stopPreview(true);
        chooseImport();
    };
    browseButton.setClickingTogglesState(false);
    // Clicking does not toggle this button, so it stays lit as the mark of the panel being shown.
    browseButton.setToggleState(true, juce::dontSendNotification);
    browseButton.setTooltip("Browse factory sounds, project patterns and files");
    browseButton.onClick = [this] { setCollection(sounds); };
    soundButton.setTooltip("Open the selected instrument or sampler controls");
    soundButton.onClick = [this] { shell.setActivePanel(2); };
    soundsButton.onClick = [this] { setCollection(sounds); };
    patternsButton.onClick = [this] {
        stopPreview(true);
        setCollection(patterns);
    };
    filesButton.onClick = [this] {
        stopPreview(true);
        setCollection(files);
    };

    categoryBox.addItem("All factory sounds", 1);
    juce::StringArray categories;
    for (const auto& preset : factoryPresetCatalog()) {
        const auto category = juce::String::fromUTF8(preset.category.c_str());
        // Each category is offered once, in catalogue order. Item ids start at 1 for "All factory
        // sounds", and the size is read after adding, so the first category gets id 2 and the
        // second id 3.
        if (!categories.contains(category)) {
            categories.add(category);
            categoryBox.addItem(category, categories.size() + 1);
        }
    }
    categoryBox.setSelectedId(1, juce::dontSendNotification);
    categoryBox.onChange = [this] { refreshResults(); };
    parentButton.onClick = [this] {
        stopPreview(true);
        // At the root of a drive JUCE returns the same directory, so another press merely lists it
        // again.
        folder = folder.getParentDirectory();
        refreshResults();
    };
    stopButton.onClick = [this] { stopPreview(true); };
    stopButton.setEnabled(false);
    favoritesOnlyToggle.onClick = [this] { refreshResults(); };

    previewLevelSlider.setRange(0.0, 1.0, 0.01);
    previewLevelSlider.setValue(0.65, juce::dontSendNotification);
    previewLevelSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    previewLevelSlider.setTooltip("Audition level; the song mix is unchanged");
    previewLevelSlider.onValueChange = [this] { applyPreviewLevel(); };

    buildHeading.setText("BUILD A BEAT", juce::dontSendNotification);
    previewLevelLabel.setText("PREVIEW LEVEL", juce::dontSendNotification);
    for (auto* label : {&summaryLabel, &destinationLabel, &previewLevelLabel, &buildHeading}) {
        label->setFont(juce::Font(10.0f));
        setThemeColour(*label, juce::Label::textColourId, 6);
    }
    // The loop above has just given this heading the small font and colour 6, so these two lines
    // have to come after it.
    setThemeColour(buildHeading, juce::Label::textColourId, 11);
    buildHeading.setFont(juce::Font(11.0f, juce::Font::bold));

    clearSearchButton.onClick = [this] {
        // The true sends the change notification, so onTextChange rebuilds the results just as if
        // the user had emptied the box.
        searchBox.setText({}, true);
        resultsList.scrollToEnsureRowIsOnscreen(0);
        searchBox.grabKeyboardFocus();
    };
    emptyLabel.setFont(juce::Font(12.0f));
    emptyLabel.setJustificationType(juce::Justification::topLeft);
    emptyLabel.setMinimumHorizontalScale(1.0f);
    setThemeColour(emptyLabel, juce::Label::textColourId, 6);

    originalButton.setTooltip("Audition the selected audio file at its original pitch and speed. Double-click a file "
                              "to import it.");
    syncButton.setTooltip("Audition to the project tempo without changing pitch. Review its BPM or beat length; the "
                          "first sample is the downbeat.");
    timingButton.setName("Review loop preview timing");
    timingButton.setTooltip("Analyze the selected audio loop, then review detected, ambiguous or unknown timing before "
                            "auditioning. No project or file changes.");
    timingUnitBox.addItem("Source BPM", 1);
    timingUnitBox.addItem("Quarter-note beats", 2);
    timingUnitBox.addItem("4/4 bars", 3);
    timingUnitBox.setSelectedId(1, juce::dontSendNotification);
    timingUnitBox.setName("Loop preview length unit");
    timingValueEditor.setName("Reviewed loop source BPM or length");
    setPlaceholder(timingValueEditor, "Enter value");
    timingValueEditor.setTooltip("Enter the source BPM, quarter-note beat count or 4/4 bar count. This is "
                                 "preview-only; it never changes the file.");
    timingLabel.setText("Sync asks you to review timing first.", juce::dontSendNotification);
    timingLabel.setName("Loop preview timing assessment");
    timingLabel.setFont(juce::Font(11.0f));
    timingLabel.setJustificationType(juce::Justification::topLeft);
    timingLabel.setMinimumHorizontalScale(1.0f);
    // Original passes false; Sync and Timing both pass true and therefore take the same path
    // through previewFile.
    originalButton.onClick = [this] { previewFile(false); };
    syncButton.onClick = [this] { previewFile(true); };
    timingButton.onClick = [this] { previewFile(true); };
    timingUnitBox.onChange = [this] { stopPreviewIfTimingChanged(); };
    timingValueEditor.onTextChange = [this] { stopPreviewIfTimingChanged(); };

    // An unreadable favourites file must not keep the panel from opening. It starts with no
    // favourites, gives the reason in the tooltip, and sets the flag that toggleFavorite hands to
    // the next write.
    try {
        favorites = loadBrowserFavorites(favoritesFile);
    } catch (const std::exception& failure) {
        favorites.clear();
        favoritesDamaged = true;
        favoritesOnlyToggle.setTooltip("Favorites could not be loaded: " + juce::String::fromUTF8(failure.what()));
    }
    // Needs the favourites and the filled category box, since both take part in filtering the
    // sounds.
    refreshResults();
    startTimerHz(10);
}

// The order matters. The timer goes first so that no tick meets a panel being taken apart, then
// the preview and the workers end while the controls still exist, and the raw pointers held by the
// list and the viewport are cleared last.
Browser::~Browser()
{
    stopPollTimer();
    // An exception leaving a destructor would end the program, so a failing stop is swallowed here
    // and the remaining steps still run.
    try {
        stopPreview(false);
    } catch (...) {
        // Closing reports nothing; the engine releases what it still holds when it goes.
    }
    waitForWorkers();
    resultsList.setModel(nullptr);
    viewport.setViewedComponent(nullptr, false);
}

// Normalised once per refresh instead of once per candidate; matchesBrowserSearch relies on it.
juce::String Browser::searchText() const
{
    return normalizeNfc(searchBox.getText());
}

// The value must be sounds, patterns or files, because refreshResults uses it as an index into
// arrays of three names.
void Browser::setCollection(int chosen)
{
    collection = chosen;
    refreshResults();
}

// Rebuilds the rows and then brings the controls, texts and layout in line with them. Sounds and
// patterns are refilled on every call, since they come from memory. The folder is read only while
// files are shown, so fileResults otherwise keeps its last content.
void Browser::refreshResults()
{
    soundResults.clear();
    patternResults.clear();
    const auto search = searchText();

    const Song& song = shell.currentSong();
    for (const auto& pattern : song.patterns)
        if (matchesBrowserSearch(search, juce::String::fromUTF8(pattern.name.c_str())))
            patternResults.push_back(pattern.id);

    // Id 1 is "All factory sounds" and 0 is what JUCE reports when nothing is selected; both mean
    // no category filter.
    const bool allCategories = categoryBox.getSelectedId() <= 1;
    const auto category = categoryBox.getText();
    const bool favouritesOnly = favoritesOnlyToggle.getToggleState();
    for (const auto& preset : factoryPresetCatalog()) {
        const auto presetCategory = juce::String::fromUTF8(preset.category.c_str());
        // Name and category are searched as one text, so typing a category name finds its sounds
        // even when their own names do not contain it.
        if (!matchesBrowserSearch(search, juce::String::fromUTF8(preset.name.c_str()) + " " + presetCategory))
            continue;
        if (!allCategories && presetCategory != category)
            continue;
        if (favouritesOnly && favorites.count(preset.identity) == 0)
            continue;
        soundResults.push_back(preset);
    }

    if (collection == files) {
        fileResults.clear();
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories)) {
            const auto& file = entry.getFile();
            // Folders are listed whatever their name, so that the user can walk into them; the
            // scan itself does not descend. Project folders come in this way too.
            const bool listed = entry.isDirectory()
                || listedExtensions.contains(file.getFileExtension().fromFirstOccurrenceOf(".", false, false), true);
            if (listed && matchesBrowserSearch(search, file.getFileName()))
                fileResults.add(file);
        }
        // The list may keep the same row number while another file has moved into it. If row 2 was
        // the file being previewed and a search puts a different one there, no selection change is
        // reported, so the check is made by hand to stop that preview.
        selectedRowsChanged(resultsList.getSelectedRow());
    }

    soundsButton.setToggleState(collection == sounds, juce::dontSendNotification);
    patternsButton.setToggleState(collection == patterns, juce::dontSendNotification);
    filesButton.setToggleState(collection == files, juce::dontSendNotification);
    const bool inSounds = collection == sounds;
    const bool inFiles = collection == files;
    categoryBox.setVisible(inSounds);
    favoritesOnlyToggle.setVisible(inSounds);
    parentButton.setVisible(inFiles);
    for (auto* child : std::initializer_list<juce::Component*>{&stopButton, &previewLevelSlider, &previewLevelLabel})
        child->setVisible(inSounds || inFiles);
    for (auto* child : std::initializer_list<juce::Component*>{&originalButton, &syncButton, &timingButton,
                                                               &timingUnitBox, &timingValueEditor, &timingLabel})
        child->setVisible(inFiles);

    // Both arrays are indexed by collection, so their order has to stay sounds, patterns, files.
    static const char* const searchNames[] = {"Search factory sounds", "Search project patterns", "Search local files"};
    static const char* const listNames[] = {"Factory sounds", "Project patterns", "Local files"};
    setPlaceholder(searchBox, searchNames[collection]);
    searchBox.setName(searchNames[collection]);
    searchBox.setTooltip(searchNames[collection]);
    resultsList.setName(listNames[collection]);

    juce::String summary;
    if (inSounds)
        summary = "FACTORY SOUNDS | " + juce::String(static_cast<int>(soundResults.size())) + " PRESETS";
    else if (collection == patterns)
        summary = "PROJECT PATTERNS | " + juce::String(static_cast<int>(patternResults.size()));
    else
        summary = "FILES | " + juce::String(fileResults.size()) + " | " + folder.getFileName();
    summaryLabel.setText(summary, juce::dontSendNotification);
    summaryLabel.setTooltip(inFiles ? folder.getFullPathName() : summary);

    juce::String empty;
    // The search is named first as the cause, because text in the box can empty any of the
    // collections. The later branches therefore assume an empty search box.
    if (searchBox.getText().isNotEmpty())
        empty = "No matching results. Clear search to see this collection.";
    else if (collection == patterns)
        empty = "No project patterns. Add a MIDI pattern in the arrangement.";
    else if (inFiles)
        empty = "No supported audio, MIDI or project files in this folder. Choose Parent folder or import a file.";
    else if (favouritesOnly)
        empty = "No favorites in this category. Turn off Favorites only or choose another category.";
    else
        empty = "No sounds in this category. Choose All factory sounds.";
    emptyLabel.setText(empty, juce::dontSendNotification);
    emptyLabel.setTooltip(empty);
    const bool noRows = getNumRows() == 0;
    emptyLabel.setVisible(noRows);
    // Must be set before resized is called below, which reads this visibility to decide how much
    // height emptyLabel gets.
    clearSearchButton.setVisible(noRows && searchBox.getText().isNotEmpty());
    stopButton.setEnabled(!previewKey.empty());

    resultsList.updateContent();
    // Called even though the panel's size is unchanged: the top of the list and the minimum
    // content height depend on the collection.
    resized();
    repaint();
}

void Browser::syncDestination()
{
    // A playing preview belongs to the document it started in and to a workspace that may edit.
    if ((previewEngine != nullptr || loopPreview != nullptr)
        && (!shell.canEdit() || previewContext.identity != shell.previewSession().identity()))
        stopPreview(true);
    // Patterns can be added, renamed or removed by song edits, so their rows are rebuilt. Sounds
    // come from the fixed catalogue and just have their rows updated. Files are left alone, which
    // avoids reading the directory on each call.
    if (collection == patterns)
        refreshResults();
    else if (collection == sounds)
        resultsList.updateContent();
    const Track* track = shell.selectedTrack();
    destinationLabel.setText(
        "DESTINATION: "
            + (track != nullptr ? juce::String::fromUTF8(track->name.c_str()) : juce::String("Select a track")),
        juce::dontSendNotification);
    repaint();
}

void Browser::paint(juce::Graphics& g)
{
    g.fillAll(palette(1));
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    g.fillRect(getWidth() - 1, 0, 1, getHeight());
}

// Places everything inside content, which may be larger than the panel and then scrolls. Controls
// that are not shown together share the same place, and the last rows are measured up from the
// bottom so that the list takes the height in between.
void Browser::resized()
{
    viewport.setBounds(getLocalBounds());
    const int W = std::max(180, getWidth() - viewport.getScrollBarThickness());
    // The minimum height keeps the fixed rows and a usable list from overlapping in a low panel.
    // Files need 580 because they have two more rows of controls above the list.
    const int H = std::max(getHeight(), collection == files ? 580 : 502);
    content.setSize(W, H);
    // Here e is the width inside 10 pixel margins, f half of it with a gap of 6, h a third without
    // gaps and l a third with two gaps. For W = 300 they are 280, 137, 93 and 89.
    const int e = W - 20;
    const int f = (e - 6) / 2;
    const int h = e / 3;
    const int l = (e - 12) / 3;
    browseButton.setBounds(10, 8, f, 25);
    soundButton.setBounds(f + 16, 8, f, 25);
    soundsButton.setBounds(10, 40, h, 25);
    patternsButton.setBounds(h + 10, 40, h, 25);
    // Takes what the integer division leaves over, so the three tabs end at the right margin: for
    // e = 280 it starts at 196 and is 94 wide, ending at 290.
    filesButton.setBounds(2 * e / 3 + 10, 40, e - 2 * h, 25);
    searchBox.setBounds(10, 72, e, 27);
    buildHeading.setBounds(10, 105, e, 20);
    addKitButton.setBounds(10, 129, e, 26);
    addDrumsButton.setBounds(10, 161, f, 26);
    addBassButton.setBounds(f + 16, 161, f, 26);
    addKeysButton.setBounds(10, 193, f, 26);
    addSynthButton.setBounds(f + 16, 193, f, 26);
    loadPluginButton.setBounds(10, 225, e - 86, 26);
    scanButton.setBounds(W - 90, 225, 80, 26);
    summaryLabel.setBounds(10, 257, e, 20);
    categoryBox.setBounds(10, 282, e - 61, 26);
    // Same place as categoryBox; refreshResults shows one of them for sounds, the other for files,
    // and neither for patterns. The favourites toggle and the three audition buttons share a row
    // in the same way.
    parentButton.setBounds(10, 282, e - 61, 26);
    stopButton.setBounds(W - 65, 282, 55, 26);
    favoritesOnlyToggle.setBounds(10, 313, e, 23);
    originalButton.setBounds(10, 313, l, 25);
    syncButton.setBounds(l + 16, 313, l, 25);
    timingButton.setBounds(2 * l + 22, 313, e - 2 * l - 12, 25);
    timingUnitBox.setBounds(10, 342, e - 78, 25);
    timingValueEditor.setBounds(W - 82, 342, 72, 25);
    timingLabel.setBounds(10, 372, e, 36);
    // Below the timing text for files, which ends at 408, and below the favourites toggle
    // otherwise, which ends at 336.
    const int T = collection == files ? 412 : 342;
    // The 88 pixels kept free hold the destination, the preview level and the import button. At
    // the minimum heights the list gets 580 - 412 - 88 = 80 for files and 502 - 342 - 88 = 72
    // otherwise.
    resultsList.setBounds(10, T, e, std::max(40, H - T - 88));
    const auto list = resultsList.getBounds();
    const int innerHeight = std::max(0, list.getHeight() - 8);
    const int innerWidth = std::max(0, list.getWidth() - 8);
    clearSearchButton.setBounds(list.getX() + 4, list.getY() + 4 + innerHeight - 28, std::min(130, innerWidth), 28);
    // With the clear button visible the text gives up 34 pixels, the button's 28 and a gap of 6,
    // so the two do not overlap. Both lie over the list, which has no rows whenever they are
    // visible.
    emptyLabel.setBounds(list.getX() + 4, list.getY() + 4, innerWidth,
                         innerHeight - (clearSearchButton.isVisible() ? std::min(34, innerHeight) : 0));
    destinationLabel.setBounds(10, H - 82, e, 20);
    previewLevelLabel.setBounds(10, H - 59, 91, 23);
    previewLevelSlider.setBounds(104, H - 59, e - 94, 23);
    importButton.setBounds(10, H - 30, e, 26);
}

// The row methods use this as their upper bound, so it has to count the same container they index
// for each collection.
int Browser::getNumRows()
{
    if (collection == sounds)
        return static_cast<int>(soundResults.size());
    if (collection == patterns)
        return static_cast<int>(patternResults.size());
    return fileResults.size();
}

juce::String Browser::getNameForRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    if (collection == sounds)
        return juce::String::fromUTF8(soundResults[static_cast<std::size_t>(row)].name.c_str());
    if (collection == patterns) {
        const Song& song = shell.currentSong();
        const auto& id = patternResults[static_cast<std::size_t>(row)];
        // patternResults holds ids from the last refresh, and the song may have lost a pattern
        // since then. The row is then blank instead of reading a missing pattern.
        const MidiPattern* pattern = song.findPattern(id);
        if (pattern == nullptr)
            return {};
        // Counts the clips on all tracks that refer to this pattern, so two clips on one track and
        // one on another give "3 uses".
        int uses = 0;
        for (const auto& track : song.tracks)
            uses += static_cast<int>(std::count_if(track.midiClips.begin(), track.midiClips.end(),
                                                   [&](const MidiClip& clip) { return clip.patternId == id; }));
        return juce::String::fromUTF8(pattern->name.c_str()) + " | " + juce::String(uses)
            + (uses == 1 ? " use" : " uses");
    }
    return normalizeNfc(fileResults[row].getFileName());
}

juce::String Browser::getTooltipForRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    if (collection == sounds)
        return getNameForRow(row);
    if (collection == patterns) {
        const auto text = getNameForRow(row);
        const MidiPattern* pattern = shell.currentSong().findPattern(patternResults[static_cast<std::size_t>(row)]);
        // The name is already empty in this case, so a vanished pattern has no tooltip either.
        if (pattern == nullptr)
            return text;
        return text + " | " + juce::String(pattern->lengthTicks) + " ticks | "
            + juce::String(static_cast<int>(pattern->notes.size()))
            + " notes. Load places a linked copy on the selected MIDI track.";
    }
    return fileResults[row].getFullPathName();
}

void Browser::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    g.setColour(palette(selected ? 10 : 2));
    g.fillRoundedRectangle(
        juce::Rectangle<float>(0.0f, 2.0f, static_cast<float>(width), static_cast<float>(height - 5)), 5.0f);
    g.setColour(palette(5));
    if (collection == sounds)
        return; // a PresetRow shows the sound's buttons over the background
    g.setFont(12.0f);
    // Leaves room for the word at the right: in a row 280 wide the name ends at 228 and "Open" or
    // "Load" starts at 232.
    g.drawFittedText(getNameForRow(row), 12, 3, width - 64, height - 6, juce::Justification::centredLeft, 1);
    // A .vlmp project is a directory as well and so also reads "Open", although activateRow opens
    // it as a project instead of listing its content.
    const bool folderRow = collection == files && fileResults[row].isDirectory();
    g.setFont(10.0f);
    g.drawFittedText(folderRow ? "Open" : "Load", width - 48, 3, 42, height - 6, juce::Justification::centredLeft, 1);
}

void Browser::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // The second click of a double click is dropped here; otherwise it would undo the favourite or
    // preview toggle made by the first.
    if (row < 0 || row >= getNumRows() || event.getNumberOfClicks() > 1)
        return;
    const int width = resultsList.getVisibleRowWidth();
    // The order of the tests defines the zones, with the menu click ahead of them all. In a row
    // 280 wide, x from 250 toggles the favourite, x below 204 toggles the preview, and 204 to 249
    // loads the sound.
    if (collection == sounds) {
        // The zones lie under the row's own favourite, "Load" and preview buttons.
        const std::string id = soundResults[static_cast<std::size_t>(row)].identity;
        const int x = event.getPosition().x;
        if (event.mods.isPopupMenu())
            showSoundMenu(id);
        else if (x >= width - 30)
            toggleFavorite(id);
        else if (x < width - 76)
            previewToggle(id);
        else
            loadSound(id);
        return;
    }
    // The zone starts 6 pixels left of the "Open" or "Load" text drawn by paintListBoxItem, so the
    // two offsets should move together. Clicks elsewhere in the row merely select it.
    if (!event.mods.isPopupMenu() && event.getPosition().x >= width - 54)
        activateRow(row);
}

// Sounds are left out because their whole row already acts on a single click.
void Browser::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    if (collection != sounds && row >= 0 && row < getNumRows())
        activateRow(row);
}

// Does not check the row itself; both click handlers test the range before calling.
void Browser::activateRow(int row)
{
    stopPreview(true);
    if (collection == patterns) {
        // A copy, because a refresh clears patternResults and a reference into it would not
        // survive that.
        const std::string patternId = patternResults[static_cast<std::size_t>(row)];
        const int trackIndex = shell.selection().selectedTrackIndex;
        const std::int64_t tick = shell.currentSong().tickAtSeconds(shell.enginePositionSeconds());
        std::string placed;
        shell.edit([&](Song& song) {
            // Checked inside the edit, against the song that is about to change. Without a
            // selected track, or with one whose kind is not 0, the edit returns early and placed
            // stays empty, so nothing is selected afterwards.
            if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size())
                || song.tracks[static_cast<std::size_t>(trackIndex)].kind != 0)
                return;
            const MidiPattern* pattern = song.findPattern(patternId);
            if (pattern == nullptr)
                return;
            placed = placePatternClip(song, trackIndex, patternId, tick, pattern->lengthTicks, false).clipId;
        });
        if (!placed.empty())
            shell.selectTimelineClip(trackIndex, placed, false);
        return;
    }
    const juce::File file = fileResults[row];
    // Has to be known before the directory test below: a project folder would otherwise be entered
    // like any other folder.
    const bool package = hasExtension(file, {"vlmp"});
    if (file.isDirectory() && !package) {
        // The file was copied out of fileResults above, so it stays valid when refreshResults
        // clears that array.
        folder = file;
        refreshResults();
    } else if (package || hasExtension(file, {"vlm"})) {
        shell.openProjectFromPanel(file);
    } else if (hasExtension(file, {"mid", "midi"})) {
        shell.importFileAtPlayhead(file);
    } else {
        shell.importFilesAtPlayhead(file);
    }
}

void Browser::selectedRowsChanged(int lastRowSelected)
{
    // File previews carry a key starting with "file:", while sounds use their plain identity. A
    // search from position 0 backwards can match just at the start, so this is a prefix test, and
    // a playing sound is not affected by the selection.
    if (collection != files || previewKey.rfind("file:", 0) != 0)
        return;
    // A negative row means no selection, which stops the preview too. Comparing the path rather
    // than the row number lets a file keep playing while it is still the selected one after a
    // rescan.
    if (lastRowSelected < 0 || lastRowSelected >= fileResults.size()
        || "file:" + fileResults[lastRowSelected].getFullPathName().toStdString() != previewKey)
        stopPreview(true);
}

// MIDI files and audio files take different import calls, chosen by extension exactly as in
// activateRow.
void Browser::chooseImport()
{
    shell.choosePanelFile(
        "Import audio or MIDI", "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma;*.mid;*.midi",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [this](juce::File file) {
            if (hasExtension(file, {"mid", "midi"}))
                shell.importFileAtPlayhead(file);
            else
                shell.importFilesAtPlayhead(file);
        });
}

void Browser::previewToggle(std::string id)
{
    // A second click on the sound being previewed stops it; a click on another one starts that
    // instead.
    if (previewKey == id)
        stopPreview(true);
    else
        previewPreset(id, true);
}

void Browser::loadSound(const std::string& id)
{
    stopPreview(true);
    shell.loadPreset(id);
}

// Changes a copy and writes it to disk before taking it over. If the write throws, the lines after
// it do not run, so the favourites in memory and the damaged flag keep their earlier state.
void Browser::toggleFavorite(const std::string& id)
{
    shell.runGuarded([this, id] {
        auto changed = favorites;
        // erase returns 0 when the id was not in the set, which is the case where it has to be
        // added.
        if (changed.erase(id) == 0)
            changed.insert(id);
        writeBrowserFavorites(favoritesFile, changed, favoritesDamaged);
        favoritesDamaged = false;
        favorites = std::move(changed);
        refreshResults();
    });
}

// The result of the edit comes back through added, which is assigned when addKindTrack returns. If
// that throws, both ids stay empty and the selection is left as it was.
void Browser::add(const std::string& kind, const std::string& name)
{
    if (!shell.canEdit())
        return;
    if (!canAddInstrument(shell.isSoundEditorBusy(), shell.isStepsEditorBusy(),
                          [this](const juce::String& text) { shell.showStatus(text); }))
        return;
    // Placed after the checks, so a refused add leaves a running preview alone.
    stopPreview(true);
    AddedTrack added;
    shell.edit([&](Song& song) { added = addKindTrack(song, kind, name); });
    if (added.clipId.empty())
        return;
    const auto& tracks = shell.currentSong().tracks;
    // Finds the index by the track's id instead of assuming that the new track is the last one.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == added.trackId)
            shell.selectTimelineClip(static_cast<int>(i), added.clipId, false);
}

// Follows the same steps as add. An effect preset makes addPresetTrackTo throw before it assigns
// added, so no clip is selected.
void Browser::addPresetTrack(const std::string& presetId)
{
    if (!shell.canEdit())
        return;
    if (!canAddInstrument(shell.isSoundEditorBusy(), shell.isStepsEditorBusy(),
                          [this](const juce::String& text) { shell.showStatus(text); }))
        return;
    stopPreview(true);
    AddedTrack added;
    shell.edit([&](Song& song) { added = addPresetTrackTo(song, presetId); });
    if (added.clipId.empty())
        return;
    const auto& tracks = shell.currentSong().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == added.trackId)
            shell.selectTimelineClip(static_cast<int>(i), added.clipId, false);
}

void Browser::addSampleDrumKit()
{
    // add returns nothing, so success is read from the song: going from 4 tracks to exactly 5,
    // with a selected track that holds a sampler of type 1. If the add was refused, neither the
    // panel nor the status text is changed here.
    const std::size_t before = shell.currentSong().tracks.size();
    add("samplerdrums", "Sample drum kit");
    // Read after add, which selects the new clip and with it the track tested below.
    const Track* track = shell.selectedTrack();
    if (shell.currentSong().tracks.size() == before + 1 && track != nullptr && track->sampler
        && track->sampler->type == 1) {
        shell.setActivePanel(5);
        shell.showStatus("Sample drum kit added. Drop one audio file onto a Steps row to replace that pad at its "
                         "original pitch and speed. Undo restores the previous sound.");
    }
}

} // namespace velmora::desktop
