// The export, bounce and MIDI-export commands in a real window: keys through the
// peer, the options dialog and questions answered as a user would, choosers answered
// by the synthetic choice, and the written files read back with sox, ffprobe and mido.

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/delivery/audio_delivery_options.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/render_threads.h"
#include "platform/threads/thread_start.h"
#include "tests/delivery/sink_test_support.h"
#include "tests/delivery_services/bounce_fixtures.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/midi_files/mido_python.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using sink_tests::quoted;
using sink_tests::runCommand;

// The length of one bar in the unit of note starts and lengths. The MIDI export test reads 960
// ticks per quarter note from the file header, and 4 x 960 = 3840.
constexpr std::int64_t bar = 3840;

// "My Song": four bars at 120 BPM (eight seconds) whose music reaches the end, on
// two MIDI tracks.
Song mySong()
{
    Song song = bounce_test::songWithBars(4);
    song.title = "My Song";
    bounce_test::addMidiTrack(song, "lead", {bounce_test::makeNote(0, 4 * bar, 60)}).name = "Lead";
    // Bass ends at 2 * 3840 = 7680 while Lead runs to 15360, so the stems test can show that a
    // track falling silent halfway still gets a file as long as the other.
    bounce_test::addMidiTrack(song, "bass", {bounce_test::makeNote(0, 2 * bar, 36)}).name = "Bass";
    return song;
}

std::string bytesOf(const fs::path& path)
{
    // Binary mode keeps every byte as written. A path that cannot be opened reads as an empty
    // string, so a comparison means something only once the file is known to exist.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string probe(const fs::path& file, const std::string& entries)
{
    // The output format drops section wrappers and keys, which leaves one bare value per line for
    // the tests to compare as plain text.
    return runCommand("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 " + quoted(file), true)
        .output;
}

// A shown workspace with "My Song" open and an empty folder for its exports. A test usually opens
// the dialog, sets the file choice, answers the box and then waits for the status line.
struct DeliveryWorkspace : tests::DesktopWorkspace {
    tests::ScratchFolder scratch;

    DeliveryWorkspace()
    {
        // The hook captures this object, so the fixture has to stay where it was built for as long
        // as the workspace can run commands.
        workspace->mainMenuCommands = [this](int id) { performMainMenuCommand(*workspace, id); };
        // Every question about a held key is answered with no, so the real keyboard of the machine
        // cannot influence a test.
        workspace->isKeyDown = [](int) { return false; };
        workspace->session().open(mySong(), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        show();
    }
    // The destructor body runs before the members are destroyed, so the workspace is closed while
    // the scratch folder object still exists.
    ~DeliveryWorkspace() { close(); }

    void shortcut(int key, juce::ModifierKeys mods)
    {
        // The status line is emptied first because finished() matches only its beginning: a "Saved
        // " left by an earlier export would end the wait for the next one at once.
        ws().showStatus({});
        ws().grabKeyboardFocus();
        tests::pressKey(ws(), juce::KeyPress(key, mods, 0));
    }
    // The options dialog inside the open "Export audio" or "Bounce / combine audio" box.
    desktop::AudioDeliveryOptions* options()
    {
        // The options component is the content of a viewport that is a direct child of the alert.
        // The result is null when no alert is open or it holds no such component, so tests also
        // use this call to check that the dialog came up.
        auto* alert = tests::modalAlert();
        if (alert == nullptr)
            return nullptr;
        for (auto* child : alert->getChildren())
            if (auto* viewport = dynamic_cast<juce::Viewport*>(child))
                return dynamic_cast<desktop::AudioDeliveryOptions*>(viewport->getViewedComponent());
        return nullptr;
    }
    juce::TextButton* confirmButton()
    {
        // The first text button among the alert's children counts as the confirming one. An alert
        // must already be open, since it is used here without a check.
        for (auto* child : tests::modalAlert()->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
                return button;
        return nullptr;
    }
    void answer(int keyCode)
    {
        auto* alert = tests::modalAlert();
        // A failed ASSERT leaves only this helper and not the calling test, which goes on to its
        // next line.
        ASSERT_NE(alert, nullptr);
        tests::pressKey(*alert, juce::KeyPress(keyCode));
    }
    // Call this before the answer that confirms the dialog, because the choice has to be in place
    // when the command asks for a path.
    void choose(const fs::path& path) { ws().syntheticFileChoice = juce::File(path.string()); }
    // Waits until the command's job ended and the status line says how.
    bool finished(const juce::String& lead)
    {
        // Both conditions are needed: the job must be over, and the message must be the expected
        // one. An export that fails runs into the deadline and returns false, which is why callers
        // print the status. Rendering gets twice the usual deadline.
        return tests::pumpUntil([&] { return !ws().isJobRunning() && status().startsWith(lead); },
                                2 * tests::eventDeadline);
    }
};

// In JUCE the command modifier is Ctrl on Linux and Windows and Cmd on macOS.
const juce::ModifierKeys ctrl(juce::ModifierKeys::commandModifier);
const juce::ModifierKeys ctrlShift(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

TEST(DeliveryCommands, MixExportsAsWavThenMp3AndAsksBeforeReplacingTheMp3)
{
    DeliveryWorkspace w;
    const fs::path wav = w.scratch / "Song.wav";
    const fs::path mp3 = w.scratch / "Song.mp3";

    w.shortcut('E', ctrl);
    ASSERT_NE(w.options(), nullptr);
    EXPECT_EQ(tests::modalAlert()->getName(), "Export audio");
    EXPECT_EQ(w.confirmButton()->getButtonText(), "Choose where to save...");
    EXPECT_TRUE(w.confirmButton()->isEnabled());
    EXPECT_TRUE(w.ws().isPromptOpen());
    // The alert's address is kept so that the second command can be shown to leave this same box
    // open, neither replacing it nor stacking another on top.
    auto* first = tests::modalAlert();
    w.ws().performMainMenuCommand(1011); // a second export while the dialog is open does nothing
    EXPECT_EQ(tests::modalAlert(), first);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    w.choose(wav);
    w.answer(juce::KeyPress::returnKey);
    ASSERT_TRUE(w.finished("Saved ")) << w.status();
    EXPECT_EQ(w.status(), "Saved 24-bit WAV (0:10.0) as Song.wav. " + juce::String(wav.string()));
    EXPECT_FALSE(w.ws().isPromptOpen());
    std::string read;
    // Each call prints one value and a newline: sample rate, channels, bits per sample and samples
    // per channel. 480000 samples at 48000 per second make the 10.0 seconds named in the status,
    // two more than the eight seconds of music.
    for (const char* flag : {"-r", "-c", "-b", "-s"})
        read += runCommand(std::string("soxi ") + flag + " " + quoted(wav), true).output;
    EXPECT_EQ(read, "48000\n2\n24\n480000\n");

    // MP3 chosen in the dialog while the chooser offers Song.wav: Song.mp3 is written.
    const auto mp3Export = [&] {
        w.shortcut('E', ctrl);
        auto* options = w.options();
        ASSERT_NE(options, nullptr);
        // The synchronous notification runs the box's change handling before this call returns, so
        // the dialog already stands on MP3 when Return is pressed.
        options->formatBox.setSelectedId(4, juce::sendNotificationSync);
        w.choose(wav);
        w.answer(juce::KeyPress::returnKey);
    };
    mp3Export();
    ASSERT_TRUE(w.finished("Saved ")) << w.status();
    EXPECT_EQ(w.status(), "Saved 320 kbps MP3 (0:10.0) as Song.mp3. " + juce::String(mp3.string()));
    // ffprobe prints the stream section before the format section, whatever the order of the
    // request: codec mp3, bit rate 320000, then the container name mp3.
    EXPECT_EQ(probe(mp3, "format=format_name:stream=codec_name,bit_rate"), "mp3\n320000\nmp3\n");

    // Both files are read before the third export, so that the refused replacement can be compared
    // with what was there.
    const std::string wavBytes = bytesOf(wav);
    const std::string mp3Bytes = bytesOf(mp3);
    mp3Export();
    // The chooser was given Song.wav, so it cannot have asked about Song.mp3. The name arises only
    // from the selected format, and the command has to put this question itself.
    ASSERT_TRUE(tests::pumpUntil([] {
        auto* alert = tests::modalAlert();
        return alert != nullptr && alert->getName() == "Replace audio export?";
    }));
    EXPECT_EQ(tests::alertMessage(*tests::modalAlert()),
              "The selected format will save as Song.mp3. This file already exists. Replace it?");
    w.answer(juce::KeyPress::escapeKey);
    // A declined replacement gives no event to wait for. The fixed pause gives a job that starts
    // by mistake time to show itself before the checks.
    tests::pumpFor(200);
    EXPECT_FALSE(w.ws().isJobRunning());
    EXPECT_FALSE(w.ws().isPromptOpen());
    EXPECT_EQ(bytesOf(wav), wavBytes);
    EXPECT_EQ(bytesOf(mp3), mp3Bytes);
    // Exactly the WAV and the MP3 remain, so neither export left a temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(w.scratch.path), fs::directory_iterator()), 2);
}

// A system that refuses threads, from the export's own job thread (no start allowed) to
// each thread its writing starts: every refusal of a thread the export needs ends it
// with the one sentence that names the cause, in the box and on the status line alike,
// writes nothing, and leaves the workspace free. (Track workers it may do without.)
TEST(DeliveryCommands, AnExportWhoseThreadTheSystemRefusesSaysWhyAndWritesNothing)
{
    DeliveryWorkspace w;
    // As the desktop program renders: with track workers beside the job's own thread.
    setOfflineRenderThreads(4);
    // The thread count is set outside the workspace and would carry over into later tests. The
    // destructor puts it back even when an ASSERT returns early.
    struct OneRenderThreadAgain {
        ~OneRenderThreadAgain() { setOfflineRenderThreads(1); }
    } restore;
    const fs::path wav = w.scratch / "Song.wav";
    const std::string refusal =
        "Velmora could not start a worker thread: the system allows no more threads for this user.";
    // Each round allows one thread start more than the last. With 0 the job's own thread is
    // refused, with 1 the job may start and the next thread is refused, and so on until an export
    // is saved. The bound of 200 keeps a permanent refusal from looping forever.
    for (int allowed = 0;; ++allowed) {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowed));
        ASSERT_LT(allowed, 200) << "the export never ran";
        w.shortcut('E', ctrl);
        ASSERT_NE(w.options(), nullptr);
        w.choose(wav);
        // The test workspace reports a failure on standard error as well as in its status line.
        std::ostringstream reported;
        // The stream buffer is local to this round, so standard error must get its old buffer back
        // before anything can leave the loop body. That is why no ASSERT stands between the swap
        // and the restoration.
        auto* const before = std::cerr.rdbuf(reported.rdbuf());
        // The limit is set after the dialog is open and just before it is confirmed, so the
        // allowance is spent on the export and not on opening the dialog.
        limitThreadStarts(allowed);
        w.answer(juce::KeyPress::returnKey);
        // Any reported failure ends the wait, not just the expected one, so a wrong message shows
        // up in the comparison below instead of as a timeout.
        const bool ended = tests::pumpUntil(
            [&] { return !w.ws().isJobRunning() && (w.status().startsWith("Saved ") || !reported.str().empty()); },
            2 * tests::eventDeadline);
        limitThreadStarts(-1);
        tests::pumpFor(100);
        std::cerr.rdbuf(before);
        ASSERT_TRUE(ended) << w.status();
        if (w.status().startsWith("Saved ")) {
            // With no start allowed not even the job's thread can exist, so a save in the first
            // round would mean that the limit had no effect.
            EXPECT_GT(allowed, 0);
            break;
        }
        // The whole captured text is compared, so the sentence must appear exactly once and with
        // nothing around it.
        EXPECT_EQ(reported.str(), refusal + "\n") << w.status();
        EXPECT_EQ(w.status(), juce::String(refusal));
        EXPECT_FALSE(w.ws().isJobRunning());
        EXPECT_FALSE(w.ws().isPromptOpen());
        // The empty folder also matters to the next round, which chooses the same Song.wav again
        // and must not meet an existing file.
        EXPECT_EQ(std::distance(fs::directory_iterator(w.scratch.path), fs::directory_iterator()), 0);
    }
    EXPECT_TRUE(fs::exists(wav));
}

// Under a per-user thread limit the export renders on the track workers the system
// allows, or on its job's own thread alone, and writes the same file, byte for byte, as
// without a limit.
TEST(DeliveryCommands, AnExportUnderAThreadLimitWritesTheSameFileAsWithout)
{
    DeliveryWorkspace w;
    Song song = mySong();
    // The extra notes overlap in time but stay inside the song: for t = 5 the note starts at 5 *
    // 3840 / 2 = 9600 and ends at 13440, before the end of the four bars at 15360.
    for (int t = 0; t < 6; ++t) // enough channels for seven workers
        bounce_test::addMidiTrack(song, "extra-" + std::to_string(t),
                                  {bounce_test::makeNote(t * bar / 2, bar, 48 + 5 * t)});
    w.ws().session().open(song, std::nullopt, true, nullptr, nullptr);
    w.ws().refresh();
    setOfflineRenderThreads(8); // as the desktop program renders
    // Declared after the workspace, this is destroyed before it, so the thread limit is already
    // lifted when the workspace closes.
    struct OneRenderThreadAgain {
        ~OneRenderThreadAgain()
        {
            limitThreadStarts(-1);
            setOfflineRenderThreads(1);
        }
    } restore;
    const auto exportTo = [&](const fs::path& file, int allowed) {
        w.shortcut('E', ctrl);
        // ASSERT macros need a function returning void, so this lambda reports a dialog that did
        // not open through its result.
        if (w.options() == nullptr)
            return false;
        w.choose(file);
        limitThreadStarts(allowed);
        w.answer(juce::KeyPress::returnKey);
        // Ends saved, or refused with the sentence on the status line.
        const bool ended = tests::pumpUntil(
            [&] {
                return !w.ws().isJobRunning() && (w.status().startsWith("Saved ") || w.status().contains("thread"));
            },
            2 * tests::eventDeadline);
        limitThreadStarts(-1);
        return ended && w.status().startsWith("Saved ");
    };
    const fs::path unlimited = w.scratch / "Unlimited.wav";
    ASSERT_TRUE(exportTo(unlimited, -1)) << w.status();
    const std::string expected = bytesOf(unlimited);
    // Two unreadable files would both come back empty and compare as equal, so the reference must
    // be shown to have content first.
    ASSERT_GT(expected.size(), 44u);
    // One start covers no more than the job's own thread, which leaves the rendering without track
    // workers. Three starts leave room for at most two of the seven.
    for (const int allowed : {1, 3}) {
        SCOPED_TRACE("thread starts allowed: " + std::to_string(allowed));
        const fs::path limited = w.scratch / ("Limited " + std::to_string(allowed) + ".wav");
        std::ostringstream reported; // the test workspace also reports a failure on standard error
        auto* const before = std::cerr.rdbuf(reported.rdbuf());
        const bool saved = exportTo(limited, allowed);
        std::cerr.rdbuf(before);
        ASSERT_TRUE(saved) << w.status();
        // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the short message and
        // not the bytes of two audio files.
        EXPECT_TRUE(bytesOf(limited) == expected) << "the file differs from the one written without a limit";
    }
}

TEST(DeliveryCommands, StemsGoToANewFolderNamedAfterTheSongWithOneEqualFilePerTrack)
{
    DeliveryWorkspace w;
    w.ws().alertsInSelfCheck = true; // the report box as the program shows it
    w.shortcut('E', ctrlShift);
    ASSERT_NE(w.options(), nullptr);
    EXPECT_EQ(w.confirmButton()->getButtonText(), "Choose folder for stems...");
    // The choice is the parent folder. The export creates its own folder inside it, named from the
    // song's title: "My Song" gives "My Song Stems".
    w.choose(w.scratch.path);
    w.answer(juce::KeyPress::returnKey);
    ASSERT_TRUE(w.finished("Saved ")) << w.status();
    const fs::path folder = w.scratch / "My Song Stems";
    EXPECT_EQ(w.status(),
              "Saved 2 24-bit WAV stems, each 0:10.0 long, in the folder My Song Stems. "
                  + juce::String(folder.string()));
    ASSERT_TRUE(tests::pumpUntil([] {
        auto* alert = tests::modalAlert();
        return alert != nullptr && alert->getName() == "Export finished";
    }));
    // The box shows the same sentence as the status line but without the folder's path at the end.
    EXPECT_EQ(tests::alertMessage(*tests::modalAlert()),
              "Saved 2 24-bit WAV stems, each 0:10.0 long, in the folder My Song Stems.");
    EXPECT_EQ(w.confirmButton()->getButtonText(), "Show in folder");
    w.answer(juce::KeyPress::escapeKey); // "OK"
    std::vector<fs::path> stems;
    // Only .wav files are collected, so the count below is that of the stems whatever else the
    // folder holds.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".wav")
            stems.push_back(entry.path());
    ASSERT_EQ(stems.size(), 2u);
    // Directory order is unspecified, so each stem is measured against whichever came first. Once
    // all agree, checking that one for ten seconds covers every stem.
    for (const auto& stem : stems)
        EXPECT_EQ(probe(stem, "format=duration"), probe(stems.front(), "format=duration")) << stem;
    EXPECT_EQ(probe(stems.front(), "format=duration"), "10.000000\n");
}

TEST(DeliveryCommands, BounceAddsOneTrackAsOneUndoStepAndPlaysAsChosen)
{
    struct Case {
        int afterBounce;
        const char* status;
        bool newMuted;
        bool originalMuted;
    };
    const Case cases[] = {
        {1, "Bounce added muted. Originals keep playing; unmute the new audio to audition.", true, false},
        {2, "Bounce added. Originals and new audio are playing together. Undo removes the bounce.", false, false},
        {3, "Bounce added. Original tracks retained and muted as requested; Undo restores them.", false, true},
    };
    // Each case gets its own workspace, so the song starts again with two unmuted tracks and the
    // bounce is always the third, at index 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.afterBounce);
        DeliveryWorkspace w;
        // The command bounces the selected track, so the selection comes first. No file choice is
        // set because the result goes into the project.
        w.ws().selectTrack(0);
        w.ws().performMainMenuCommand(4013); // Track > "Bounce selected track to audio..."
        ASSERT_NE(w.options(), nullptr);
        EXPECT_EQ(tests::modalAlert()->getName(), "Bounce / combine audio");
        EXPECT_EQ(w.confirmButton()->getButtonText(), "Bounce to project");
        w.options()->afterBounceBox.setSelectedId(c.afterBounce, juce::sendNotificationSync);
        w.answer(juce::KeyPress::returnKey);
        ASSERT_TRUE(w.finished("Bounce added")) << w.status();
        EXPECT_EQ(w.status(), c.status);
        const Song& song = w.ws().session().document();
        ASSERT_EQ(song.tracks.size(), 3u);
        EXPECT_EQ(song.tracks[2].kind, 1);
        EXPECT_EQ(song.tracks[2].audioClips.size(), 1u);
        EXPECT_EQ(song.tracks[2].muted, c.newMuted);
        EXPECT_EQ(song.tracks[0].muted, c.originalMuted);
        EXPECT_FALSE(song.tracks[1].muted) << "only the bounced track";
        EXPECT_EQ(w.ws().selection().selectedTrackIndex, 2);
        EXPECT_EQ(w.ws().selection().primaryClipId, song.tracks[2].audioClips.front().id);
        // One undo label stands for the whole bounce, including the muting of the original. In the
        // third case a single Ctrl+Z must therefore remove the new track and also unmute track 0.
        EXPECT_EQ(w.ws().session().undoLabel(), "Add track");
        w.shortcut('Z', ctrl);
        EXPECT_EQ(w.ws().session().document().tracks.size(), 2u);
        EXPECT_FALSE(w.ws().session().document().tracks[0].muted);
    }
}

TEST(DeliveryCommands, MidiExportWritesFileAndManifestAndAsksBeforeReplacingThem)
{
    const std::string python = tests::pythonWithMido();
    // A missing reader fails the test instead of skipping it, as the exported file could not be
    // checked without it.
    ASSERT_FALSE(python.empty()) << "python3 with mido is missing: install Debian's python3-mido (scripts/setup).";
    DeliveryWorkspace w;
    const fs::path mid = w.scratch / "Song.mid";
    const fs::path json = w.scratch / "Song.json";
    // The chosen name ends in .midi, yet the export writes Song.mid and puts Song.json beside it.
    // The checks below confirm that no file with the chosen ending appears.
    w.choose(w.scratch / "Song.midi");
    // The command is called directly here and not through shortcut(), so the old status has to be
    // cleared by hand.
    w.ws().showStatus({});
    w.ws().performMainMenuCommand(1009);
    ASSERT_TRUE(w.finished("Saved MIDI: ")) << w.status();
    EXPECT_EQ(w.status(), "Saved MIDI: " + juce::String(mid.string()));
    EXPECT_TRUE(fs::is_regular_file(json));
    EXPECT_FALSE(fs::exists(w.scratch / "Song.midi"));
    const auto header = runCommand(
        python + " " + quoted(fs::path(VELMORA_SOURCE_DIR) / "tests/midi_files/mido_reader.py") + " " + quoted(mid),
        true);
    // Only the first line of the reader's output counts. It reads as format 1, 960 ticks per
    // quarter note and three tracks.
    EXPECT_EQ(header.output.substr(0, header.output.find('\n')), "header 1 960 3")
        << "two MIDI tracks and the tempo track";

    const std::string midBytes = bytesOf(mid);
    const std::string jsonBytes = bytesOf(json);
    w.choose(w.scratch / "Song.midi");
    w.ws().showStatus({});
    w.ws().performMainMenuCommand(1009);
    ASSERT_TRUE(tests::pumpUntil([] {
        auto* alert = tests::modalAlert();
        return alert != nullptr && alert->getName() == "Replace MIDI export files?";
    }));
    EXPECT_EQ(tests::alertMessage(*tests::modalAlert()),
              "This export writes Song.mid and Song.json. The following files already exist:\n\nSong.mid\nSong.json"
              "\n\nReplace them? Cancel keeps the existing files unchanged.");
    w.answer(juce::KeyPress::escapeKey);
    // The cancellation is waited for by its message, since the status line may change only after
    // the key press has been handled.
    EXPECT_TRUE(tests::pumpUntil([&] {
        return w.status() == "MIDI export cancelled. Previous files were left unchanged.";
    })) << w.status();
    EXPECT_EQ(bytesOf(mid), midBytes);
    EXPECT_EQ(bytesOf(json), jsonBytes);
    tests::pumpFor(50);
    EXPECT_EQ(std::distance(fs::directory_iterator(w.scratch.path), fs::directory_iterator()), 2)
        << "the staging folder is gone";
}

TEST(DeliveryCommands, MissingPrerequisitesAreRefusedBeforeAnyDialogOpens)
{
    struct Case {
        int command;
        const char* refusal;
    };
    const Case cases[] = {
        {1050, "Select arrangement clips or set a loop range before exporting a selection."},
        {1070, "Set a loop range before exporting it."},
        {1055, "Select a MIDI pattern before exporting its loop."},
    };
    // One workspace serves all three cases, since a refused command must change nothing. Its song
    // has no loop range and nothing has been selected, so each prerequisite is missing.
    DeliveryWorkspace w;
    for (const auto& c : cases) {
        // Without this a command that said nothing would leave the previous refusal in the status
        // line.
        w.ws().showStatus({});
        w.ws().performMainMenuCommand(c.command);
        EXPECT_EQ(w.status(), c.refusal) << c.command;
        EXPECT_EQ(tests::modalAlert(), nullptr) << c.command;
        EXPECT_FALSE(w.ws().isPromptOpen()) << c.command;
    }
    // With only a loop range, the selection export opens.
    Song looped = mySong();
    looped.loopRange = TimelineLoopRange{0, bar};
    w.ws().session().open(looped, std::nullopt, true, nullptr, nullptr);
    w.ws().refresh();
    w.ws().performMainMenuCommand(1050);
    ASSERT_NE(w.options(), nullptr);
    // The dialog comes up with range choice 2 already selected, without the test touching the box.
    EXPECT_EQ(w.options()->rangeBox.getSelectedId(), 2);
}

TEST(DeliveryCommands, ACancelledRenderLeavesTheExistingFileAlone)
{
    DeliveryWorkspace w;
    Song longSong = mySong();
    // At two seconds a bar, 200 bars make 400 seconds of audio.
    longSong.arrangementBars = 200; // long enough to be cancelled while it renders
    // The added note fills the last bar, from 199 * bar to 200 * bar, so the music itself reaches
    // the end of the longer song.
    longSong.tracks[0].notes.push_back(bounce_test::makeNote(199 * bar, bar, 62));
    w.ws().session().open(longSong, std::nullopt, true, nullptr, nullptr);
    w.ws().refresh();
    const fs::path wav = w.scratch / "Song.wav";
    sink_tests::writeText(wav, "previous");
    w.shortcut('E', ctrl);
    ASSERT_NE(w.options(), nullptr);
    w.choose(wav); // the chosen file itself: the save chooser has warned already
    w.answer(juce::KeyPress::returnKey);
    // The cancel request is sent only once the job is running, so it meets a render in progress
    // and not one still to start.
    ASSERT_TRUE(tests::pumpUntil([&] { return w.ws().isJobRunning(); }));
    w.ws().requestCancel();
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.ws().isJobRunning(); }, 2 * tests::eventDeadline));
    tests::pumpFor(50);
    EXPECT_EQ(w.status(), "Render cancelled. Existing files and the active project are unchanged.");
    // The old text must survive whole, which shows that the render did not write into the chosen
    // file before it was complete.
    EXPECT_EQ(bytesOf(wav), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(w.scratch.path), fs::directory_iterator()), 1)
        << "no staging is left behind";
}

TEST(DeliveryCommands, ConfirmingAfterAnotherProjectOpenedDoesNothing)
{
    DeliveryWorkspace w;
    w.shortcut('E', ctrl);
    ASSERT_NE(w.options(), nullptr);
    // The session is given another project while the dialog made for the first one is still open.
    // The song is equal in content, so its notes and tracks cannot tell the two apart.
    w.ws().session().open(mySong(), std::nullopt, true, nullptr, nullptr);
    w.choose(w.scratch / "Song.wav");
    w.answer(juce::KeyPress::returnKey);
    // Nothing is expected to happen, so there is no event to wait for. The pause gives an export
    // that starts by mistake time to become visible.
    tests::pumpFor(300);
    EXPECT_FALSE(w.ws().isJobRunning());
    EXPECT_FALSE(w.ws().isPromptOpen());
    EXPECT_TRUE(w.ws().syntheticFileChoice.has_value()) << "no chooser was asked";
    EXPECT_TRUE(fs::is_empty(w.scratch.path));
}

} // namespace
} // namespace velmora
