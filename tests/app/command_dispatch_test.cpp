/*
 * Sends menu command ids to a workspace and checks what they leave behind: the song, the
 * selection, the status line and the number of undo steps. Many tests use OpenWorkspace::run,
 * which sends the id and pumps the message loop until no job is running. Tests that hold a job, or
 * must see the state straight after the command, call performMainMenuCommand themselves. Undo
 * steps are counted after the preparation and again after the command, so a command that should
 * change nothing is also shown to add no step.
 */
#include "app/command_dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/browser/factory_sound_preview_song.h"
#include "desktop/workflow/audition_guards.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/takes/windows/recording_window.h"
#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "model/timing/meter_map.h"
#include "model/song.h"
#include "instruments/sampler/starter_kits.h"
#include "patterns/parts.h"
#include "patterns/scales.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"

namespace velmora {
namespace {

using desktop::Workspace;

// An isolated workspace on the desktop whose own buttons and keys reach the dispatch.
struct OpenWorkspace : tests::DesktopWorkspace {
    // The callback keeps this object's address, so an OpenWorkspace must not be copied or moved
    // while its workspace can still call it.
    OpenWorkspace()
    {
        workspace->mainMenuCommands = [this](int id) { performMainMenuCommand(*workspace, id); };
        openBlankSong();
        show();
    }
    const Song& song() { return workspace->currentSong(); }
    void run(int id)
    {
        workspace->performMainMenuCommand(id);
        // Edits may finish in a job, so the song is read only after this wait. On a timeout the
        // assertion leaves run() alone: the failure is recorded and the calling test goes on.
        ASSERT_TRUE(tests::pumpUntil([this] { return !workspace->isJobRunning(); }));
    }
};

// Writes the tempo both as the base tempo and as the single point at tick 0, so the song starts
// from the same value with or without a tempo map. It is an edit itself, so undo steps have to be
// counted after it.
void setTempo(Workspace& ws, std::uint32_t mode, double bpm)
{
    ws.edit([mode, bpm](Song& song) {
        song.tempoMode = mode;
        song.settings.baseTempo = bpm;
        TempoPoint point;
        point.tick = 0;
        point.bpm = bpm;
        song.tempos = {point};
    });
}

TEST(CommandDispatch, TempoCommandsRoundClampAndRefuse)
{
    struct Case {
        const char* name;
        std::uint32_t mode;
        double bpm;
        int id;
        double expected;
        const char* status; // after the command (a committed edit names itself); empty: not checked
        int newUndoSteps;
    };
    // A nudge rounds first, then steps, then clamps to 4 to 1000: 999.6 becomes 1000, then 1001,
    // then 1000; 4.4 becomes 4, then 3, then 4; 120.5 becomes 121, then 120. Doubling and halving
    // refuse instead of clamping: 600 would give 1200 and 6 would give 3, so the tempo stays and
    // no undo step is added.
    const Case cases[] = {
        {"+1 at 999.6 rounds to 1000 and stays there", 0, 999.6, 5673, 1000.0, "Change tempo", 1},
        {"-1 at 4.4 rounds to 4 and stays there", 0, 4.4, 5674, 4.0, "Change tempo", 1},
        {"+1 at 1000 applies 1000: nothing changes", 0, 1000.0, 5673, 1000.0, "", 0},
        {"-1 at 120.5 rounds away from zero first", 0, 120.5, 5674, 120.0, "Change tempo", 1},
        {"+1 on a tempo map sets the point at the playhead", 1, 99.0, 5673, 100.0, "Change tempo", 1},
        {"double", 0, 120.0, 5671, 240.0, "Change tempo", 1},
        {"double a tempo map", 1, 90.0, 5671, 180.0, "Change tempo", 1},
        {"halve at 6 BPM without a tempo map fails", 0, 6.0, 5672, 6.0, "Tempo must be 4 to 1000 BPM.", 0},
        {"double at 600 BPM without a tempo map fails", 0, 600.0, 5671, 600.0, "Tempo must be 4 to 1000 BPM.", 0},
        {"a common tempo", 0, 120.0, 5701, 70.0, "Change tempo", 1},
        {"the last common tempo", 1, 120.0, 5718, 174.0, "Change tempo", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        setTempo(open.ws(), c.mode, c.bpm);
        const auto steps = open.ws().session().undoCount();
        open.run(c.id);
        EXPECT_DOUBLE_EQ(open.song().tempoAtTick(0), c.expected);
        EXPECT_EQ(open.ws().session().undoCount(), steps + static_cast<std::size_t>(c.newUndoSteps));
        if (*c.status != 0)
            EXPECT_EQ(open.status(), juce::String(c.status));
    }
    // Starts outside the range are brought back into it: 2 - 1 = 1 is raised to 4, and 1200 + 1 =
    // 1201 is lowered to 1000.
    EXPECT_DOUBLE_EQ(nudgedTempo(2.0, false), 4.0);
    EXPECT_DOUBLE_EQ(nudgedTempo(1200.0, true), 1000.0);
}

TEST(CommandDispatch, MeterPresetsChangeOnlyAnotherMeter)
{
    OpenWorkspace open;
    const auto steps = open.ws().session().undoCount();
    // Sent without run(), whose wait would hide a job: choosing the meter already in force must
    // not even start one.
    open.ws().performMainMenuCommand(5651); // already 4/4
    EXPECT_FALSE(open.ws().isJobRunning());
    EXPECT_EQ(open.ws().session().undoCount(), steps);

    open.run(5655); // 6/8
    const MeterPoint& meter = open.song().meterMap().pointAt(0);
    EXPECT_EQ(meter.numerator, 6);
    EXPECT_EQ(meter.denominator, 8);
    EXPECT_EQ(open.ws().session().undoCount(), steps + 1);
    EXPECT_EQ(desktop::meterPresets()[7].numerator, 12);
}

TEST(CommandDispatch, TrackCommandsSelectTheTrackTheyLeave)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    for (int i = 0; i < 2; ++i) {
        const auto before = open.song().tracks.size();
        open.run(4001);
        ASSERT_EQ(open.song().tracks.size(), before + 1);
        const Track& added = open.song().tracks.back();
        // The number in the name is the new track count. The blank song has one track, so the
        // first one added is "Instrument 2" at index 1.
        EXPECT_EQ(added.name, "Instrument " + std::to_string(before + 1));
        EXPECT_EQ(added.kind, 0);
        ASSERT_TRUE(added.instrument.has_value());
        EXPECT_EQ(ws.selection().selectedTrackIndex, static_cast<int>(before));
    }

    // Delete the last of three: the new last track is selected.
    ASSERT_EQ(open.song().tracks.size(), 3u);
    // Index 2 is the last of the three tracks. Deleting it leaves indices 0 and 1, so the
    // selection has to move to 1 to stay on a track.
    auto selection = ws.selection();
    selection.selectedTrackIndex = 2;
    ws.select(selection);
    open.run(4004);
    EXPECT_EQ(open.song().tracks.size(), 2u);
    EXPECT_EQ(ws.selection().selectedTrackIndex, 1);

    // Mute and solo switch the selected track's channel, one undo step each.
    for (const int id : {4011, 4012, 4011}) {
        // Sent twice, 4011 brings mute back to off, while the single 4012 leaves solo on. Each
        // switch still counts as its own undo step, including the one that restores the old state.
        const auto steps = ws.session().undoCount();
        open.run(id);
        EXPECT_EQ(ws.session().undoCount(), steps + 1) << id;
    }
    EXPECT_FALSE(open.song().tracks[1].muted);
    EXPECT_TRUE(open.song().tracks[1].soloed);

    open.run(4002);
    EXPECT_EQ(open.song().tracks.back().kind, 1);
    EXPECT_EQ(open.song().tracks.back().name, "Audio");
    // Two tracks were left after the deletion, so the added audio track is the third, at index 2.
    EXPECT_EQ(ws.selection().selectedTrackIndex, 2);

    // Without a selected track the track commands end silently.
    selection = ws.selection();
    // An index of -1 means that no track is selected.
    selection.selectedTrackIndex = -1;
    ws.select(selection);
    const auto steps = ws.session().undoCount();
    for (const int id : {4004, 4006, 4011, 2003}) {
        open.run(id);
        EXPECT_EQ(ws.session().undoCount(), steps) << id;
    }
}

TEST(CommandDispatch, TemplatesOpenANewUnsavedDocument)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    const auto& templates = projectTemplates();
    const std::uint64_t identity = ws.session().identity();
    // Template ids are 10000 plus the position in the table, so with n templates the last valid id
    // is 10000 + n - 1 and this one is the first beyond it.
    open.run(10000 + static_cast<int>(templates.size())); // past the table: nothing
    EXPECT_EQ(ws.session().identity(), identity);

    for (std::size_t i = 0; i < templates.size(); ++i) {
        SCOPED_TRACE(templates[i].id);
        open.run(10000 + static_cast<int>(i));
        // Compared with the identity of the blank song from before the loop, not with that of the
        // previous template.
        EXPECT_NE(ws.session().identity(), identity);
        EXPECT_EQ(ws.session().undoCount(), 0u);
        EXPECT_FALSE(ws.session().projectPath().has_value());
        // The trap template opens with its second track selected, provided it has one; the other
        // templates open on their first.
        const bool trap = templates[i].id == "trap" && ws.currentSong().tracks.size() > 1;
        EXPECT_EQ(ws.selection().selectedTrackIndex, trap ? 1 : 0);
    }
}

TEST(CommandDispatch, ClipEditsAcrossTracksAreRefusedWithTheReason)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    ws.edit([](Song& song) { addPart(song, 5, "Lead"); });
    ASSERT_EQ(open.song().tracks.size(), 2u);
    ASSERT_FALSE(open.song().tracks[1].midiClips.empty());
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    selection.primaryClipId = open.song().tracks[0].midiClips.front().id;
    // A timeline reference names its track by id, while the workspace selection holds the track's
    // index, so the same clip is described in both ways here.
    const TimelineClipRef first{open.song().tracks[0].id, selection.primaryClipId};
    ws.setTimelineClipSelection({first, {open.song().tracks[1].id, open.song().tracks[1].midiClips.front().id}}, first);
    ASSERT_TRUE(ws.selectionSpansTracks());
    const auto steps = ws.session().undoCount();
    // Sent without run(), so that the next line can tell a refusal made at once from a job that
    // was started and ended.
    ws.performMainMenuCommand(8002);
    EXPECT_FALSE(ws.isJobRunning());
    EXPECT_EQ(open.status(),
              juce::String("This edit works on clips within one track. Use Bounce / combine selected "
                           "clips for a selection across tracks."));
    EXPECT_EQ(ws.session().undoCount(), steps);

    // Within one track the split runs as the worker edit at the playhead.
    selection.selectedClipIds = {selection.primaryClipId};
    ws.select(selection);
    // The split cuts at the playhead, so the engine needs the song loaded before it can be placed.
    // Seeking takes seconds, hence the conversion from tick 3840, which must lie inside the clip
    // for the split to make two of it.
    ws.arrangementEngine().load(open.song(), false, 44100.0);
    ws.arrangementEngine().seek(open.song().secondsAtTick(3840));
    const auto clipsBefore = open.song().tracks[0].midiClips.size();
    open.run(8002);
    EXPECT_EQ(open.song().tracks[0].midiClips.size(), clipsBefore + 1);
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
}

TEST(CommandDispatch, WhileAJobRunsOnlyTheFirstStageActs)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    // The job stays running until the returned flag is set, so editing is refused during the whole
    // table.
    const auto released = open.holdJob();
    ASSERT_FALSE(ws.canEdit());
    const auto tracks = open.song().tracks.size();
    const auto steps = ws.session().undoCount();
    // Taken with the job already running, so that a status text from its start is not mistaken for
    // the effect of a command.
    const juce::String status = open.status();

    struct Case {
        int id;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {4001, [&] { return open.song().tracks.size() != tracks || open.status() != status; }},
        {2004, [&] { return ws.session().undoCount() != steps; }},
        {5401 + 2, [&] { return ws.positionDisplay == 3; }},
        {7004,
         [&] {
             auto* alert = tests::modalAlert();
             return alert != nullptr && alert->getName() == "Velmora"
                 && tests::alertMessage(*alert).contains("Build 76");
         }},
        {7001,
         [&] {
             auto* alert = tests::modalAlert();
             return alert != nullptr && alert->getName() == "Velmora documentation"
                 && tests::alertMessage(*alert).startsWith("Open docs/Windows_User_Guide.html in the extracted");
         }},
        {5017, [&] { return ws.isCancelRequested(); }},
        {5501, [&] { return ws.recordingSetupWindow() != nullptr && ws.recordingSetupWindow()->isVisible(); }},
        {5503, [&] { return open.status() != status; }}, // no take is held: nothing at all
    };
    // Matched to the cases by position: a row added, moved or removed above needs the same change
    // here. The loop counts the cases, so a shorter list would be read past its end.
    const bool expected[] = {false, false, true, true, true, true, false, false};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].id);
        ws.performMainMenuCommand(cases[i].id);
        // Gives a window or message that a command posts to the message loop time to appear before
        // the case is judged.
        tests::pumpFor(30);
        EXPECT_EQ(cases[i].acted(), expected[i]);
        // Two of the cases open a message box. Each box is closed before the next command, or
        // modalAlert could return the box of an earlier case.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState(0);
        tests::pumpFor(10);
    }
    ws.performMainMenuCommand(1013); // the start page: acts without editing, never throws
    ws.performMainMenuCommand(5002);
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
    // Checked again once the job has ended: the refused 4001 must have been dropped, not kept back
    // to run later.
    EXPECT_EQ(open.song().tracks.size(), tracks);
}

// "All notes off / cancel operation" silences what sounds outside the arrangement too: a
// factory sound the Browser previews and an editor's audition, both mixed into the
// device's output, end with the command, heard at the device.
TEST(CommandDispatch, AllNotesOffStopsTheBrowsersPreviewAndAnEditorsAudition)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    auto device = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out A"}, 48000.0);
    // Taken before the device type is moved into the engine, since the unique_ptr is empty
    // afterwards. Through this handle the test reaches the device once one has started; until then
    // it points to null.
    const auto started = device->startedDevice;
    ws.arrangementEngine().useSyntheticDeviceType(std::move(device));
    ws.audioDeviceInCheck = true;
    auto& browser = ws.browserPanel();

    // The loudest sample of the next 0.2 s the device plays.
    const auto peak = [&] {
        // 40 blocks of 256 samples are 10240 samples, about 0.21 s at 48000 Hz. Without a started
        // device the loop does not run and the result is 0.
        float loudest = 0.0f;
        std::vector<std::vector<float>> channels(2);
        for (int block = 0; block < 40 && *started != nullptr; ++block) {
            (*started)->run(channels, 256);
            for (const auto& channel : channels)
                for (const float sample : channel)
                    loudest = std::max(loudest, std::abs(sample));
        }
        return loudest;
    };
    // Plays blocks until `done`, as the audio thread would while the message thread waits.
    const auto playUntil = [&](const std::function<bool()>& done) {
        // The peak is not used here: the call is made because it plays blocks, without which the
        // engine behind the device would not advance.
        return tests::pumpUntil([&] {
            peak();
            return done();
        });
    };

    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<bool()> sounding;
    };
    const Case cases[] = {
        {"factory sound preview",
         [&] {
             browser.previewPreset("polysynth-4", true);
             browser.previewTick();
         },
         [&] { return browser.previewEngine != nullptr; }},
        {"editor audition",
         [&] { ws.auditionSong(desktop::makeFactorySoundPreviewSong(ws.currentSong(), "polysynth-4")); },
         [&] { return ws.auditionState().isAuditionPlaying(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        ASSERT_TRUE(playUntil(c.sounding)) << open.status();
        // Proves that there is something to silence; otherwise the silence expected after the
        // command would prove nothing.
        ASSERT_GT(peak(), 1e-3f) << "the sound reaches the device before the command";

        // The phrase would end by itself within seconds: the command's effect is read
        // at once, and the device plays only the block in flight after it.
        ws.performMainMenuCommand(5017);
        // Read before the message loop is pumped again, so a stop that was only posted for later
        // would fail here.
        EXPECT_FALSE(c.sounding());
        // Both sources are checked in both cases, whichever of them was sounding.
        EXPECT_EQ(browser.previewEngine, nullptr);
        EXPECT_TRUE(browser.previewKey.empty());
        EXPECT_FALSE(ws.auditionState().isAuditionPlaying());
        EXPECT_FALSE(ws.auditionState().isAuditionRequested());
        std::vector<std::vector<float>> inFlight(2);
        (*started)->run(inFlight, 256);
        // The block before this was played and dropped, because it may still carry sound. From
        // here on the samples must be exactly zero, so a fading tail would fail.
        EXPECT_EQ(peak(), 0.0f) << "the device is silent after the command";
        // The next case starts its sound only when the workspace accepts edits again.
        ASSERT_TRUE(tests::pumpUntil([&] { return ws.canEdit(); }));
    }
}

TEST(CommandDispatch, AFocusedTextFieldTakesTheClipboardAndUndoCommands)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    ws.edit([](Song& song) { song.title = "Edited"; });
    const auto steps = ws.session().undoCount();

    juce::TextEditor field;
    // The field has to sit in the shown window to get the keyboard focus, and it is the focus that
    // turns these commands from the project to the text.
    ws.addAndMakeVisible(field);
    field.setBounds(0, 0, 200, 24);
    field.grabKeyboardFocus();
    ASSERT_TRUE(field.hasKeyboardFocus(false));
    field.insertTextAtCaret("take one");

    ws.performMainMenuCommand(2009); // select all
    ws.performMainMenuCommand(2005); // cut
    EXPECT_EQ(field.getText(), juce::String());
    ws.performMainMenuCommand(2007); // paste
    EXPECT_EQ(field.getText(), juce::String("take one"));
    ws.performMainMenuCommand(2009);
    ws.performMainMenuCommand(2006); // copy
    // Moving the caret also clears the selection left by select all. The delete below therefore
    // takes only the first character, turning "take one" into "ake one", and not the whole text.
    field.setCaretPosition(0);
    ws.performMainMenuCommand(2008); // deletes the character after the caret
    EXPECT_EQ(field.getText(), juce::String("ake one"));
    ws.performMainMenuCommand(2001); // the field's undo, not the project's
    // How much one undo takes back is up to the editor's own grouping, so the test asks only that
    // the text changed and keeps it for the read-only step.
    const juce::String afterUndo = field.getText();
    EXPECT_NE(afterUndo, juce::String("ake one"));
    EXPECT_EQ(ws.session().undoCount(), steps);
    EXPECT_EQ(ws.currentSong().title, "Edited");

    // A read-only field leaves undo to the project.
    field.setReadOnly(true);
    ws.performMainMenuCommand(2001);
    // The step that goes is the title edit from the start of the test, while the field keeps its
    // text.
    EXPECT_EQ(ws.session().undoCount(), steps - 1);
    EXPECT_EQ(field.getText(), afterUndo);
    ws.removeChildComponent(&field);
}

TEST(CommandDispatch, RenameChangesOnlyTheTrackOfTheDialogsProject)
{
    struct Case {
        const char* name;
        const char* typed;
        bool newProjectMeanwhile;
        const char* expected; // the first track's name afterwards
        int result; // the button
    };
    const Case cases[] = {
        {"a name, trimmed", "  Beats \t", false, "Beats", 1},
        {"only spaces change nothing", "   ", false, "Drum kit", 1},
        {"cancel changes nothing", "Beats", false, "Drum kit", 0},
        {"a new project meanwhile drops the rename", "Beats", true, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        Workspace& ws = open.ws();
        ws.select({0, {}, {}});
        ws.performMainMenuCommand(4003);
        ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
        auto* dialog = tests::modalAlert();
        EXPECT_EQ(dialog->getName(), juce::String("Rename track"));
        ASSERT_NE(dialog->getTextEditor("name"), nullptr);
        EXPECT_EQ(dialog->getTextEditorContents("name"), juce::String("Drum kit"));
        dialog->getTextEditor("name")->setText(c.typed);
        std::string before;
        if (c.newProjectMeanwhile) {
            // Opens the first template while the dialog is still waiting, so its answer comes back
            // to another project. The first track's name there is read afterwards, as the value
            // that must survive.
            open.run(10000);
            before = open.song().tracks.front().name;
        }
        // Counted after the project may have been replaced, because a new document starts again at
        // zero undo steps.
        const auto steps = ws.session().undoCount();
        // The result stands for the button pressed. The dialog's callback is delivered through the
        // message loop, so the name is checked only after the pump.
        dialog->exitModalState(c.result);
        tests::pumpFor(30);
        EXPECT_EQ(open.song().tracks.front().name, c.expected != nullptr ? std::string(c.expected) : before);
        // An undo step is due only when the name really changes: not for a dropped rename, where
        // the expected name is null, and not where "Drum kit" stays.
        const bool renamed = c.expected != nullptr && std::string(c.expected) != "Drum kit";
        EXPECT_EQ(ws.session().undoCount(), steps + (renamed ? 1u : 0u));
    }
}

TEST(CommandDispatch, RecordCommandsFinishATakeWhileEditingIsRefused)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    int finished = 0;
    // Stands in for the recorder: it counts the calls and drops the take, which is what makes the
    // workspace editable again.
    ws.recordingCommands.cancelPreparation = [&] {
        ++finished;
        ws.trackRecording.reset();
    };
    // An empty take is enough to refuse edits, so no audio device has to record.
    ws.trackRecording = std::make_shared<Workspace::TrackRecording>();
    ASSERT_FALSE(ws.canEdit());
    const auto tracks = open.song().tracks.size();
    ws.performMainMenuCommand(4001);
    EXPECT_EQ(open.song().tracks.size(), tracks);
    // With a take held, 5003 ends it and must get through although editing is refused, or a
    // recording could not be stopped by its own command.
    ws.performMainMenuCommand(5003);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(ws.canEdit());

    // Without a take 5003 starts one in the guarded stage; its refusal reaches the status line.
    ws.recordingCommands.begin = [] { throw std::runtime_error("Arm a track to record it."); };
    ws.performMainMenuCommand(5003);
    // The dispatch catches the exception and shows its text. If it escaped, the command above
    // would end the test with a failure.
    EXPECT_EQ(open.status(), juce::String("Arm a track to record it."));
    EXPECT_EQ(finished, 1);
}

TEST(CommandDispatch, EditAndToolCommandsChangeWhatTheyName)
{
    struct Case {
        int id;
        std::function<void(Workspace&)> prepare;
        std::function<bool(Workspace&)> done;
        int undoSteps;
    };
    const Case cases[] = {
        {2004,
         {},
         [](Workspace& ws) {
             // The blank song's 8 bars grow by 16 to 24, and the explicit length must end at the
             // tick of that bar, so both ways of stating the length agree.
             return ws.currentSong().barCount() == 8 + 16
                 && ws.currentSong().explicitLengthTicks == ws.currentSong().tickAtBar(24);
         },
         1},
        {4006, [](Workspace& ws) { ws.edit([](Song& song) { song.tracks[0].sampler.reset(); }); },
         [](Workspace& ws) {
             // The sampler was removed in the preparation, so the command has to bring the kit
             // back and cannot pass by finding it already there.
             const Track& t = ws.currentSong().tracks[0];
             return !t.instrument && t.sampler == starterDrumKit();
         },
         1},
        {4007,
         {},
         [](Workspace& ws) {
             const Track& t = ws.currentSong().tracks[0];
             return !t.instrument && t.sampler == starterSub808Sampler();
         },
         1},
        {9006, {}, [](Workspace& ws) { return ws.tools().timelineTool == desktop::TimelineTool::move; }, 0},
        {9003, {}, [](Workspace& ws) { return ws.tools().timelineTool == desktop::TimelineTool::select; }, 0},
        {9106,
         {},
         [](Workspace& ws) {
             // As a click on the Paint button: the tool, and what it does on the status line.
             return ws.tools().noteTool == 6 && ws.statusLine().getText().startsWith("Piano Paint");
         },
         0},
        // The grid and position choices go through the toolbar's choosers, which the
        // menus' ticks, the timeline's own chooser and the layout file read.
        {9204,
         {},
         [](Workspace& ws) {
             // The ids run in the order of the chooser: 9204 is the fourth from 9201, so both
             // choosers show entry 4, here a grid of 120 ticks.
             return ws.tools().snapTicks == 120 && ws.toolbar().snapChooser.getSelectedId() == 4
                 && ws.toolbar().timelineSnapChooser.getSelectedId() == 4;
         },
         0},
        {9201, {}, [](Workspace& ws) { return ws.tools().snapTicks == 960; }, 0},
        {5405,
         {},
         [](Workspace& ws) {
             return ws.positionDisplay == 5 && ws.toolbar().positionDisplayChooser.getSelectedId() == 5
                 && ws.captureLayoutSettings().positionDisplay == 5;
         },
         0},
        {5646, {}, [](Workspace& ws) { return ws.tools().scaleLock; }, 0},
        {5603, {}, [](Workspace& ws) { return ws.currentSong().settings.keyPitchClass == 2; }, 1},
        {5621, {}, [](Workspace& ws) { return effectiveScale(ws.currentSong().settings) == 0; }, 1},
        {5010, {}, [](Workspace& ws) { return ws.transport().metronome; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        OpenWorkspace open;
        Workspace& ws = open.ws();
        ws.select({0, {}, {}});
        // Cases written with {} hold an empty std::function, and calling that would throw.
        if (c.prepare)
            c.prepare(ws);
        // Counted after the preparation, whose own edit would otherwise be added to the command's
        // steps.
        const auto steps = ws.session().undoCount();
        open.run(c.id);
        EXPECT_TRUE(c.done(ws));
        EXPECT_EQ(ws.session().undoCount(), steps + static_cast<std::size_t>(c.undoSteps));
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(CommandDispatch, TheClipMenuReachesTheClipCommands)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    ws.selectTimelineClip(0, "clip-1", false);
    // The menu state is a snapshot, so it is read again after the copy.
    EXPECT_FALSE(readMainMenuState(ws).hasClipboardClips);
    open.run(8009);
    EXPECT_EQ(open.status(), juce::String("1 clip(s) copied. Select a matching track and paste at the playhead."));
    EXPECT_TRUE(readMainMenuState(ws).hasClipboardClips);

    const std::size_t steps = ws.session().undoCount();
    open.run(8011); // at the playhead, tick 0
    // Pasting selects the new clip, which is how the test learns its id.
    const std::string pasted = ws.selection().primaryClipId;
    // A search from the end limited to position 0 finds only a match at the very start, so this
    // asks whether the id begins with "clip".
    EXPECT_EQ(pasted.rfind("clip", 0), 0u); // MIDI placements take the pattern edits' identities
    EXPECT_NE(pasted, "clip-1");
    EXPECT_EQ(open.song().tracks[0].midiClips.size(), 2u);
    EXPECT_EQ(ws.session().undoCount(), steps + 1);

    open.run(8012);
    EXPECT_EQ(ws.selectedClipsInOrder().size(), 2u);
    ws.selectTrack(0);
    open.run(8081);
    EXPECT_EQ(ws.selectedClipsInOrder().size(), 2u);
    // Selecting the track in between makes 8081 find both clips itself, not keep the pair that
    // 8012 had selected.
    EXPECT_EQ(ws.selection().primaryClipId, pasted); // the last stored clip

    ws.selectTimelineClip(0, pasted, false);
    open.run(8003);
    EXPECT_EQ(open.song().tracks[0].midiClips.size(), 1u);
    ws.selectTimelineClip(0, "clip-1", false);
    open.run(8010);
    EXPECT_TRUE(open.song().tracks[0].midiClips.empty());
    // The paste, 8003 and 8010 make the three steps since the count was taken. Copying and
    // selecting add none.
    EXPECT_EQ(ws.session().undoCount(), steps + 3);
    // The clipboard still holds clips although the track has none left.
    EXPECT_TRUE(ws.hasClipboardClips());
}

} // namespace
} // namespace velmora
