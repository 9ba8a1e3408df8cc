#pragma once

// The "Browser" side panel: one list showing the factory sounds, the song's patterns
// or the audio, MIDI and project files of a folder, filtered by a search; the
// favourites of the sounds; and the buttons that add a new instrument track with a
// four-bar pattern. It reads the song through the workspace and changes it only
// through the edit pipeline. Message thread only. Previews come with their own work:
// until then nothing is ever previewing.

#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"
#include "instruments/presets/factory_preset_catalog.h"

namespace velmora::desktop {

// NFC, case-insensitive substring test; an empty search matches everything.
bool matchesBrowserSearch(const juce::String& normalisedSearch, const juce::String& candidate);

class Browser final : public juce::Component, public juce::ListBoxModel, private juce::Timer {
public:
    enum Collection { sounds = 0, patterns = 1, files = 2 };

    explicit Browser(WorkspaceShell& shell);
    ~Browser() override;

    void refreshResults();
    // Follows the selected track and, in Patterns, the song's patterns.
    void syncDestination();
    void sync() { syncDestination(); }

    bool isPreviewing() const noexcept { return !previewKey.isEmpty(); }
    void stopPreview(bool announce, bool = true);

    // Add commands.
    void add(const std::string& kind, const std::string& name);
    void addPresetTrack(const std::string& presetId);
    void addSampleDrumKit();
    void toggleFavorite(const std::string& id);

    // Row actions of a factory sound.
    void loadSound(const std::string& id);

    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getNameForRow(int row) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::String getTooltipForRow(int row) override;

    // State the checks read and set.
    int collection = sounds;
    std::set<std::string> favorites;
    juce::File favoritesFile;
    bool favoritesDamaged = false; // the next write keeps the unreadable file aside
    juce::File folder;
    std::vector<FactoryPreset> soundResults;
    std::vector<std::string> patternResults;
    juce::Array<juce::File> fileResults;

    juce::TextEditor searchBox;
    juce::ListBox resultsList;
    juce::ComboBox categoryBox;
    juce::ToggleButton favoritesOnlyToggle{"Favorites only"};
    juce::Label summaryLabel, destinationLabel, emptyLabel;

private:
    void timerCallback() override {}
    void setCollection(int chosen);
    void activateRow(int row);
    void chooseImport();
    juce::String searchText() const;

    WorkspaceShell& shell;
    juce::String previewKey;
    juce::Viewport viewport;
    juce::Component content;
    juce::TextButton addDrumsButton{"Add Drums"}, addKitButton{"Add Sample Kit"}, addBassButton{"Add Bass / 808"},
        addKeysButton{"Add Keys"}, addSynthButton{"Add Synth"}, scanButton{"Scan VST3"}, loadPluginButton{"Load VST3"},
        importButton{"Import audio / MIDI"}, browseButton{"Browse"}, soundButton{"Sound"}, soundsButton{"Sounds"},
        patternsButton{"Patterns"}, filesButton{"Files"}, parentButton{"Parent folder"}, stopButton{"Stop"};
    juce::Slider previewLevelSlider;
    juce::Label buildHeading, previewLevelLabel;
    juce::TextButton clearSearchButton{"Clear search"}, originalButton{"Original"}, syncButton{"Sync"},
        timingButton{"Timing"};
    juce::ComboBox timingUnitBox;
    juce::TextEditor timingValueEditor;
    juce::Label timingLabel;
};

} // namespace velmora::desktop
