// The export and bounce options dialog on its own: what it offers for a song, how
// its lists follow one another, the request and plan it makes, its sizes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "delivery_services/delivery_texts.h"
#include "desktop/delivery/audio_delivery_options.h"
#include "desktop/delivery/delivery_commands.h"
#include "desktop/shell/rules/file_paths.h"
#include "tests/delivery_services/bounce_fixtures.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/fake_xdg_open.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

using bounce_test::addBus;
using bounce_test::addMidiTrack;
using bounce_test::makeNote;

constexpr std::int64_t bar = 3840; // 4/4 at 960 ticks a quarter: two seconds at 120 BPM

// Four bars, eight seconds; two MIDI tracks whose notes reach the end of the song.
std::shared_ptr<const Song> fourBarSong()
{
    // Track a's note lasts all four bars, so the music ends where the song does and there is no
    // shorter range to offer.
    Song song = bounce_test::songWithBars(4);
    addMidiTrack(song, "a", {makeNote(0, 4 * bar, 60)}).name = "Lead";
    addMidiTrack(song, "b", {makeNote(bar, bar, 64)}).name = "Bass";
    return std::make_shared<const Song>(std::move(song));
}

// Opens the dialog with track "a" as the one the command was aimed at. gui is declared first, so
// the GUI session is up before the dialog is built and goes away after it.
struct Options {
    tests::GuiSession gui;
    std::unique_ptr<AudioDeliveryOptions> dialog;

    explicit Options(std::shared_ptr<const Song> song, bool bounce = false, int scope = 0,
                     std::optional<MidiBounceNoteSelection> notes = std::nullopt, bool stems = false)
        : dialog(std::make_unique<AudioDeliveryOptions>(std::move(song), "a", MidiBounceSelection{}, false, stems,
                                                        scope, AudioExportPreset::none, std::move(notes), bounce))
    {}
    AudioDeliveryOptions& d() { return *dialog; }
    // A user's choice in a list, with its handler.
    void choose(juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); }
    juce::String summary() { return dialog->summaryLabel.getText(); }
};

// Eight seconds of stereo at 48,000 Hz and 3 bytes a sample are 8 * 48,000 * 2 * 3 = 2,304,000
// bytes, the 2.3 MB of the summary. A stem is as long as the mix, so each has the same size. List
// ids count from 1, while getItemText takes an index from 0.
TEST(AudioDeliveryOptions, SummaryTellsLengthFilesAndSizeOfMixAndStems)
{
    Options o(fourBarSong());
    EXPECT_EQ(o.d().getWidth(), 624);
    EXPECT_EQ(o.d().getHeight(), 388);
    EXPECT_EQ(o.d().rangeBox.getSelectedId(), 1) << "the music reaches the end: no shorter range is offered";
    EXPECT_FALSE(o.d().rangeBox.isItemEnabled(5));
    EXPECT_EQ(o.d().rangeBox.getItemText(0), "Whole song timeline (4 bars, 0:08.0)");
    // Tail 1 reads back as 0 seconds below, which keeps the length at exactly 8 s.
    o.choose(o.d().tailBox, 1);
    EXPECT_EQ(o.summary(), juce::String::fromUTF8("Length 0:08.0 (4 bars) · 1 file, 2.3 MB"));
    EXPECT_EQ(o.d().explanationLabel.getText(),
              "One stereo file of the mix, with every track at its timeline position.");
    EXPECT_TRUE(o.d().notReadyReason.isEmpty());

    o.choose(o.d().outputBox, 2);
    EXPECT_TRUE(o.d().exportsStems());
    EXPECT_EQ(o.summary(), juce::String::fromUTF8("Length 0:08.0 (4 bars) · 2 stem files, each 2.3 MB"));
    EXPECT_TRUE(
        o.d().explanationLabel.getText().endsWith(" Shared effects can make stems sum differently from the mix."));

    const auto request = o.d().currentChoices();
    EXPECT_EQ(request.trackIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(request.startTick, 0);
    EXPECT_EQ(request.endTick, 4 * bar);
    EXPECT_EQ(request.sampleRate, 48'000.0);
    EXPECT_EQ(request.tailSeconds, 0.0);
    EXPECT_TRUE(request.separateStems);
    EXPECT_TRUE(request.honorMuteSolo);
}

// The note ends at tick 3,850, ten ticks into the second bar. The offered range is rounded up to
// whole bars, so it ends at 2 * 3,840 = 7,680 ticks, or 4 s, and it is chosen from the start in
// place of all eight bars.
TEST(AudioDeliveryOptions, SongExportEndsWhereTheMusicEnds)
{
    Song song = bounce_test::songWithBars(8);
    addMidiTrack(song, "a", {makeNote(0, bar + 10, 60)});
    Options o(std::make_shared<const Song>(std::move(song)));
    EXPECT_EQ(o.d().rangeBox.getSelectedId(), 5);
    EXPECT_EQ(o.d().rangeBox.getItemText(4), "Song to the end of the music (2 bars, 0:04.0)");
    EXPECT_EQ(o.d().currentChoices().endTick, 2 * bar);
}

// Choosing MP3 while 96 kHz is selected moves the rate down and disables that entry. Leaving MP3
// enables it again but keeps the lower rate.
TEST(AudioDeliveryOptions, LossyFormatsGiveUpHighRatesAndOfferBitrates)
{
    Options o(fourBarSong());
    o.choose(o.d().sampleRateBox, 3);
    EXPECT_FALSE(o.d().bitrateBox.isEnabled());
    o.choose(o.d().formatBox, 4); // MP3
    EXPECT_EQ(o.d().sampleRateBox.getSelectedId(), 2);
    EXPECT_FALSE(o.d().sampleRateBox.isItemEnabled(3));
    EXPECT_TRUE(o.d().bitrateBox.isEnabled());
    EXPECT_TRUE(o.d().explanationLabel.getText().startsWith("MP3 is compressed for sharing"));
    // Ids 1 to 4 of the bitrate list stand for these values in turn. The request numbers formats
    // differently from the list: MP3 is id 4 in formatBox and 2 in the request.
    const int expected[] = {320, 256, 192, 128};
    for (int i = 0; i < 4; ++i) {
        o.choose(o.d().bitrateBox, i + 1);
        EXPECT_EQ(o.d().currentChoices().bitrateKbps, expected[i]);
        EXPECT_EQ(o.d().currentChoices().format, 2);
    }
    o.choose(o.d().formatBox, 6); // FLAC 24-bit
    EXPECT_TRUE(o.d().sampleRateBox.isItemEnabled(3));
    EXPECT_EQ(o.d().sampleRateBox.getSelectedId(), 2) << "96 kHz is offered again, not chosen again";
    EXPECT_TRUE(o.summary().contains("about ")) << o.summary();
}

// Adding to the project fixes the audio format, so the dialog shows it as a disabled choice and
// remembers the one it had. Destination 2 brings back format 1. The master tick does not return in
// the same way: its toggle is enabled again but stays off.
TEST(AudioDeliveryOptions, BounceParksTheFormatAndKeepsMutingForWholeTracks)
{
    Song song = *fourBarSong();
    song.loopRange = TimelineLoopRange{0, bar};
    Options o(std::make_shared<const Song>(std::move(song)), true);
    EXPECT_EQ(o.d().getHeight(), 460);
    EXPECT_TRUE(o.d().addsToProject());
    EXPECT_EQ(o.d().destinationBox.getSelectedId(), 1);
    EXPECT_EQ(o.d().afterBounceChoice(), 1);
    EXPECT_EQ(o.d().formatBox.getSelectedId(), 2);
    EXPECT_FALSE(o.d().formatBox.isEnabled());
    EXPECT_EQ(o.d().formatLabel.getText(), "Project audio");
    EXPECT_FALSE(o.d().masterToggle.isEnabled());
    EXPECT_FALSE(o.d().masterToggle.getToggleState());
    auto request = o.d().currentChoices();
    EXPECT_EQ(request.format, 0);
    EXPECT_EQ(request.encoding, 2);
    EXPECT_FALSE(request.includeMasterProcessing);
    EXPECT_TRUE(o.summary().endsWith(" · 1 new audio track")) << o.summary();
    o.choose(o.d().outputBox, 2);
    EXPECT_TRUE(o.summary().endsWith(" · 2 new audio tracks")) << o.summary();
    o.choose(o.d().outputBox, 1);

    // Muting originals needs whole tracks over the whole song; another range resets it.
    EXPECT_TRUE(o.d().afterBounceBox.isItemEnabled(3));
    o.choose(o.d().afterBounceBox, 3);
    EXPECT_EQ(o.d().makeMidiBouncePlan()->muteOriginalTrackIds, (std::vector<std::string>{"a", "b"}));
    // The mute choice has to fall back by itself here: muting a whole track after bouncing part of
    // it would also silence what was not bounced.
    o.choose(o.d().rangeBox, 2);
    EXPECT_EQ(o.d().afterBounceChoice(), 1);
    EXPECT_FALSE(o.d().afterBounceBox.isItemEnabled(3));

    o.choose(o.d().destinationBox, 2);
    EXPECT_FALSE(o.d().addsToProject());
    EXPECT_EQ(o.d().formatBox.getSelectedId(), 1) << "the parked format comes back";
    EXPECT_TRUE(o.d().formatBox.isEnabled());
    EXPECT_TRUE(o.d().masterToggle.isEnabled());
    EXPECT_FALSE(o.d().masterToggle.getToggleState());
    EXPECT_FALSE(o.d().afterBounceBox.isEnabled());
}

// Nothing chosen is a state the dialog can be in: it gives a reason in notReadyReason and a
// summary that starts with "Not ready", and the reason clears once a bus is ticked.
TEST(AudioDeliveryOptions, BusesStartUntickedAndAreNotReadyUntilOneIsChosen)
{
    Song song = *fourBarSong();
    addBus(song, "drums").name = "Drums";
    song.tracks[1].outputId = "drums";
    Options o(std::make_shared<const Song>(std::move(song)));
    EXPECT_FALSE(o.d().selectAllButton.isEnabled());
    o.choose(o.d().sourceBox, 3);
    ASSERT_EQ(o.d().sourceRows.size(), 1u);
    EXPECT_EQ(o.d().sourceRows[0]->getButtonText(), "Bus: Drums");
    EXPECT_FALSE(o.d().sourceRows[0]->getToggleState());
    EXPECT_TRUE(o.summary().startsWith("Not ready: ")) << o.summary();
    EXPECT_FALSE(o.d().notReadyReason.isEmpty());
    EXPECT_FALSE(o.d().masterToggle.isEnabled());
    EXPECT_TRUE(o.d().selectAllButton.isEnabled());
    // triggerClick posts the click as a message, so the message loop has to run before its effect
    // can be checked. choose needs no such wait because its notification is synchronous.
    o.d().selectAllButton.triggerClick();
    tests::pumpFor(20);
    EXPECT_TRUE(o.d().notReadyReason.isEmpty()) << o.d().notReadyReason;
    EXPECT_EQ(o.d().currentChoices().busIds, (std::vector<std::string>{"drums"}));

    // Choosing tracks ticks only the track the command was aimed at.
    o.choose(o.d().sourceBox, 2);
    ASSERT_EQ(o.d().sourceRows.size(), 2u);
    EXPECT_TRUE(o.d().sourceRows[0]->getToggleState());
    EXPECT_FALSE(o.d().sourceRows[1]->getToggleState());
    // Chosen tracks start with this toggle off, while the whole-song request in the first test
    // honours mute and solo.
    EXPECT_FALSE(o.d().muteSoloToggle.getToggleState());
    EXPECT_EQ(o.d().currentChoices().trackIds, (std::vector<std::string>{"a"}));
}

// Source 5 sets range 4 and output 1 and disables both lists, even though stems were asked for in
// the constructor. The request carries the note selection and no start tick. Going back to source
// 1 returns the range to id 1 and enables it.
TEST(AudioDeliveryOptions, PatternLoopFixesRangeAndOutput)
{
    Song song = *fourBarSong();
    bounce_test::addPattern(song, "p", bar, {makeNote(0, 480, 60)});
    bounce_test::addClip(song, 0, "c", "p", 0, bar);
    MidiBounceNoteSelection notes;
    notes.trackId = "a";
    notes.patternId = "p";
    notes.clipId = "c";
    notes.wholePattern = true;
    Options o(std::make_shared<const Song>(std::move(song)), false, 0, notes, true);
    o.choose(o.d().sourceBox, 5);
    EXPECT_EQ(o.d().rangeBox.getSelectedId(), 4);
    EXPECT_EQ(o.d().outputBox.getSelectedId(), 1);
    EXPECT_FALSE(o.d().rangeBox.isEnabled());
    EXPECT_FALSE(o.d().outputBox.isEnabled());
    const auto request = o.d().currentChoices();
    EXPECT_EQ(request.selection.notes, notes);
    EXPECT_FALSE(request.startTick.has_value());
    o.choose(o.d().sourceBox, 1);
    EXPECT_EQ(o.d().rangeBox.getSelectedId(), 1);
    EXPECT_TRUE(o.d().rangeBox.isEnabled());
}

// Turning source effects off disables the shared returns toggle but keeps its tick, and the
// request still says true. Code that reads the request has to look at both fields, as
// includeSharedReturns alone does not show that the toggle was disabled.
TEST(AudioDeliveryOptions, WetEffectsGateSharedReturnsWithoutChangingTheirTick)
{
    Options o(fourBarSong());
    o.d().sourceEffectsToggle.triggerClick();
    tests::pumpFor(20);
    EXPECT_FALSE(o.d().sharedReturnsToggle.isEnabled());
    EXPECT_TRUE(o.d().sharedReturnsToggle.getToggleState());
    const auto request = o.d().currentChoices();
    EXPECT_FALSE(request.includeSourceEffects);
    EXPECT_TRUE(request.includeSharedReturns);
}

// The song has no loop range and no notes are passed, so the presets that need one of them throw
// from the constructor. The MP3 presets open with their lists already set: format 4, source 1,
// tail 3.
TEST(AudioDeliveryOptions, PresetsRefuseWhatTheyNeedAndMissingPrerequisites)
{
    struct Case {
        AudioExportPreset preset;
        const char* refusal; // empty: opens
        int format;
        int source;
        int tail;
    };
    const Case cases[] = {
        {AudioExportPreset::loopRange, "Set a loop range before exporting it.", 1, 1, 3},
        {AudioExportPreset::mp3PatternLoop, "Select a MIDI pattern before exporting its loop.", 0, 0, 0},
        {AudioExportPreset::mp3Song, "", 4, 1, 3},
        {AudioExportPreset::mp3TrackStems, "", 4, 1, 3},
    };
    tests::GuiSession gui;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        const auto make = [&] {
            return std::make_unique<AudioDeliveryOptions>(fourBarSong(), "a", MidiBounceSelection{}, false, false, 0,
                                                          c.preset, std::nullopt, false);
        };
        if (*c.refusal != '\0') {
            try {
                make();
                ADD_FAILURE() << "opened";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
            // A refused preset leaves no dialog, so the ids in its row are not compared.
            continue;
        }
        const auto dialog = make();
        EXPECT_EQ(dialog->formatBox.getSelectedId(), c.format);
        EXPECT_EQ(dialog->sourceBox.getSelectedId(), c.source);
        EXPECT_EQ(dialog->tailBox.getSelectedId(), c.tail);
    }
}

// The dialog keeps its height of 388 and the viewport shrinks instead, so a low display scrolls.
// In the first two cases the viewport is 18 wider than the dialog. On the 800-wide display the
// dialog stops at 520 while the viewport goes down to 428, so it scrolls sideways too.
TEST(AudioDeliveryOptions, FitsTheDisplay)
{
    struct Case {
        int displayWidth, displayHeight;
        int dialogWidth, viewportWidth, viewportHeight;
    };
    const Case cases[] = {
        {1920, 1080, 624, 642, 388},
        {1024, 640, 535, 553, 350},
        {800, 300, 520, 428, 100}, // never narrower than 520, never shorter than 100
    };
    Options o(fourBarSong());
    for (const auto& c : cases) {
        juce::Viewport viewport;
        fitDeliveryOptions(o.d(), viewport, {0, 0, c.displayWidth, c.displayHeight});
        EXPECT_EQ(o.d().getWidth(), c.dialogWidth) << c.displayWidth;
        EXPECT_EQ(o.d().getHeight(), 388);
        EXPECT_EQ(viewport.getWidth(), c.viewportWidth) << c.displayWidth;
        EXPECT_EQ(viewport.getHeight(), c.viewportHeight) << c.displayWidth;
        EXPECT_EQ(viewport.getViewedComponent(), &o.d());
        // The dialog belongs to Options and is fitted again in the next round, so it is detached
        // before this round's viewport is destroyed.
        viewport.setViewedComponent(nullptr, false);
    }
}

// Compares bytes, not characters: the path must hold as many UTF-8 bytes as the name, 14 for
// /tmp/plain.wav, and turn back into the same string.
TEST(DeliveryHelpers, FilesystemPathsKeepEveryCharacter)
{
    const juce::String names[] = {"/tmp/plain.wav", juce::String::fromUTF8("/tmp/Ünïcode – ♪/Song $(x).mid"),
                                  "/tmp/with space/'quoted'"};
    for (const auto& name : names) {
        const juce::File file(name);
        EXPECT_EQ(toFilesystemPath(file).u8string().size(), static_cast<std::size_t>(name.getNumBytesAsUTF8()));
        EXPECT_EQ(fromFilesystemPath(toFilesystemPath(file)), name);
    }
}

// The refs keep their kind and order, and selecting clips leaves notes unset. An empty clip
// selection gives an empty bounce selection.
TEST(DeliveryHelpers, SelectedClipsBecomeRegionsAndAudioRefs)
{
    ClipExportSelection clips;
    clips.midiClipRefs = {{"t1", "m1"}, {"t2", "m2"}};
    clips.audioClipRefs = {{"t3", "a1"}};
    const auto selection = bounceSelectionOf(clips);
    EXPECT_EQ(selection.midiRegions, (std::vector<MidiClipRef>{{"t1", "m1"}, {"t2", "m2"}}));
    EXPECT_EQ(selection.audioClips, (std::vector<AudioClipRef>{{"t3", "a1"}}));
    EXPECT_FALSE(selection.notes.has_value());
    EXPECT_TRUE(bounceSelectionOf({}).empty());
}

// A fake opener takes the place of xdg-open and notes the arguments it gets. The folder name has
// spaces, quotes and $(...), which a shell would split or run. One argument equal to the full path
// shows that neither happened, and the two checks for pwned look in the working directory and the
// scratch folder for what the command would have created.
TEST(DeliveryHelpers, ShowInFolderHandsThePathOverAsOneArgumentWithoutAShell)
{
    tests::ScratchFolder scratch;
    const tests::FakeXdgOpen xdgOpen(scratch / "opener");
    const auto hostile = scratch / "My $(touch pwned) Song 'Stems'";
    std::filesystem::create_directories(hostile);

    ASSERT_TRUE(xdgOpen.open([&hostile] { showInFolder(juce::File(hostile.string())); }));
    EXPECT_EQ(xdgOpen.arguments(), std::vector<std::string>{hostile.string()});
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "pwned"));
}

} // namespace
} // namespace velmora::desktop
