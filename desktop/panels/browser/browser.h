#pragma once

// The "Browser" side panel: one list showing the factory sounds, the song's patterns
// or the audio, MIDI and project files of a folder, filtered by a search; the
// favourites of the sounds; and the buttons that add a new instrument track with a
// four-bar pattern. It reads the song through the workspace and changes it only
// through the edit pipeline. Message thread only, except the file preview worker,
// which shares only its PreviewWork (browser_preview.cpp tells the preview's story).

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/browser/preview_work.h"
#include "desktop/shell/workspace_shell.h"
#include "engine/arrangement/arrangement_engine.h"
#include "instruments/presets/factory_preset_catalog.h"

namespace velmora {
class StretchedLoopPreview;
}

namespace velmora::desktop {

class LoopTimingDialog;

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

    // ---- Previews (browser_preview.cpp, browser_sound_preview.cpp, browser_file_preview.cpp,
    // loop_timing_review.cpp) ----
    using PendingPreview = desktop::PendingPreview;
    using PreviewWork = desktop::PreviewWork;
    class PresetRow;

    // True while a Sync loop is requested, prepared, under review or playing; sound and
    // original-speed previews never count (playback keeps a Sync loop going).
    bool isPreviewing() const;
    // Ends every preview; `announce` puts "Sound preview stopped." in the status line
    // when it still shows the preview's own sentence.
    void stopPreview(bool announce, bool = true);
    void previewPreset(const std::string& soundId, bool live);
    void previewFile(bool sync);
    void showSoundMenu(const std::string& soundId);
    void startSoundPreview(const std::string& key, bool live);
    void beginFilePreview(const PendingPreview& request, std::shared_ptr<const AudioAsset> asset);
    void showTimingReview(const PendingPreview& request, std::shared_ptr<const AudioAsset> asset,
                          const AudioTimingAnalysis& analysis, double outputSampleRate);
    void stopPreviewIfTimingChanged();
    void applyPreviewLevel();
    // One supervision tick (the 10 Hz timer runs it inside runGuarded).
    void previewTick();

    // Add commands.
    void add(const std::string& kind, const std::string& name);
    void addPresetTrack(const std::string& presetId);
    void addSampleDrumKit();
    void toggleFavorite(const std::string& id);

    // Row actions of a factory sound.
    void previewToggle(std::string id);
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
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;

    // A check drives the preview step by step without the 10 Hz poll, which then stays off.
    void stopPollTimer()
    {
        pollHeld = true;
        stopTimer();
    }
    // Whether the 10 Hz poll runs: from a request until two seconds after the last preview
    // ended (what the audio thread retired is collected by then), not at rest.
    bool isPolling() const { return isTimerRunning(); }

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

    // Preview state; message thread only.
    std::function<double()> previewClock; // milliseconds; the high-resolution counter unless a check sets it
    std::function<void(PreviewWork&)> onPreviewWorkMade; // lets a check watch a worker before it starts
    std::optional<PendingPreview> pendingPreview;
    std::shared_ptr<PreviewWork> previewWork;
    std::shared_ptr<PreviewWork> reviewWork;
    juce::Component::SafePointer<LoopTimingDialog> timingDialog;
    std::shared_ptr<ArrangementEngine> previewEngine;
    std::shared_ptr<StretchedLoopPreview> loopPreview;
    struct ReviewedTiming {
        int timingUnit = 0;
        juce::String timingText;
    };
    std::optional<ReviewedTiming> reviewedTiming;
    AudioDeviceSettings previewDeviceSettings;
    bool previewLive = false;
    std::string previewKey;
    juce::String previewStatus;
    EditContext previewContext;
    // Every worker started, so that teardown can cancel them and wait for their end.
    std::vector<std::weak_ptr<PreviewWork>> startedWorks;
    bool pollHeld = false; // a check stopped the poll
    int idleTicks = 0; // ticks since the last preview ended

    juce::TextButton stopButton{"Stop"};
    juce::Slider previewLevelSlider;
    juce::TextButton originalButton{"Original"}, syncButton{"Sync"}, timingButton{"Timing"};
    juce::ComboBox timingUnitBox;
    juce::TextEditor timingValueEditor;
    juce::Label timingLabel;

private:
    void timerCallback() override;
    // Starts the 10 Hz poll (unless a check holds it) for a preview that begins or ends.
    void pollWhilePreviewing();
    bool previewInFlight() const;
    double previewNow() const;
    void makeRequest(PendingPreview request, const juce::String& status);
    void handleFinishedWork(std::shared_ptr<PreviewWork> work);
    void startFinishedWork(PreviewWork& work);
    void onTimingReviewResult(int result, const std::shared_ptr<PreviewWork>& review);
    void applyTimingReview(const std::shared_ptr<PreviewWork>& review);
    void refreshPresetRows();
    void waitForWorkers();
    void setCollection(int chosen);
    void activateRow(int row);
    void chooseImport();
    juce::String searchText() const;

    WorkspaceShell& shell;
    juce::Viewport viewport;
    juce::Component content;
    juce::TextButton addDrumsButton{"Add Drums"}, addKitButton{"Add Sample Kit"}, addBassButton{"Add Bass / 808"},
        addKeysButton{"Add Keys"}, addSynthButton{"Add Synth"}, scanButton{"Scan VST3"}, loadPluginButton{"Load VST3"},
        importButton{"Import audio / MIDI"}, browseButton{"Browse"}, soundButton{"Sound"}, soundsButton{"Sounds"},
        patternsButton{"Patterns"}, filesButton{"Files"}, parentButton{"Parent folder"};
    juce::Label buildHeading, previewLevelLabel;
    juce::TextButton clearSearchButton{"Clear search"};
};

} // namespace velmora::desktop
