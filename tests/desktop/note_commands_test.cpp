/*
 * Tests the piano roll, pattern, clip and toolbar commands of a workspace by running them as a
 * user would, through menu entries, key presses, dialogs and sliders, or by direct calls. Most
 * tests build a Piano, which puts one clip of pattern "p" on track "lead" and selects it; they
 * then note the undo count, run a command and compare the song, the undo count and the status
 * text. Menus are never shown: itemsOf copies their entries, find looks one up by label and choose
 * runs its action. Steps are compared as differences because the setup edits the song too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/piano_toolbar_layout.h"
#include "desktop/workspace/controls/controls.h"
#include "midi_files/standard_midi_file_reader.h"
#include "midi_files/standard_midi_file_writer.h"
#include "patterns/pattern_expansion.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/numbered_note.h"

namespace velmora::desktop {
namespace {

// The defaults, velocity 90 and unlocked, let a test spell out only the values it depends on.
Note pianoNote(std::int64_t start, std::int64_t length, int pitch, int velocity = 90, bool locked = false)
{
    return tests::numberedNote(start, length, pitch, velocity, locked);
}

// A blank song with MIDI track "Lead" whose clip plays pattern "p" (patternLength
// ticks) from tick 0, selected in the piano roll.
struct Piano {
    // Owns the workspace that the accessors below reach into, so references from ws(), roll() and
    // pattern() must not outlive the Piano.
    tests::DesktopWorkspace open;

    // Builds the song in a single edit and selects the clip only afterwards, because selectClip()
    // looks the track up in the edited song. The piano roll commands under test work on that
    // selection.
    explicit Piano(std::vector<Note> notes, std::int64_t patternLength = 3840, int songBars = 0)
    {
        open.show();
        open.openBlankSong();
        ws().edit([&](Song& song) {
            // A songBars of 0 keeps the blank song's own length. Otherwise the bar count and the
            // length in ticks are set together so that they agree, which the tests that fill the
            // lane to the song end rely on.
            if (songBars > 0) {
                song.arrangementBars = songBars;
                song.explicitLengthTicks = song.tickAtBar(songBars);
            }
            Track lead;
            lead.id = "lead";
            lead.name = "Lead";
            lead.role = 5;
            MidiPattern pattern;
            pattern.id = "p";
            pattern.name = "Lead 1";
            pattern.lengthTicks = patternLength;
            // Moves out of the constructor's parameter, which the lambda captures by reference, so
            // the notes are there only for the first run of this lambda.
            pattern.notes = std::move(notes);
            song.patterns.push_back(pattern);
            // The clip starts at tick 0 and is exactly as long as the pattern, so pattern ticks
            // and song ticks coincide in these tests.
            lead.midiClips.push_back(MidiClip{"clip", "p", 0, patternLength, 0, false, 0});
            song.tracks.push_back(lead);
            // Must come after the pattern and the track are both in the song. The later edits that
            // add clips or controllers end with the same call.
            expandPatterns(song);
        });
        selectClip();
    }
    // Finds the track by id because a blank song may bring tracks of its own, so the index of
    // "lead" is not fixed. Tests call it again after edits that change the clips or the pattern's
    // contents. The track must exist: otherwise the index would be one past the last track.
    void selectClip()
    {
        const auto& tracks = ws().currentSong().tracks;
        const int index = static_cast<int>(
            std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.id == "lead"; }) - tracks.begin());
        ws().select({index, "clip", {"clip"}});
        // Follows select() because the clip has to be the selected one before the notes become the
        // edit target.
        ws().setNotesEditTarget();
    }
    Workspace& ws() { return open.ws(); }
    PianoRollView& roll() { return ws().pianoRollView(); }
    // Dereferences the lookup unchecked, so "p" must exist. The result refers into the current
    // song; a test that compares before and after copies the notes first.
    const MidiPattern& pattern() { return *ws().currentSong().findPattern("p"); }
    // Undo depth of the session. Take it just before the command and compare the difference, since
    // setup edits may already be counted.
    std::size_t steps() { return ws().session().undoCount(); }
    // Sorted, so the comparisons do not depend on where a command stores its new notes in the
    // pattern.
    std::vector<std::int64_t> starts()
    {
        std::vector<std::int64_t> out;
        for (const Note& n : pattern().notes)
            out.push_back(n.startTick);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Replaces the selection; an empty list clears it. The indices refer to the pattern's note
    // order at the time of the call, because each key is made from the note and its index. An
    // index must be within the notes.
    void selectNotes(std::vector<std::size_t> indices)
    {
        std::vector<std::string> keys;
        for (const std::size_t i : indices)
            keys.push_back(roll().noteKey(pattern().notes[i], i));
        roll().setSelectedKeys(keys);
    }
};

// Returns copies, so the list stays usable after the menu is gone. With recurse set, entries of
// submenus are included; without it, only the top level is seen.
std::vector<juce::PopupMenu::Item> itemsOf(const juce::PopupMenu& menu, bool recurse = false)
{
    std::vector<juce::PopupMenu::Item> items;
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called.
    for (juce::PopupMenu::MenuItemIterator it(menu, recurse); it.next();)
        items.push_back(it.getItem());
    return items;
}

// Matches the whole label exactly and returns the first hit, or null. The pointer refers into the
// given vector, which must therefore be a named variable that outlives it.
const juce::PopupMenu::Item* find(const std::vector<juce::PopupMenu::Item>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

// Searches submenus as well and calls the action directly, without looking at isEnabled, so it can
// also run an entry of an outdated menu. A failed ASSERT here leaves only this helper; the calling
// test goes on.
void choose(const juce::PopupMenu& menu, const juce::String& text)
{
    const auto items = itemsOf(menu, true);
    const auto* item = find(items, text);
    ASSERT_NE(item, nullptr) << text;
    ASSERT_TRUE(item->action) << text;
    item->action();
}

// Each case gets a fresh Piano, so no selection, clipboard use or undo step is carried over
// through the song of an earlier case.
TEST(NoteCommandsWindow, KeysAndMenusEditTheSelectedNotesInOneUndoStepEach)
{
    const juce::ModifierKeys ctrl(juce::ModifierKeys::commandModifier);
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<std::size_t> selection;
        std::function<void(Piano&)> run;
        // Expected note starts in ascending order, originals included. In the quantize case the
        // grid is 240 ticks: 250 goes back to 240, while 370 is 130 past 240 but only 110 short of
        // 480 and so goes to 480.
        std::vector<std::int64_t> starts;
        std::size_t selectedAfter;
        juce::String status; // empty: not checked
    } cases[] = {
        {"Ctrl+D duplicates after the selection",
         {pianoNote(960, 480, 60), pianoNote(1920, 480, 62)},
         {0, 1},
         [&](Piano& p) {
             // The selection spans 960 to 1920 + 480 = 2400, so the copies move by 1440 ticks: 960
             // becomes 2400 and 1920 becomes 3360. The copies end up selected, hence 2 and not 4.
             p.roll().grabKeyboardFocus();
             tests::pressKey(p.roll(), juce::KeyPress('d', ctrl, 0));
         },
         {960, 1920, 2400, 3360},
         2,
         {}},
        {"the note menu's Duplicate",
         {pianoNote(960, 480, 60), pianoNote(1920, 480, 62)},
         {0, 1},
         [](Piano& p) { choose(p.ws().createNoteMenu(0), "Duplicate"); },
         {960, 1920, 2400, 3360},
         2,
         {}},
        {"paste is kept inside the visible length",
         {pianoNote(0, 480, 60), pianoNote(1920, 480, 62)},
         {0, 1},
         [](Piano& p) {
             // The copied notes span 0 to 2400. In a visible length of 7680 the group can start no
             // later than 5280, so a paste asked for at 6000 lands at 5280 and 7200, keeping the
             // 1920 ticks between the notes.
             p.roll().copySelection(false);
             p.roll().setSize(static_cast<int>(7680 * p.roll().pixelsPerTick()), p.roll().getHeight());
             // The width was cut to whole pixels, so this confirms that the visible length still
             // comes out at 7680 before the paste relies on it.
             ASSERT_EQ(p.roll().visibleLengthTicks(), 7680);
             choose(p.ws().createNoteMenu(6000), "Paste here");
         },
         {0, 1920, 5280, 7200},
         2,
         {}},
        {"paste before the start lands at tick 0",
         {pianoNote(960, 480, 60), pianoNote(1920, 480, 62)},
         {0, 1},
         [](Piano& p) {
             // The first copied note, at 960, is moved to tick 0 instead of -50 and the second
             // follows at 960. That second copy shares its start with an original of another
             // pitch, so 960 appears twice.
             p.roll().copySelection(false);
             choose(p.ws().createNoteMenu(-50), "Paste here");
         },
         {0, 960, 960, 1920},
         2,
         {}},
        {"quantize starts on the 1/16 grid",
         {pianoNote(250, 100, 60), pianoNote(370, 100, 62)},
         {},
         [](Piano& p) { choose(p.ws().createNoteMenu(0), "Quantize note starts"); },
         {240, 480},
         0,
         "Quantized the starts of 2 notes to 1/16. Undo restores the timing."},
        {"Delete removes the unlocked selected notes",
         {pianoNote(0, 480, 60), pianoNote(960, 480, 62, 90, true), pianoNote(1920, 480, 64)},
         {0, 1, 2},
         [](Piano& p) {
             // The locked note at 960 is selected too, but it survives and stays selected, which
             // is why one key is left.
             p.roll().grabKeyboardFocus();
             tests::pressKey(p.roll(), juce::KeyPress(juce::KeyPress::deleteKey));
         },
         {960},
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Piano p(c.notes);
        p.selectNotes(c.selection);
        // Read after the setup and the selection, so only the command itself is counted.
        const std::size_t before = p.steps();
        c.run(p);
        EXPECT_EQ(p.starts(), c.starts);
        // The counts are unsigned: if a command lowered the undo count, the difference would wrap
        // to a huge number and fail here as well.
        EXPECT_EQ(p.steps() - before, 1u);
        EXPECT_EQ(p.roll().selectedKeys().size(), c.selectedAfter);
        if (c.status.isNotEmpty())
            EXPECT_EQ(p.open.status(), c.status);
    }
}

TEST(NoteCommandsWindow, DuplicatedNotesAreNamedAfterTheirSourceAndSurviveSaveAndReopen)
{
    // A random folder name keeps runs that overlap from sharing files.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("velmora-note-commands-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    const juce::File project = folder.getChildFile("Notes.vlm");
    // Declared outside the block so that the expected notes outlast the first workspace, which is
    // destroyed before the project is reopened.
    std::vector<Note> saved;
    {
        Piano p({pianoNote(960, 480, 60), pianoNote(1920, 480, 62)});
        p.selectNotes({0, 1});
        p.ws().duplicateNotes();
        // A reference into the current song. It is valid here because no edit happens before the
        // notes are copied into saved.
        const auto& notes = p.pattern().notes;
        ASSERT_EQ(notes.size(), 4u);
        std::string prefix;
        // The copy at 2400 is the first one. Cutting its last two characters, "-0", leaves the
        // part that both copies must share.
        for (const Note& n : notes)
            if (n.startTick == 2400)
                prefix = n.id.substr(0, n.id.size() - 2);
        // One version-4 UUID for the command, as 32 lowercase hexadecimal digits.
        EXPECT_TRUE(std::regex_match(prefix, std::regex("note-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << prefix;
        // The suffix counts the copies from 0 in the order of their sources: the one at 2400 ends
        // in "-0" and the one at 3360 in "-1".
        for (const Note& n : notes)
            if (n.startTick >= 2400)
                EXPECT_EQ(n.id, prefix + (n.startTick == 2400 ? "-0" : "-1"));
        // The last copy ends at 3360 + 480 = 3840, so a following paste must not land on top of
        // the copies.
        EXPECT_GE(p.roll().pasteTick(), 3840);
        saved = notes;
        // Set before save() so that the target file is already decided when the save runs.
        p.ws().syntheticFileChoice = project;
        p.ws().save(true, {});
        // Saving goes on after save() returns. Both conditions are awaited before the block ends,
        // because leaving it destroys the workspace.
        ASSERT_TRUE(tests::pumpUntil([&] { return !p.ws().isJobRunning() && !p.ws().session().hasUnsavedChanges(); }));
    }
    tests::DesktopWorkspace again;
    // If no file has exactly the requested name, the first entry in the folder is opened, so the
    // folder must hold at least one.
    again.ws().openProject(project.exists() ? project
                                            : folder.findChildFiles(juce::File::findFilesAndDirectories, false)[0]);
    // Opening also finishes later; the pattern appearing in the current song is the sign that the
    // project has been loaded.
    ASSERT_TRUE(tests::pumpUntil([&] { return again.ws().currentSong().findPattern("p") != nullptr; }));
    auto reopened = again.ws().currentSong().findPattern("p")->notes;
    auto byStart = [](const Note& a, const Note& b) { return a.startTick < b.startTick; };
    // Both lists are sorted by start, which is unique among these four notes, so the order in the
    // file does not matter.
    std::sort(reopened.begin(), reopened.end(), byStart);
    std::sort(saved.begin(), saved.end(), byStart);
    ASSERT_EQ(reopened.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(reopened[i].id, saved[i].id);
        EXPECT_EQ(reopened[i].startTick, saved[i].startTick);
    }
    // The workspace lets go of the project before its folder is deleted.
    again.close();
    folder.deleteRecursively();
}

TEST(NoteCommandsWindow, TheNoteMenuNamesItsCountsAndGoesInertAfterAnyEdit)
{
    Piano p({pianoNote(0, 480, 60), pianoNote(960, 480, 62, 90, true), pianoNote(1920, 480, 64)});
    p.selectNotes({0, 1, 2});
    const juce::PopupMenu menu = p.ws().createNoteMenu(0);
    const auto items = itemsOf(menu);
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(items[0].isSectionHeader);
    EXPECT_EQ(items[0].text, "3 notes selected");
    // The header counts all three selected notes, while this entry counts the two that are
    // unlocked and can be deleted.
    ASSERT_NE(find(items, "Delete 2 selected notes"), nullptr);
    EXPECT_EQ(find(items, "Delete 2 selected notes")->shortcutKeyDescription, "Del");
    EXPECT_NE(find(items, "Pattern tools"), nullptr);
    EXPECT_NE(find(items, "Quantize note starts"), nullptr);
    EXPECT_EQ(find(items, "Selected pattern"), nullptr); // the tools menu's header is left out

    // One selected locked note: nothing to delete or cut.
    p.selectNotes({1});
    const auto single = itemsOf(p.ws().createNoteMenu(0));
    EXPECT_EQ(single[0].text, "1 note selected");
    EXPECT_FALSE(find(single, "Delete note")->isEnabled);
    EXPECT_FALSE(find(single, "Cut")->isEnabled);
    // A lock stops a note from being removed, not from being copied, so Duplicate stays available.
    EXPECT_TRUE(find(single, "Duplicate")->isEnabled);

    // An edit made while the menu was open makes every entry inert.
    p.selectNotes({0, 1, 2});
    // Built before the next edit, so its entries belong to a state of the song that is then gone.
    const juce::PopupMenu stale = p.ws().createNoteMenu(0);
    p.ws().runPatternCommand(7);
    // Taken after the edit above, so the four outdated entries must add nothing to it. choose()
    // asserts that each still has an action, so it is the action that has to notice the change.
    const std::size_t before = p.steps();
    const auto notes = p.pattern().notes;
    for (const char* text : {"Delete 2 selected notes", "Duplicate", "Quantize note starts", "Transpose up one octave"})
        choose(stale, text);
    EXPECT_EQ(p.steps(), before);
    EXPECT_EQ(p.pattern().notes, notes);

    // Quantizing only locked notes is refused in words, with no undo step.
    p.selectNotes({1});
    p.ws().quantizePianoNotes(0);
    EXPECT_EQ(p.open.status(), "There are no unlocked notes to quantize here.");
    EXPECT_EQ(p.steps(), before);
}

// The unlocked notes start at 240 and 480, end at 480 and 960, and have the pitches C and E, so
// none of the four commands has work to do. The locked note is off the grid in start, end and
// length, and its C sharp is outside the scale: had it counted as a target, each case would fail.
TEST(NoteCommandsWindow, CommandsWithNothingToChangeSaySoAndAddNoUndoStep)
{
    struct Case {
        const char* name;
        std::function<void(Workspace&)> run;
        const char* status;
    } cases[] = {
        {"quantize starts", [](Workspace& w) { w.quantizePianoNotes(0); },
         "Those note starts are already on the 1/16 grid."},
        {"quantize ends", [](Workspace& w) { w.quantizePianoNotes(1); },
         "Those note ends are already on the 1/16 grid."},
        {"quantize lengths", [](Workspace& w) { w.quantizePianoNotes(2); },
         "Those note lengths are already on the 1/16 grid."},
        {"snap to scale", [](Workspace& w) { w.snapSelectedNotesToScale(); },
         "Every note there is already in A Natural minor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the grid and in the blank song's A minor; nothing selected, so every unlocked note is a target.
        Piano p({pianoNote(240, 240, 60), pianoNote(480, 480, 64), pianoNote(250, 100, 61, 90, true)});
        // A copy, not a reference, since the pattern is read again after the command.
        const auto notes = p.pattern().notes;
        const std::size_t before = p.steps();
        c.run(p.ws());
        EXPECT_EQ(p.open.status(), c.status);
        EXPECT_EQ(p.steps(), before);
        EXPECT_EQ(p.pattern().notes, notes);
    }
}

TEST(NoteCommandsWindow, OnALockedTrackTheNoteMenuOffersOnlyCopyAndSelectAll)
{
    Piano p({pianoNote(0, 480, 60), pianoNote(960, 480, 62)});
    p.selectNotes({0, 1});
    // Copied before the track is locked, so that there is something to paste and the disabled
    // "Paste here" can be put down to the lock.
    p.roll().copySelection(false);
    p.ws().edit([](Song& song) {
        for (Track& track : song.tracks)
            if (track.id == "lead")
                track.locked = true;
    });
    p.selectNotes({0, 1});
    const auto items = itemsOf(p.ws().createNoteMenu(0));
    // The notes themselves are not locked, so the delete label still counts two although the entry
    // is disabled.
    const struct {
        const char* text;
        bool enabled;
    } entries[] = {
        {"Delete 2 selected notes", false}, {"Cut", false}, {"Copy", true}, {"Paste here", false}, {"Duplicate", false},
        {"Select all notes", true}};
    for (const auto& entry : entries) {
        const auto* item = find(items, entry.text);
        ASSERT_NE(item, nullptr) << entry.text;
        EXPECT_EQ(item->isEnabled, entry.enabled) << entry.text;
    }
}

// The pedal goes down at tick 1000 and is never released in the pattern. After the cut to one bar
// the export must hold a release at the new end, 3840, or the pedal would stay down past the
// pattern.
TEST(PatternCommandsWindow, ResizeReleasesTheHeldPedalInTheMidiExport)
{
    Piano p({pianoNote(0, 480, 60), pianoNote(5000, 480, 62)}, 15360, 8);
    p.ws().edit([](Song& song) {
        ControllerEvent pedal;
        pedal.tick = 1000;
        pedal.controller = 64;
        pedal.value = 127;
        // Replaces all controllers of the pattern, so this press is the only pedal event before
        // the resize.
        song.findPattern("p")->controllers = {pedal};
        expandPatterns(song);
    });
    p.selectClip();
    const std::size_t before = p.steps();
    choose(p.ws().createPatternMenu(), "Resize to 1 bar (cuts notes after it)");
    EXPECT_EQ(p.steps() - before, 1u);
    EXPECT_EQ(p.pattern().lengthTicks, 3840);

    MidiExportRange range;
    const MidiBytes bytes = writeStandardMidiFile(p.ws().currentSong(), range);
    // The view borrows the exported bytes, which must stay alive while they are read. Checking
    // through the reader tests what a MIDI file really carries, not the song in memory.
    const MidiFileImport back =
        readStandardMidiBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    bool released = false;
    // Searches all imported tracks, so the check does not depend on which one the controllers end
    // up in.
    for (const Track& track : back.tracks)
        for (const ControllerEvent& event : track.controllers)
            released = released || (event.controller == 64 && event.value == 0 && event.tick == 3840);
    EXPECT_TRUE(released);
}

TEST(PatternCommandsWindow, TheMenuNamesItsLinksTransposesAndRepeatsToTheSongEnd)
{
    // The pattern is 4 bars of 3840 ticks in a song of 16 bars, and its note is at pitch 120, less
    // than an octave below the highest MIDI pitch.
    Piano p({pianoNote(0, 480, 120)}, 15360, 16);
    // Two more clips of the same pattern far along the lane make three placements.
    p.ws().edit([](Song& song) {
        Track& lead = song.tracks.back();
        lead.midiClips.push_back(MidiClip{"far", "p", 46080, 3840, 0, false, 0});
        lead.midiClips.push_back(MidiClip{"farther", "p", 53760, 3840, 0, false, 0});
        expandPatterns(song);
    });
    p.selectClip();
    const auto items = itemsOf(p.ws().createPatternMenu());
    ASSERT_NE(find(items, "Make Unique (linked to 3 clips)"), nullptr);
    EXPECT_TRUE(find(items, "Make Unique (linked to 3 clips)")->isEnabled);
    EXPECT_NE(find(items, "New empty clip at playhead (a clip is there)"), nullptr);

    choose(p.ws().createPatternMenu(), "Transpose up octave");
    // An octave up would be 132, so the pitch stops at 127.
    EXPECT_EQ(p.pattern().notes[0].pitch, 127);

    // Undo back to one placement, then repeat: copies at every 4 bars in one step.
    p.ws().applyHistory(false);
    p.ws().applyHistory(false);
    p.selectClip();
    ASSERT_EQ(p.ws().currentSong().tracks.back().midiClips.size(), 1u);
    const std::size_t before = p.steps();
    choose(p.ws().createPatternMenu(), "Repeat pattern to song end");
    EXPECT_EQ(p.steps() - before, 1u);
    std::vector<std::int64_t> starts;
    for (const MidiClip& clip : p.ws().currentSong().tracks.back().midiClips)
        starts.push_back(clip.startTick);
    // The song ends at 16 * 3840 = 61440. Copies of 15360 ticks fit at 15360, 30720 and 46080, and
    // the last ends exactly at the song end.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 15360, 30720, 46080}));
    EXPECT_TRUE(p.open.status().startsWith("Repeated the pattern 3 times up to the song end."));

    // Now the lane is full.
    EXPECT_EQ(p.ws().repeatPatternToSongEnd(), 0);
    EXPECT_EQ(p.open.status(),
              "No copies were added: the lane is full up to the song end. Add bars to the song first.");
    try {
        // 10000 is the first length above the limit and must be refused by an exception.
        // ADD_FAILURE is reached only if nothing was thrown.
        p.ws().setPatternNameAndLength("p", "", 10000);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Enter a length from 1 to 9999 bars.");
    }
}

TEST(PatternCommandsWindow, TheLengthDialogRenamesAndShrinksThePatternWithItsClip)
{
    Piano p({pianoNote(0, 480, 60), pianoNote(7000, 680, 62)}, 15360, 16);
    p.ws().showPatternLengthDialog();
    // The window holder yields null once the window is gone, which is how the wait below sees that
    // the dialog has finished.
    auto* window = p.ws().patternLengthWindow.getComponent();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getTextEditorContents("bars"), "4");
    EXPECT_EQ(window->getTextEditorContents("name"), "Lead 1");
    // The spaces around the name must be trimmed, as the pattern is expected to be called "Verse".
    window->getTextEditor("name")->setText("  Verse ");
    window->getTextEditor("bars")->setText("2");
    const std::size_t before = p.steps();
    // Ends the dialog as its confirming button would. The result is handled later on the message
    // loop, so it has to be pumped before the song is checked.
    window->exitModalState(1);
    ASSERT_TRUE(tests::pumpUntil([&] { return p.ws().patternLengthWindow == nullptr; }));
    EXPECT_EQ(p.steps() - before, 1u);
    EXPECT_EQ(p.pattern().name, "Verse");
    EXPECT_EQ(p.pattern().lengthTicks, 7680);
    // The clip was as long as the pattern, so it follows from 15360 down to 7680 within the same
    // undo step.
    EXPECT_EQ(p.ws().currentSong().findMidiClip({"lead", "clip"})->lengthTicks, 7680);
    EXPECT_TRUE(p.open.status().startsWith("Verse is now ")) << p.open.status();
    EXPECT_TRUE(p.open.status().endsWith(" Its clip shrank to match.")) << p.open.status();

    // The same name and length again commit nothing.
    EXPECT_FALSE(p.ws().setPatternNameAndLength("p", "Verse", 2));
    EXPECT_EQ(p.steps() - before, 1u);
}

TEST(ClipMenuWindow, ItemsRunTheirCommandOnlyWhileTheSelectionIsThatOfTheClick)
{
    Piano p({pianoNote(0, 480, 60)}, 3840, 16);
    std::vector<int> ran;
    // Stands in for the application's menu commands and records each id instead of acting on it.
    p.ws().mainMenuCommands = [&](int id) { ran.push_back(id); };
    // Supplies a small Clip menu whose items carry only ids. choose() needs an action, so
    // createClipContextMenu() must have wrapped them, including the one in the submenu, in actions
    // that pass the id on.
    p.ws().mainMenuBuilder = [](int) {
        juce::PopupMenu menu;
        menu.addItem(8080, "Bounce / combine selected clips...");
        juce::PopupMenu exportMenu;
        exportMenu.addItem(1051, "Export selected clips as audio...");
        menu.addSubMenu("Export audio", exportMenu);
        menu.addSeparator();
        menu.addItem(8009, "Copy selected clips");
        menu.addItem(8003, "Delete selected clips");
        return menu;
    };
    p.ws().setTimelineClipSelection({{"lead", "clip"}}, {"lead", "clip"});

    // On a clip: the Clip menu alone, every command item (the export submenu's too) guarded.
    const juce::PopupMenu onClip = p.ws().createClipContextMenu(std::nullopt);
    choose(onClip, "Copy selected clips");
    choose(onClip, "Export selected clips as audio...");
    EXPECT_EQ(ran, (std::vector<int>{8009, 1051}));

    ran.clear();
    const juce::PopupMenu open = p.ws().createClipContextMenu(std::nullopt);
    // Clears the selection while the menu counts as open, so its entries no longer match the clip
    // it was made for.
    p.ws().setTimelineClipSelection({}, {});
    for (const auto& item : itemsOf(open, true))
        if (item.action)
            item.action();
    EXPECT_TRUE(ran.empty());

    // Empty lane space: the block that adds a clip, its lengths checked against the next clip.
    p.ws().edit([](Song& song) {
        // The next clip starts at 15360. A click at 5000 falls in bar 2, which starts at 3840, so
        // 2 bars end at 11520 and fit, while 4 bars would end at 19200 and overlap.
        song.tracks.back().midiClips.push_back(MidiClip{"next", "p", 7680 + 3840 * 2, 3840, 0, false, 0});
        expandPatterns(song);
    });
    const auto lane = itemsOf(p.ws().createClipContextMenu(EmptyLaneClick{"lead", 5000}), true);
    ASSERT_FALSE(lane.empty());
    EXPECT_EQ(lane[0].text, "New clip at bar 2");
    EXPECT_TRUE(find(lane, "Add empty MIDI clip here")->isEnabled);
    EXPECT_TRUE(find(lane, "2 bars")->isEnabled);
    EXPECT_FALSE(find(lane, "4 bars (overlaps the next clip)")->isEnabled);
    EXPECT_FALSE(find(lane, "16 bars (overlaps the next clip)")->isEnabled);
    const std::size_t before = p.ws().undoCount();
    choose(p.ws().createClipContextMenu(EmptyLaneClick{"lead", 5000}), "1 bar");
    EXPECT_EQ(p.ws().undoCount() - before, 1u);
    // The first clip, the one at 15360 and the newly added one.
    EXPECT_EQ(p.ws().currentSong().tracks.back().midiClips.size(), 3u);

    p.ws().edit([](Song& song) { song.tracks.back().locked = true; });
    // Tick 20000 is in bar 6, past the clip that ends at 19200, so the space is free and only the
    // lock can disable these entries.
    const auto locked = itemsOf(p.ws().createClipContextMenu(EmptyLaneClick{"lead", 20000}), true);
    ASSERT_NE(find(locked, "Add empty MIDI clip here (track is locked)"), nullptr);
    EXPECT_FALSE(find(locked, "Add empty MIDI clip here (track is locked)")->isEnabled);
    EXPECT_FALSE(find(locked, "1 bar")->isEnabled);
}

TEST(PianoToolbar, TheFourLayoutsPlaceTheirControls)
{
    // The layout is computed from a rectangle alone, so no workspace or window is needed.
    const auto wide = layoutPianoToolbarRects({0, 0, 1200, 400});
    EXPECT_FALSE(wide.compact);
    EXPECT_TRUE(wide.wide);
    const int widths[] = {60, 54, 58, 62, 74, 56};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(wide.tools[i].getWidth(), widths[i]);
    EXPECT_EQ(wide.tools[0].getX(), 4);
    EXPECT_EQ(wide.snapToScale.getY(), wide.tools[0].getY()); // in row 1
    EXPECT_GT(wide.instrument.getWidth(), 0);

    const auto small = layoutPianoToolbarRects({0, 0, 700, 180});
    EXPECT_TRUE(small.compact);
    EXPECT_FALSE(small.wide);
    EXPECT_GT(small.snapToScale.getY(), small.tools[0].getBottom()); // a second row
    // In the small layout hidden controls get empty rectangles, which the panel test below sees as
    // buttons that are not visible.
    for (const auto& hidden : {small.instrument, small.addEffect, small.effects})
        EXPECT_TRUE(hidden.isEmpty());
    EXPECT_EQ(small.ruler.getHeight(), 14);
    EXPECT_EQ(small.velocity.getHeight(), 20);
    EXPECT_GE(small.velocityLane.getHeight(), 18);
    EXPECT_LE(small.velocityLane.getHeight(), 32);

    // Width alone removes these controls: the area is as high as the wide one but only 300 pixels
    // across.
    const auto narrow = layoutPianoToolbarRects({0, 0, 300, 400});
    for (const auto& gone : {narrow.toolsMenu, narrow.duplicate, narrow.snap, narrow.drawLength})
        EXPECT_EQ(gone.getWidth(), 0);

    // A choice of 0 means that no preset fits and the label has to be composed. 1440 of 3840 ticks
    // is 3/8 of a whole note, while 100 is given in plain ticks. For presets the text is not
    // compared.
    struct Case {
        std::int64_t length;
        int choice;
        const char* text;
    } lengths[] = {
        {1440, 0, "Length 3/8"}, {100, 0, "Length 100 ticks"}, {240, 5, "Length 1/16"}, {3840, 1, "Length 1/1"}};
    for (const Case& c : lengths) {
        EXPECT_EQ(drawLengthChoice(c.length), c.choice) << c.length;
        if (c.choice == 0)
            EXPECT_EQ(drawLengthText(c.length), c.text);
    }
}

TEST(PianoToolbar, ThePanelLaysOutItsControlsAndFollowsTheTouchedNote)
{
    Piano p({pianoNote(0, 1440, 60)});
    auto& c = p.ws().toolbar();
    p.ws().pianoRollSurface->setSize(1200, 400);
    // Called after every change of size, so the bounds are up to date when they are checked.
    p.ws().layoutPianoToolbar();
    // The same widths as in the layout test; the sixth of them, 56, belongs to the separate paint
    // button.
    const int widths[] = {60, 54, 58, 62, 74};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(c.pianoToolButtons[i].getWidth(), widths[i]);
    EXPECT_EQ(c.paintToolButton.getWidth(), 56);
    EXPECT_TRUE(c.instrumentButton.isVisible());
    p.ws().pianoRollSurface->setSize(700, 180);
    p.ws().layoutPianoToolbar();
    EXPECT_FALSE(c.instrumentButton.isVisible());
    EXPECT_FALSE(c.addEffectButton.isVisible());
    EXPECT_FALSE(c.effectsButton.isVisible());
    EXPECT_EQ(p.ws().pianoRuler().getHeight(), 14);

    struct Zoom {
        int value;
        const char* tooltip;
    } zooms[] = {{0, "Piano time zoom: 1 bar on screen. The pattern's length does not depend on it."},
                 {5, "Piano time zoom: 32 bars on screen. The pattern's length does not depend on it."}};
    for (const Zoom& z : zooms) {
        // The synchronous notification makes the slider's listener run before its tooltip is read
        // on the next line.
        c.pianoTimeZoomSlider.setValue(z.value, juce::sendNotificationSync);
        EXPECT_EQ(c.pianoTimeZoomSlider.getTooltip(), z.tooltip);
    }

    // A new row height keeps the pitch at the top edge.
    p.ws().pianoRollSurface->setSize(1200, 400);
    p.ws().layoutPianoToolbar();
    auto& viewport = p.ws().pianoRollViewportComponent();
    const int row = p.roll().rowHeight();
    // Pitch 127 is the top row, so pitch 72 lies 55 rows down. With rows twice as high the scroll
    // offset must double to keep that pitch at the top edge.
    viewport.setViewPosition(0, (127 - 72) * row);
    c.noteHeightSlider.setValue(row * 2, juce::sendNotificationSync);
    ASSERT_EQ(p.roll().rowHeight(), row * 2);
    EXPECT_EQ(viewport.getViewPositionY(), (127 - 72) * row * 2);

    // A length of 1440 has no preset and shows as 3/8. The velocity of 200 must be limited to 127
    // when it is taken over for new notes.
    p.roll().matchDrawSettingsToNote(pianoNote(0, 1440, 60, 200));
    EXPECT_EQ(c.noteLengthChooser.getText(), "Length 3/8");
    EXPECT_EQ(p.ws().tools().newNoteVelocity, 127);
}

// A leading plus sign or space is accepted, but a trailing space or a number above 32 is refused.
// An amount of 0 is valid and does nothing, without a message. A selection changed while the
// dialog is open cancels the command.
TEST(PianoTools, RandomVelocityChecksItsAmountAndWhatItWasOpenedOn)
{
    struct Case {
        const char* amount;
        bool changeSelection;
        juce::String status;
        std::size_t steps; // at most
    } cases[] = {
        {"+8", false, "Varied 2 velocities by up to 8. Undo restores them.", 1},
        {" 8", false, "Varied 2 velocities by up to 8. Undo restores them.", 1},
        {"8 ", false, "Enter a whole number from 0 to 32.", 0},
        {"33", false, "Enter a whole number from 0 to 32.", 0},
        {"0", false, "", 0},
        {"8", true, "The project, selected notes or Piano window changed. Open Random Velocity again.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // The unlocked notes sit at the two ends of the velocity range, so a draw that points
        // outwards tests the limits: 1 must not drop below 1, nor 127 rise above it.
        Piano p({pianoNote(0, 480, 60, 1), pianoNote(960, 480, 62, 127), pianoNote(1920, 480, 64, 64, true)});
        p.selectNotes({0, 1, 2});
        // Clears any earlier message, so an empty status at the end proves that the command wrote
        // none.
        p.ws().showStatus("");
        p.ws().showRandomVelocity();
        auto* window = p.ws().randomVelocityWindow.getComponent();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->getDescription().startsWith("Vary the velocity of the 2 notes selected by up to"));
        window->getTextEditor("amount")->setText(c.amount);
        if (c.changeSelection)
            p.selectNotes({0});
        const std::size_t before = p.steps();
        window->exitModalState(1);
        tests::pumpUntil([&] { return p.ws().randomVelocityWindow == nullptr; });
        EXPECT_EQ(p.open.status(), c.status);
        // A draw may by chance leave both velocities as they were, which adds no step.
        EXPECT_LE(p.steps() - before, c.steps);
        for (const Note& n : p.pattern().notes) {
            EXPECT_GE(n.velocity, 1);
            EXPECT_LE(n.velocity, 127);
        }
        EXPECT_EQ(p.pattern().notes[2].velocity, 64); // locked
        // One undo must bring both velocities back, but it may run only if the draw really added a
        // step; otherwise it would take back the setup.
        if (p.steps() - before == 1) {
            p.ws().applyHistory(false);
            EXPECT_EQ(p.pattern().notes[0].velocity, 1);
            EXPECT_EQ(p.pattern().notes[1].velocity, 127);
        }
    }

    // Only locked notes selected: no dialog.
    Piano p({pianoNote(0, 480, 60, 90, true)});
    p.selectNotes({0});
    p.ws().showRandomVelocity();
    EXPECT_EQ(p.ws().randomVelocityWindow.getComponent(), nullptr);
}

TEST(PianoTools, KeyDetectionSetsTheSongKeyAndTheScaleLockShowsIt)
{
    std::vector<Note> scale;
    std::int64_t at = 0;
    // The seven notes of C major, all equally long. A natural minor, the blank song's key, has the
    // same notes, so the detection has to choose between the two.
    for (const int pitch : {60, 62, 64, 65, 67, 69, 71}) {
        scale.push_back(pianoNote(at, 480, pitch));
        at += 480;
    }
    Piano p(scale);
    const std::size_t before = p.steps();
    choose(p.ws().createPianoToolsMenu(), "Detect key from notes");
    EXPECT_EQ(p.steps() - before, 1u);
    EXPECT_EQ(p.ws().currentSong().settings.keyPitchClass, 0);
    EXPECT_TRUE(p.open.status().startsWith("Song key set to C "));
    EXPECT_FALSE(p.open.status().contains("best guess"));
    // The song is already in the detected key, so the second run only reports it and the undo
    // count stays as it was.
    choose(p.ws().createPianoToolsMenu(), "Detect key from notes");
    EXPECT_TRUE(p.open.status().startsWith("The notes are in C "));
    EXPECT_EQ(p.steps() - before, 1u);

    auto& highlight = p.ws().toolbar().keyHighlightToggle;
    // Switched off without notifying listeners, so that the highlight can only come back through
    // the menu command.
    highlight.setToggleState(false, juce::dontSendNotification);
    choose(p.ws().createPianoToolsMenu(), "Draw new notes in scale");
    EXPECT_TRUE(p.ws().tools().scaleLock);
    EXPECT_TRUE(highlight.getToggleState());
    // Choosing the entry again releases the lock but leaves the highlight on, so the two are not
    // simply tied together.
    choose(p.ws().createPianoToolsMenu(), "Draw new notes in scale");
    EXPECT_FALSE(p.ws().tools().scaleLock);
    EXPECT_TRUE(highlight.getToggleState());
    EXPECT_EQ(p.open.status(), "New notes can go on any pitch again.");
}

} // namespace
} // namespace velmora::desktop
