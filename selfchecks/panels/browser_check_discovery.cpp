// The Browser check, second half: discovery lists every indexed file and finds late and
// Unicode names in either normal form without shortening them, an empty search offers
// its way back in every collection, patterns and favourites show their details and
// state, and none of it touches music, history or previews; instrument creation is
// refused in a locked section and otherwise adds one four-bar clip in one Undo.

#include <algorithm>
#include <vector>

#include "desktop/panels/browser/browser_preset_row.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/panels/browser_check_phases.h"
#include "selfchecks/panels/panel_check_support.h"

namespace velmora::selfchecks::browser_check {

using namespace panel_checks;

namespace {

// The bytes c3 a9 are the single character U+00E9. The decomposed search below spells the same
// letter as a plain e followed by cc 81, the combining accent U+0301, so the two searches differ
// in bytes but are canonically equal.
constexpr const char* longName = "Caf\xc3\xa9 long source name that must keep its extension.wav";
constexpr const char* composedSearch = "Caf\xc3\xa9";
constexpr const char* decomposedSearch = "Cafe\xcc\x81";
// More than 100, so a list cut off at 100 rows would be noticed. With the long-named file the
// folder holds 126 files.
constexpr int sourceFiles = 125;

// Passing false suppresses the change message, so the results are refreshed here directly and are
// up to date when the helper returns.
void search(desktop::Browser& browser, const juce::String& text)
{
    browser.searchBox.setText(text, false);
    browser.refreshResults();
}

// Writes the collection field directly instead of clicking a tab; the rows are stale until
// refreshResults has run.
void setMode(desktop::Browser& browser, int mode)
{
    browser.collection = mode;
    browser.refreshResults();
}

juce::File makeDiscoveryFolder()
{
    // Picks a name not yet in use, so a folder left by an earlier run is not mixed in with this
    // one and the row counts stay exact.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("velmora-browser-discovery", {}, true);
    expect(folder.createDirectory().wasOk(), "Could not create browser discovery fixtures.");
    // The numbers are padded to three digits, from Source 000.wav to Source 124.wav. The files are
    // empty, because these phases look at names and paths, not at sound.
    for (int i = 0; i < sourceFiles; ++i)
        expect(folder.getChildFile("Source " + juce::String(i).paddedLeft('0', 3) + ".wav").create().wasOk(),
               "Could not create browser fixture file.");
    expect(folder.getChildFile(juce::String::fromUTF8(longName)).create().wasOk(),
           "Could not create long-name fixture.");
    return folder;
}

void discovery(Fixture& f, const juce::File& folder)
{
    auto& browser = f.browser;
    browser.folder = folder;
    // The search text is cleared first, so the row count that follows covers the whole folder.
    browser.searchBox.setText({}, false);
    setMode(browser, desktop::Browser::files);
    expect(browser.getNumRows() == sourceFiles + 1, "Browser hid indexed files beyond the first 100.");

    // This is the highest number, beyond the first 100 files, and just one name contains it, so
    // exactly one row must remain.
    search(browser, "Source 124");
    const juce::File late = folder.getChildFile("Source 124.wav");
    expect(browser.getNumRows() == 1 && browser.getNameForRow(0) == "Source 124.wav"
               && browser.getTooltipForRow(0) == late.getFullPathName(),
           "Browser search lost a late file, extension or full path.");

    // Both spellings must find the same single file, and the row must show its full name including
    // the extension.
    for (const char* form : {composedSearch, decomposedSearch}) {
        search(browser, juce::String::fromUTF8(form));
        expect(browser.getNumRows() == 1 && browser.getNameForRow(0) == juce::String::fromUTF8(longName),
               "Browser Unicode search lost a canonical match or truncated its displayed filename.");
        // The tooltip is compared with the path of the file found, not with a path built from the
        // composed name. The displayed text may be normalised, but the stored reference must still
        // open the file on disk.
        const juce::File found = browser.fileResults[0];
        expect(found.existsAsFile() && browser.getTooltipForRow(0) == found.getFullPathName(),
               "Unicode display normalization changed the real file reference or full-path tooltip.");
    }
}

// Runs the same search without matches in all three collections, then presses the button that
// leads back out.
void emptySearches(Fixture& f)
{
    auto& browser = f.browser;
    // Looked up once, since the same button has to serve all three collections.
    auto* clear = findTextButton(browser, "Clear search");
    expect(clear != nullptr, "Browser empty search lacks visible recovery guidance.");
    for (const int mode : {desktop::Browser::sounds, desktop::Browser::patterns, desktop::Browser::files}) {
        browser.collection = mode;
        search(browser, "No possible match 987654321");
        expect(browser.getNumRows() == 0 && clear->isVisible() && browser.emptyLabel.isVisible(),
               "Browser empty search lacks visible recovery guidance.");
        clear->onClick();
        browser.refreshResults();
        // Reads the text field itself, because a full list alone would not show that the old
        // search text is gone.
        expect(browser.searchBox.getText().isEmpty(), "Clear search did not reset its actual text field.");
    }
}

void patternSearch(Fixture& f)
{
    auto& browser = f.browser;
    const Song& song = f.workspace.session().document();
    expect(!song.patterns.empty(), "Browser pattern fixture contains no patterns.");
    // The last pattern is used so that a search covering just the start of the list fails.
    // Searching does not edit the document, so the reference stays valid.
    const MidiPattern& last = song.patterns.back();
    browser.searchBox.setText({}, false);
    setMode(browser, desktop::Browser::patterns);
    search(browser, juce::String::fromUTF8(last.name.c_str()));
    // Matches by ID, since other patterns may contain the same name and the order of the results
    // is not assumed.
    expect(std::find(browser.patternResults.begin(), browser.patternResults.end(), last.id)
               != browser.patternResults.end(),
           "Pattern search discarded its matching stable pattern ID.");
    // Row 0 may be another matching pattern, so just the form of the label is tested; " use" fits
    // both "1 use" and "2 uses".
    expect(browser.getTooltipForRow(0).contains("notes") && browser.getNameForRow(0).contains(" use"),
           "Pattern labels omit linked use or note details.");
}

// Gives null when the list has no component for row 0 or the row is of another type. Callers fetch
// it again after each click, because a refresh may replace the row and leave an old pointer
// dangling.
desktop::Browser::PresetRow* firstPresetRow(desktop::Browser& browser)
{
    return dynamic_cast<desktop::Browser::PresetRow*>(browser.resultsList.getComponentForRowNumber(0));
}

void favourites(Fixture& f, const juce::File& folder)
{
    auto& browser = f.browser;
    browser.searchBox.setText({}, false);
    browser.collection = desktop::Browser::sounds;
    // The favourites are pointed at the temporary folder and emptied before the first toggle, so
    // the phase starts from a known state and away from the user's own file.
    browser.favoritesFile = folder.getChildFile("Favorites.json");
    browser.favorites.clear();
    browser.refreshResults();
    // The list creates components for rows that fit its visible area, so the browser needs a real
    // size before a row can be fetched.
    browser.setSize(280, 620);
    expect(browser.resultsList.getName() == "Factory sounds" && firstPresetRow(browser) != nullptr,
           "Factory rows did not provide native action controls.");

    // Copied as a string, because the row that owns it may be gone after the click.
    const std::string id = firstPresetRow(browser)->soundId;
    firstPresetRow(browser)->favoriteButton.onClick();
    auto* row = firstPresetRow(browser);
    // Three states must agree: the stored set, the button's toggle and what accessibility clients
    // are told.
    expect(browser.favorites.count(id) == 1 && row != nullptr && row->favoriteButton.getToggleState()
               && accessibleToggleState(row->favoriteButton, true),
           "Favorite action did not publish saved native checked state.");

    row->favoriteButton.onClick();
    row = firstPresetRow(browser);
    expect(browser.favorites.count(id) == 0 && row != nullptr && !row->favoriteButton.getToggleState()
               && accessibleToggleState(row->favoriteButton, false),
           "Removing a favorite retained an obsolete accessible checked state.");

    auto& session = f.workspace.session();
    // Covers all phases since the cold preview. It has to run before lockedSection, which opens
    // another session and makes the snapshot meaningless.
    expect(session.document() == f.afterCold && session.isCurrent(f.contextAfterCold)
               && session.undoCount() == f.undoAfterCold && session.redoCount() == f.redoAfterCold
               && browser.previewKey.empty() && browser.previewEngine == nullptr && !browser.pendingPreview,
           "Discovery, search or favorites changed music, history or started preview.");
}

// Copies the isolation song without patterns or clips and locks its first four bars. The bar range
// 0 to 4 and the anchor ticks 0 to tickAtBar(4) describe the same span and must be changed
// together.
Song makeLockedSectionSong(const Song& isolation)
{
    Song song = isolation;
    song.patterns.clear();
    for (auto& track : song.tracks)
        track.midiClips.clear();
    Section intro;
    intro.id = "browser-protected-intro";
    intro.name = "Protected intro";
    intro.kind = 0;
    intro.startBar = 0;
    intro.barCount = 4;
    intro.energy = 0.5f;
    intro.locked = true;
    intro.anchorStartTick = 0;
    intro.anchorLengthTicks = song.tickAtBar(4);
    song.sections = {intro};
    // Checks the fixture first, so that a malformed song is not mistaken for a refused edit.
    checkProjectSerializable(song);
    return song;
}

bool sameSelection(const desktop::WorkspaceSelection& a, const desktop::WorkspaceSelection& b)
{
    return a.selectedTrackIndex == b.selectedTrackIndex && a.primaryClipId == b.primaryClipId
        && a.selectedClipIds == b.selectedClipIds;
}

void lockedSection(Fixture& f)
{
    auto& workspace = f.workspace;
    workspace.arrangementEngine().unload();
    const Song locked = makeLockedSectionSong(f.isolationSong);
    openAsNewSession(workspace, locked);
    workspace.selectTrack(retainedTrackIndex(workspace));
    workspace.refresh();
    // A copy, so that a selection changed by an attempt can be compared with the old one.
    const desktop::WorkspaceSelection selection = workspace.selection();

    auto* addKeys = findTextButton(f.browser, "Add Keys");
    // The button and the direct call must refuse alike. The null test lets a missing button end in
    // the expectation's sentence instead of a crash.
    const std::function<void()> attempts[] = {
        [&] {
            if (addKeys != nullptr)
                addKeys->onClick();
        },
        [&] { f.browser.addPresetTrack("fmkeys-1"); },
    };
    for (const auto& attempt : attempts) {
        // Clears the message of the previous attempt, which would otherwise let the second one
        // pass without reporting anything.
        workspace.showStatus({});
        attempt();
        const auto& session = workspace.session();
        expect(addKeys != nullptr && session.document() == locked && session.undoCount() == 0
                   && session.redoCount() == 0 && sameSelection(workspace.selection(), selection)
                   && workspace.statusText().containsIgnoreCase("locked"),
               "A rejected Browser instrument creation changed music, history or the existing selection.");
    }
}

// Starts from the unlocked isolation song in a fresh session, so an undo count of 1 means that the
// track, its pattern and its clip were added in a single step.
void presetCreation(Fixture& f)
{
    auto& workspace = f.workspace;
    openAsNewSession(workspace, f.isolationSong);
    workspace.selectTrack(0);
    workspace.refresh();
    const Song& before = f.isolationSong;
    f.browser.addPresetTrack("fmkeys-1");

    const Song& now = workspace.session().document();
    const auto& selection = workspace.selection();
    const bool oneTrack = now.tracks.size() == before.tracks.size() + 1;
    // Stays null unless exactly one track was added. The && chains below stop at the first false
    // value, so added is not dereferenced when it is null.
    const Track* added = oneTrack ? &now.tracks.back() : nullptr;
    const bool oneClip = added != nullptr && added->midiClips.size() == 1;
    // Bars count from zero, so tickAtBar(4) is the length of bars 0 to 3. The new track must be
    // last: with two tracks before, the selected index must be 2.
    expect(oneClip && workspace.session().undoCount() == 1
               && selection.selectedTrackIndex == static_cast<int>(now.tracks.size()) - 1
               && selection.selectedClipIds == std::vector<std::string>{added->midiClips.front().id}
               && selection.primaryClipId == added->midiClips.front().id
               && added->midiClips.front().lengthTicks == now.tickAtBar(4),
           "Preset creation did not publish and select exactly one four-bar clip in one Undo.");
    for (std::size_t i = 0; i < before.tracks.size(); ++i)
        expect(now.tracks[i] == before.tracks[i], "Adding a preset on a new track altered an existing track.");

    // Takes the keyboard focus away first, so that no focused text field is in play when Undo
    // runs.
    juce::Component::unfocusAllComponents();
    workspace.performMainMenuCommand(2001);
    expect(workspace.session().document() == before, "Undo did not remove the new preset track and pattern together.");
}

} // namespace

// The order matters: favourites compares the snapshot before the last two phases replace the
// session, and the folder must last until its favourites file is no longer needed.
void discoveryPhases(Fixture& f)
{
    const juce::File folder = makeDiscoveryFolder();
    discovery(f, folder);
    emptySearches(f);
    patternSearch(f);
    favourites(f, folder);
    lockedSection(f);
    presetCreation(f);
    folder.deleteRecursively();
}

} // namespace velmora::selfchecks::browser_check
