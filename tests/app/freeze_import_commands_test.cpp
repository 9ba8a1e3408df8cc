// Freeze and unfreeze, "Open project...", file import with its review dialog and
// "Add VST3 folder..." in a real window: keys and drops through the peer, dialogs
// answered by their keys, choosers answered by the synthetic choice. The import's
// files are made by sox and mido.

#include <cmath>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/delivery/import_review.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "midi_files/standard_midi_file_reader.h"
#include "storage/media/audio_asset.h"
#include "tests/delivery/sink_test_support.h"
#include "tests/delivery_services/bounce_fixtures.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/midi_files/mido_python.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using sink_tests::quoted;
using sink_tests::runCommand;

// Ticks in a 4/4 bar, so a beat is 960 ticks.
constexpr std::int64_t bar = 3840;
// JUCE's command modifier is Ctrl on Windows and Linux and Command on macOS.
const juce::ModifierKeys ctrl(juce::ModifierKeys::commandModifier);

// Bars at 120 BPM (two seconds each) with one instrument track "Lead" that plays
// through all of them, so that the render lasts long enough to be watched.
Song leadSong(int bars = 8)
{
    Song song = bounce_test::songWithBars(bars);
    song.title = "Freeze";
    // One note held from tick 0 to the end of the song: 8 bars give 8 * 3840 = 30,720 ticks, or
    // sixteen seconds.
    bounce_test::addMidiTrack(song, "lead", {bounce_test::makeNote(0, bars * bar, 60)}).name = "Lead";
    return song;
}

// A shown workspace with a given song, plus the steps a user would take: shortcuts, answers to
// dialogs, drops and waiting for jobs. Tests read the song through song() and start commands
// through ws().
struct CommandWorkspace : tests::DesktopWorkspace {
    tests::ScratchFolder scratch;

    explicit CommandWorkspace(Song song = leadSong())
    {
        workspace->mainMenuCommands = [this](int id) { performMainMenuCommand(*workspace, id); };
        // Reports keys as not held, so the state of the real keyboard cannot change how a command
        // behaves.
        workspace->isKeyDown = [](int) { return false; };
        // The song enters by opening it and not by an edit, so the undo count starts at zero;
        // several tests compare with that.
        workspace->session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        show();
    }
    // Closes the workspace in the destructor's body, which runs before the scratch folder and the
    // base class are destroyed.
    ~CommandWorkspace() { close(); }

    const Song& song() { return ws().session().document(); }
    // Focus is taken first, so that the key is handled from the workspace as it is for a user.
    void shortcut(int key, juce::ModifierKeys mods)
    {
        ws().grabKeyboardFocus();
        tests::pressKey(ws(), juce::KeyPress(key, mods, 0));
    }
    void answer(int keyCode)
    {
        auto* alert = tests::modalAlert();
        // A failed ASSERT returns from this helper alone, so a test that must stop when the dialog
        // is missing checks dialogOpen first.
        ASSERT_NE(alert, nullptr);
        tests::pressKey(*alert, juce::KeyPress(keyCode));
    }
    void selectTrack(int index)
    {
        // Starts from an empty selection, so a clip selected earlier is dropped along with the old
        // track.
        desktop::WorkspaceSelection selection;
        selection.selectedTrackIndex = index;
        ws().select(selection);
    }
    // Waits for the running job, then pumps 30 ms more so that work posted at its end gets done.
    // False means the time ran out. It also returns true when no job has started yet, so a test
    // that needs to see the job waits for a sign of it first.
    bool jobEnded()
    {
        const bool ended = tests::pumpUntil([&] { return !ws().isJobRunning(); }, 2 * tests::eventDeadline);
        tests::pumpFor(30);
        return ended;
    }
    // False means that no alert with this title came up in time. A test that goes on to use
    // modalAlert() asserts on it, since the pointer may be null.
    bool dialogOpen(const juce::String& title)
    {
        return tests::pumpUntil(
            [&] { return tests::modalAlert() != nullptr && tests::modalAlert()->getName() == title; },
            2 * tests::eventDeadline);
    }
    // Drops the files on the timeline through the window's peer.
    void dropOnTimeline(const juce::StringArray& files)
    {
        // A JUCE viewport keeps its content in an inner holder, so the viewport is the view's
        // grandparent. The drop point is 4 pixels from its left edge and halfway down, converted
        // to the workspace's coordinates.
        auto& viewport = *ws().timelineView().getParentComponent()->getParentComponent();
        const auto at = ws().getLocalPoint(&viewport, juce::Point<int>(4, viewport.getHeight() / 2));
        juce::ComponentPeer::DragInfo info{files, {}, at};
        ws().getPeer()->handleDragMove(info);
        ws().getPeer()->handleDragDrop(info);
    }
};

// ---- Freeze and unfreeze ----

TEST(FreezeCommands, FreezeShowsProgressCommitsOneStepAndUnfreezeRestoresTheInstrument)
{
    CommandWorkspace w;
    w.selectTrack(0);
    w.ws().setActivePanel(1); // the Piano roll in front gives way to the Audio panel
    const auto undoBefore = w.ws().session().undoCount();
    w.ws().performMainMenuCommand(4014);
    // Seeing a progress sentence proves that the render runs in the background while the window
    // goes on handling messages.
    ASSERT_TRUE(tests::pumpUntil([&] { return w.status().startsWith("Freezing instrument  "); })) << w.status();
    EXPECT_TRUE(w.status().endsWith("%  - Escape cancels")) << w.status();
    ASSERT_TRUE(w.jobEnded());
    EXPECT_EQ(w.status(), "Instrument frozen. Mixer and effects stay editable; Unfreeze restores MIDI.");
    // Adding the audio track, locking the instrument and recording the pair must be a single undo
    // step.
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore + 1);
    EXPECT_EQ(w.ws().session().undoLabel(), "Add track");

    const Song& song = w.song();
    ASSERT_EQ(song.frozenTracks.size(), 1u);
    // The selection moves to the rendered track, and the checks below read the new clip through
    // it.
    const Track* selected = w.ws().selectedTrack();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->id, song.frozenTracks[0].audioTrackId);
    EXPECT_EQ(selected->name, "Lead (frozen)");
    ASSERT_EQ(selected->audioClips.size(), 1u);
    EXPECT_EQ(w.ws().selection().primaryClipId, selected->audioClips[0].id);
    EXPECT_EQ(w.ws().editorMode, 4);
    const auto& asset = selected->audioClips[0].asset;
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name, "Frozen instrument");
    EXPECT_EQ(asset->sampleRate, 48000);
    EXPECT_EQ(asset->channels, 2);
    // The audio may lie on disk or in memory; either way it must be kept as float samples.
    EXPECT_TRUE(asset->isDiskBacked() ? asset->source->isFloat() : !asset->pcmFloat.empty());
    // Sixteen seconds of music and at most the ten-second tail.
    const auto frames = audioAssetFrameCount(*asset);
    // Eight bars of two seconds at 48,000 frames a second make 768,000 frames. Ten seconds of tail
    // raise that to 1,248,000, with one frame of slack.
    EXPECT_GE(frames, 16u * 48'000u);
    EXPECT_LE(frames, 26u * 48'000u + 1u);
    // The instrument sounds while its note is held and has gone quiet by the end of the tail.
    std::vector<float> samples(frames * 2);
    readAudioAssetFrames(*asset, 0, frames, samples.data());
    // Takes a start and a length in frames and doubles them, because the samples are interleaved
    // stereo.
    const auto rms = [&](std::uint64_t first, std::uint64_t count) {
        double sum = 0.0;
        for (std::uint64_t i = first * 2; i < (first + count) * 2; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return std::sqrt(sum / static_cast<double>(count * 2));
    };
    // Measures seconds 1 to 15 of the sixteen, leaving out the note's start and end.
    const double held = rms(48'000, 14 * 48'000);
    EXPECT_GT(held, 0.01);
    // The last 4,800 frames are a tenth of a second. They must be below a hundredth of the held
    // level, which is 40 dB down.
    EXPECT_LT(rms(frames - 4'800, 4'800), held * 0.01);

    // The rendered audio track selected: unfreeze gives the instrument back.
    w.ws().performMainMenuCommand(4015);
    EXPECT_EQ(w.status(), "Original MIDI restored with the mixer and effects edits made while frozen.");
    EXPECT_TRUE(w.song().frozenTracks.empty());
    // The rendered track is gone again and the instrument, locked while frozen, can be edited.
    ASSERT_EQ(w.song().tracks.size(), 1u);
    EXPECT_FALSE(w.song().tracks[0].locked);
    ASSERT_NE(w.ws().selectedTrack(), nullptr);
    EXPECT_EQ(w.ws().selectedTrack()->id, "lead");
    EXPECT_EQ(w.ws().editorMode, 1);
    // Unfreezing is a step of its own on top of the freeze.
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore + 2);
}

TEST(FreezeCommands, EscapeCancelsTheRenderAndALockedTrackIsRefused)
{
    CommandWorkspace w(leadSong(128)); // long enough that Escape arrives mid-render
    w.selectTrack(0);
    w.ws().setActivePanel(1); // the Piano roll in front gives way to the Audio panel
    const auto undoBefore = w.ws().session().undoCount();
    w.ws().performMainMenuCommand(4014);
    ASSERT_TRUE(tests::pumpUntil([&] { return w.status().startsWith("Freezing instrument  "); }));
    // Sent as soon as progress has been seen, so the cancel meets a render that is under way.
    // Neither the undo count nor the list of frozen tracks may change.
    w.shortcut(juce::KeyPress::escapeKey, {});
    ASSERT_TRUE(w.jobEnded());
    EXPECT_EQ(w.status(), "Render cancelled. Existing files and the active project are unchanged.");
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore);
    EXPECT_TRUE(w.song().frozenTracks.empty());

    w.ws().edit([](Song& song) { song.tracks[0].locked = true; });
    // Locking the track is itself an edit, so the count is read again before the refused freeze.
    const auto afterLock = w.ws().session().undoCount();
    w.ws().performMainMenuCommand(4014);
    // The refusal comes before a job is started, so it can be checked straight away without
    // waiting.
    EXPECT_FALSE(w.ws().isJobRunning());
    EXPECT_EQ(w.status(), "Unlock this instrument before freezing it.");
    EXPECT_EQ(w.ws().session().undoCount(), afterLock);

    // A track of no frozen pair cannot be unfrozen.
    w.ws().performMainMenuCommand(4015);
    EXPECT_EQ(w.status(), "Select a frozen instrument or its rendered audio track.");
}

TEST(FreezeCommands, AnOpenPlugInEditorThatCannotWriteRefusesBeforeAnythingStarts)
{
    CommandWorkspace w;
    w.selectTrack(0);
    // Plays the part of an open plug-in editor whose settings cannot be written back.
    w.ws().pluginEdits.commit = [] { return false; };
    struct Case {
        const char* name;
        std::function<void()> command;
        const char* status;
    };
    // The three commands share one rule: open plug-in settings are committed first, and a failure
    // there ends the command. Pad.wav is not created in this test, and unfreeze has no frozen
    // track, so the expected sentences also show that this check precedes the others.
    const Case cases[] = {
        {"freeze", [&] { w.ws().performMainMenuCommand(4014); },
         "Apply the open plug-in settings before freezing this instrument."},
        {"unfreeze", [&] { w.ws().performMainMenuCommand(4015); },
         "Apply the open plug-in settings before unfreezing this instrument."},
        {"import", [&] { w.ws().importFiles({juce::String((w.scratch / "Pad.wav").string())}, 0); },
         "Apply or close the plug-in editor before importing files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.command();
        EXPECT_FALSE(w.ws().isJobRunning());
        EXPECT_EQ(w.status(), c.status);
        EXPECT_EQ(w.ws().session().undoCount(), 0u);
    }
}

// ---- Open project ----

juce::StringArray buttonTexts(const juce::AlertWindow& box)
{
    // Collects the captions in child order and skips children that are not buttons, so the
    // comparison covers the order as well as the wording.
    juce::StringArray texts;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            texts.add(button->getButtonText());
    return texts;
}

TEST(OpenProjectDialog, CtrlOAsksForTheFormThenOpensTheChosenPackage)
{
    CommandWorkspace w;
    const juce::File package(juce::String((w.scratch / "Kept.vlmp").string()));
    // Left for the next chooser, which takes it as the user's choice instead of asking.
    w.ws().syntheticFileChoice = package;
    w.ws().save(true, {});
    // The save job may start a moment after the call; wait for what it writes.
    tests::pumpUntil([&] { return package.isDirectory(); }, 2 * tests::eventDeadline);
    ASSERT_TRUE(w.jobEnded());
    ASSERT_TRUE(package.isDirectory());
    w.openBlankSong(); // saved, so the open asks nothing
    // Makes sure the title "Freeze" has gone, so that finding it later can come from nothing but
    // the opened package.
    ASSERT_NE(w.song().title, "Freeze");

    // Escape: no chooser follows.
    w.shortcut('O', ctrl);
    ASSERT_TRUE(w.dialogOpen("Open Velmora project"));
    EXPECT_EQ(buttonTexts(*tests::modalAlert()),
              juce::StringArray({"Project folder (.vlmp)", "Project file (.vlm)", "Cancel"}));
    EXPECT_EQ(tests::alertMessage(*tests::modalAlert()),
              "Choose the project type. A portable .vlmp project is a folder containing its audio. A .vlm project is "
              "a single file.");
    // A choice is laid ready although Escape should open no chooser. If one opened it would use up
    // the choice, and the check below would notice. The same choice then serves the Return case.
    w.ws().syntheticFileChoice = package;
    w.answer(juce::KeyPress::escapeKey);
    tests::pumpFor(50);
    EXPECT_EQ(tests::modalAlert(), nullptr);
    EXPECT_FALSE(w.ws().isFileChooserOpen());
    EXPECT_TRUE(w.ws().syntheticFileChoice.has_value()); // no chooser took the answer

    // Return: the folder chooser, whose choice opens the package.
    w.shortcut('O', ctrl);
    ASSERT_TRUE(w.dialogOpen("Open Velmora project"));
    w.answer(juce::KeyPress::returnKey);
    // The title changes when the loaded song takes over, so it marks the end of the opening better
    // than an idle job state, which is also true before the job starts.
    ASSERT_TRUE(tests::pumpUntil([&] { return w.song().title == "Freeze"; }))
        << w.status() << " " << w.song().title << " " << w.ws().session().projectPath().value_or("none");
    ASSERT_TRUE(w.jobEnded());
    EXPECT_EQ(w.ws().session().projectPath().value_or(fs::path()), fs::path(package.getFullPathName().toStdString()));
}

// ---- File import ----

// Take.wav (two seconds, ACID tempo 128), Pad.wav (three seconds, no tempo metadata)
// and Beat.mid (two tracks at the file's default timing).
struct ImportFiles {
    fs::path take, pad, beat;
};

// Makes the three files with outside programs, so the import reads data that the project's own
// writers did not produce. It returns either the full set or empty paths.
ImportFiles makeImportFiles(const tests::ScratchFolder& scratch)
{
    ImportFiles files{scratch / "Take.wav", scratch / "Pad.wav", scratch / "Beat.mid"};
    const auto python = tests::pythonWithMido();
    if (python.empty())
        return {};
    const fs::path script = scratch / "make_files.py";
    // The script first appends an "acid" chunk with tempo 128 to the WAV. The RIFF size at byte 4
    // must then be rewritten as the file length less 8, or readers would not count the new chunk.
    // It then writes two MIDI tracks of one quarter note each, with no tempo or meter event, which
    // leaves a reader with the defaults of 120 BPM and 4/4.
    std::ofstream(script) << R"(import struct, sys, mido
take, beat = sys.argv[1], sys.argv[2]
data = open(take, 'rb').read()
acid = struct.pack('<IHHfIHHf', 0, 60, 0x8000, 0.0, 4, 4, 4, 128.0)
data += b'acid' + struct.pack('<I', len(acid)) + acid
data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
open(take, 'wb').write(data)
song = mido.MidiFile(type=1, ticks_per_beat=480)
for name, pitch in (('Kick', 36), ('Hat', 42)):
    track = mido.MidiTrack()
    track.append(mido.MetaMessage('track_name', name=name))
    track.append(mido.Message('note_on', note=pitch, velocity=100, time=0))
    track.append(mido.Message('note_off', note=pitch, velocity=0, time=480))
    song.tracks.append(track)
song.save(beat)
)";
    // The order matters: the script reads and extends Take.wav, so sox has to have written it. The
    // first command that fails stops the chain.
    const bool made =
        runCommand("sox -n -r 44100 -c 2 -b 16 " + quoted(files.take) + " synth 2 sine 440 gain -6").status == 0
        && runCommand("sox -n -r 48000 -c 1 -b 16 " + quoted(files.pad) + " synth 3 sine 220 gain -6").status == 0
        && runCommand(python + " " + quoted(script) + " " + quoted(files.take) + " " + quoted(files.beat)).status == 0;
    return made ? files : ImportFiles{};
}

juce::String reviewText(juce::AlertWindow& alert)
{
    auto* editor =
        dynamic_cast<juce::TextEditor*>(desktop::Workspace::findComponentById(alert, desktop::importReviewTextName));
    // The substitute text matches none of the expected beginnings, so a missing editor fails the
    // comparison and says why.
    return editor == nullptr ? juce::String("(no review text)") : editor->getText();
}

TEST(FileImport, DroppedFilesAreReviewedImportedAsOneStepAndUndoneTogether)
{
    CommandWorkspace w;
    const ImportFiles files = makeImportFiles(w.scratch);
    ASSERT_FALSE(files.take.empty()) << "sox or python3-mido is missing";
    const auto tracksBefore = w.song().tracks.size();
    const auto undoBefore = w.ws().session().undoCount();

    // Two audio files with the MIDI file between them, so that sorting by kind would show in the
    // review and in the track order.
    w.dropOnTimeline(
        {juce::String(files.take.string()), juce::String(files.beat.string()), juce::String(files.pad.string())});
    ASSERT_TRUE(w.dialogOpen(desktop::importReviewTitle)) << w.status();
    auto& alert = *tests::modalAlert();
    const juce::String text = reviewText(alert);
    // Each file's block in list order; the reader's own notes may follow a MIDI summary.
    const int takeAt = text.indexOf("Take.wav\n  128.00 BPM (ACID metadata)\n");
    const int beatAt =
        text.indexOf("Beat.mid\n  2 MIDI track(s); 120.00 BPM, 1 tempo event(s); 4/4, 1 meter event(s)\n");
    const int padAt = text.indexOf("Pad.wav\n  ");
    // indexOf gives -1 for text that is not there. Requiring 0 for the first block and rising
    // positions after it therefore checks presence and order at once.
    EXPECT_TRUE(takeAt == 0 && beatAt > takeAt && padAt > beatAt) << text;
    EXPECT_FALSE(text.contains("Imported tracks and notes are locked")) << text;
    auto* timing = alert.getComboBoxComponent(desktop::importTimingName);
    // The choice is offered because one of the files is MIDI, and keeping the project's own tempo
    // is preselected.
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->getText(), "Keep project tempo and meter");
    EXPECT_EQ(timing->getNumItems(), 2);
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore); // nothing before "Import"

    w.answer(juce::KeyPress::returnKey);
    ASSERT_TRUE(tests::pumpUntil([&] { return w.status().contains("file(s) imported"); }, 2 * tests::eventDeadline))
        << w.status();
    EXPECT_EQ(w.status(), "3 file(s) imported. Undo removes the entire import.");
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore + 1);
    EXPECT_EQ(w.ws().session().undoLabel(), "Add tracks");
    const Song& song = w.song();
    // One track for each audio file and one for each of the two MIDI tracks make four.
    ASSERT_EQ(song.tracks.size(), tracksBefore + 4); // Take, two MIDI tracks, Pad
    const Track& take = song.tracks[tracksBefore];
    EXPECT_EQ(take.name, "Take");
    ASSERT_EQ(take.audioClips.size(), 1u);
    EXPECT_EQ(take.audioClips[0].startTick, 0);
    EXPECT_EQ(song.tracks.back().name, "Pad");
    // The first imported track and clip are selected; the tempo finding waits for the audio editor.
    EXPECT_EQ(w.ws().selection().selectedTrackIndex, static_cast<int>(tracksBefore));
    EXPECT_EQ(w.ws().selection().primaryClipId, take.audioClips[0].id);
    EXPECT_DOUBLE_EQ(w.ws().audioClipSourceTempo(take.audioClips[0]), 128.0);

    // One undo has to take back the tracks of all three files.
    w.shortcut('Z', ctrl);
    tests::pumpFor(30);
    EXPECT_EQ(w.song().tracks.size(), tracksBefore);
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore);
}

TEST(FileImport, RefusalsCancelAndThePlayheadOnTheGrid)
{
    CommandWorkspace w;
    const ImportFiles files = makeImportFiles(w.scratch);
    ASSERT_FALSE(files.take.empty()) << "sox or python3-mido is missing";
    const fs::path broken = w.scratch / "Broken.mid";
    std::ofstream(broken, std::ios::binary) << "MThd\0\0\0\6\0\1";
    const fs::path upper = w.scratch / "X.MID";
    fs::copy_file(files.beat, upper);
    // The expected sentence is taken from the reader itself, so this test checks that it is passed
    // on and does not fix its wording.
    const std::string readerSentence = tests::refusalOf([&] { readStandardMidiFile(broken); });
    const auto path = [](const fs::path& p) { return juce::String(p.string()); };
    juce::StringArray many;
    // One more than the limit of 64. Repeating a single good file leaves the number as the sole
    // reason to refuse.
    for (int i = 0; i < 65; ++i)
        many.add(path(files.take));
    const auto tracksBefore = w.song().tracks.size();
    const auto undoBefore = w.ws().session().undoCount();

    struct Case {
        const char* name;
        juce::StringArray paths;
        std::int64_t tick;
        juce::String status;
    };
    const juce::String outside = "Choose up to 64 audio or MIDI files and a position inside the timeline.";
    // The timeline ends at tick 115,200,000, which is 30,000 bars of 3,840, and the end itself is
    // already outside. The damaged file stands third of five, so good files before and after it
    // must be left out too, and its name is put in front of the reader's sentence.
    const Case cases[] = {
        {"65 files", many, 0, outside},
        {"at the end of the timeline", {path(files.take)}, 115'200'000, outside},
        {"before the start", {path(files.take)}, -1, outside},
        {"a damaged third file of five",
         {path(files.take), path(files.beat), path(broken), path(files.pad), path(files.take)},
         0,
         "Broken.mid: " + juce::String(readerSentence)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three cases in a row expect the same sentence, so the status is reset to keep an old one
        // from passing.
        w.ws().showStatus("before");
        w.ws().importFiles(c.paths, c.tick);
        ASSERT_TRUE(w.jobEnded());
        EXPECT_EQ(tests::modalAlert(), nullptr);
        EXPECT_EQ(w.status(), c.status);
        EXPECT_EQ(w.song().tracks.size(), tracksBefore);
        EXPECT_EQ(w.ws().session().undoCount(), undoBefore);
    }

    // "Cancel" leaves no trace; an upper-case .MID reads as MIDI and offers its timing.
    const auto selectionBefore = w.ws().selection().primaryClipId;
    w.ws().importFiles({path(upper)}, 0);
    ASSERT_TRUE(w.dialogOpen(desktop::importReviewTitle));
    EXPECT_TRUE(reviewText(*tests::modalAlert()).startsWith("X.MID\n  2 MIDI track(s)"));
    EXPECT_NE(tests::modalAlert()->getComboBoxComponent(desktop::importTimingName), nullptr);
    w.answer(juce::KeyPress::escapeKey);
    tests::pumpFor(50);
    ASSERT_FALSE(w.ws().isJobRunning());
    EXPECT_EQ(tests::modalAlert(), nullptr);
    EXPECT_EQ(w.song().tracks.size(), tracksBefore);
    EXPECT_EQ(w.ws().session().undoCount(), undoBefore);
    EXPECT_EQ(w.ws().selection().primaryClipId, selectionBefore);

    // Audio only: no timing choice. The playhead lands on the grid, halves away from zero.
    struct GridCase {
        std::int64_t playhead;
        std::int64_t lands;
    };
    auto tools = w.ws().tools();
    // With a grid of 960 the halfway point between the first two lines is 1,440. Tick 1,439 falls
    // back to 960, and 1,440 goes up to 1,920.
    tools.snapTicks = 960;
    w.ws().setTools(tools);
    for (const GridCase& c : {GridCase{1'439, 960}, GridCase{1'440, 1'920}}) {
        SCOPED_TRACE(c.playhead);
        // The playhead is set in seconds, so the tick makes a round trip through the tempo. At 120
        // BPM tick 1,440 is 0.75 seconds, and it must come back as exactly the halfway point.
        w.ws().seekPlayheadSeconds(w.song().secondsAtTick(c.playhead));
        w.ws().importFileAtPlayhead(juce::File(path(files.pad)));
        ASSERT_TRUE(w.dialogOpen(desktop::importReviewTitle));
        EXPECT_EQ(tests::modalAlert()->getComboBoxComponent(desktop::importTimingName), nullptr);
        w.answer(juce::KeyPress::returnKey);
        ASSERT_TRUE(tests::pumpUntil([&] { return w.status().contains("file(s) imported"); }, 2 * tests::eventDeadline))
            << w.status();
        EXPECT_EQ(w.status(), "1 file(s) imported. Undo removes the entire import.");
        // The new track is added at the end, so back() is the one from this round even though the
        // first round's import stays in the song.
        ASSERT_FALSE(w.song().tracks.back().audioClips.empty());
        EXPECT_EQ(w.song().tracks.back().audioClips[0].startTick, c.lands);
    }
}

TEST(FileImport, TheMenuCommandsChooseOneFileAndReviewIt)
{
    CommandWorkspace w;
    const ImportFiles files = makeImportFiles(w.scratch);
    ASSERT_FALSE(files.take.empty()) << "sox or python3-mido is missing";
    // A menu command, the file its chooser returns, and how the review must begin.
    struct Case {
        int id;
        fs::path chosen;
        const char* firstLine;
        bool timing; // a MIDI file offers its tempo and meter
    };
    // Command 1060 appears twice because it takes either kind of file, and the kind decides
    // whether the timing choice is shown.
    const Case cases[] = {
        {1005, files.pad, "Pad.wav\n", false},
        {1006, files.beat, "Beat.mid\n", true},
        {1060, files.beat, "Beat.mid\n", true},
        {1060, files.take, "Take.wav\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Set again for each case, because a chooser uses up the choice it is given.
        w.ws().syntheticFileChoice = juce::File(juce::String(c.chosen.string()));
        w.ws().performMainMenuCommand(c.id);
        ASSERT_TRUE(w.dialogOpen(desktop::importReviewTitle)) << w.status();
        EXPECT_TRUE(reviewText(*tests::modalAlert()).startsWith(c.firstLine));
        EXPECT_EQ(tests::modalAlert()->getComboBoxComponent(desktop::importTimingName) != nullptr, c.timing);
        w.answer(juce::KeyPress::escapeKey);
        tests::pumpFor(30);
    }
    // Four reviews opened and cancelled must leave no undo step behind.
    EXPECT_EQ(w.ws().session().undoCount(), 0u);
}

TEST(FileImport, RefusalsAfterTheReviewAddNothing)
{
    // The lead track plus 63 more make 64, so importing even one audio file goes over the limit.
    Song full = leadSong();
    for (int i = 1; i < 64; ++i)
        bounce_test::addMidiTrack(full, "t" + std::to_string(i));
    struct Case {
        const char* name;
        Song song;
        bool editWhileOpen;
        const char* status;
    };
    const Case cases[] = {
        {"the project changed while the dialog was open", leadSong(), true,
         "The project changed while reviewing the import. Import again into the current project."},
        {"64 tracks already", full, false,
         "This import exceeds the 64-track limit. Import fewer files or remove unused tracks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The song is copied into a new workspace, so an edit in one case does not reach the next.
        CommandWorkspace w(c.song);
        const ImportFiles files = makeImportFiles(w.scratch);
        ASSERT_FALSE(files.take.empty()) << "sox or python3-mido is missing";
        w.ws().importFiles({juce::String(files.pad.string())}, 0);
        ASSERT_TRUE(w.dialogOpen(desktop::importReviewTitle)) << w.status();
        // Changes the document behind the open dialog. A new title is enough: the import must
        // notice the edit itself, not just a change to the tracks.
        if (c.editWhileOpen)
            w.ws().edit([](Song& song) { song.title = "Renamed"; });
        // Counted after the possible rename, so that its undo step is not held against the import.
        const auto tracks = w.song().tracks.size();
        const auto steps = w.ws().session().undoCount();
        // These refusals come after the user accepts the review, unlike those that keep the dialog
        // from opening.
        w.answer(juce::KeyPress::returnKey);
        ASSERT_TRUE(w.jobEnded());
        EXPECT_EQ(w.status(), c.status);
        EXPECT_EQ(w.song().tracks.size(), tracks);
        EXPECT_EQ(w.ws().session().undoCount(), steps);
    }
}

// ---- Plug-in scan folder ----

TEST(PluginScanFolder, AddsTheFolderAndScansOrShowsTheScanRefusal)
{
    CommandWorkspace w;
    auto& catalogue = w.ws().catalogue();
    const juce::File folder(juce::String((w.scratch / "Plug-ins").string()));
    folder.createDirectory();
    const auto before = catalogue.folders();
    // Read before the command. A quick scan could start and finish between two looks at the
    // scanning flag, but the changed revision still shows that it took place.
    const auto revision = catalogue.scanStatus().revision;

    w.ws().syntheticFileChoice = folder;
    w.ws().performMainMenuCommand(6003);
    ASSERT_TRUE(tests::pumpUntil([&] { return catalogue.folders().size() == before.size() + 1; }));
    // The new folder goes to the end of the list, after the ones already there.
    EXPECT_EQ(catalogue.folders().back(), folder.getFullPathName().toStdString());
    ASSERT_TRUE(tests::pumpUntil([&] { return catalogue.scanStatus().revision != revision; }));
    // The first scan has to be over before the folder list is set below, since a running scan
    // refuses such a change.
    ASSERT_TRUE(tests::pumpUntil([&] { return !catalogue.scanStatus().scanning; }, 2 * tests::eventDeadline));

    // A scan that starts while the chooser is open refuses the new folder list.
    catalogue.setFolders({VELMORA_TEST_PLUGIN_DIR});
    // Lets the refusal appear as a real alert, whose text is then read.
    w.ws().alertsInSelfCheck = true;
    w.ws().syntheticFileChoice = folder;
    w.ws().performMainMenuCommand(6003);
    // No messages are pumped between the menu command and this call, so the scan is running by the
    // time the chooser's answer is handled.
    ASSERT_TRUE(catalogue.startScan(PluginScanMode::changes));
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    EXPECT_EQ(tests::alertMessage(*tests::modalAlert()), "Cancel the active scan before changing folders.");
    EXPECT_EQ(catalogue.folders(), std::vector<std::string>{VELMORA_TEST_PLUGIN_DIR});
    tests::modalAlert()->exitModalState(0);
    // The scan is cancelled and its end awaited, so that it is not still at work when the
    // workspace is closed.
    catalogue.cancelScan();
    tests::pumpUntil([&] { return !catalogue.scanStatus().scanning; }, 2 * tests::eventDeadline);
}

} // namespace
} // namespace velmora
