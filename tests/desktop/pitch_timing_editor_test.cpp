// The pitch editor and the audio timing editor in a real workspace on the desktop: a
// sung melody analysed into notes, corrected audio measured to within a few cents, a
// MIDI track made from it, the note table's cell rules, a note dragged in the contour;
// and beat markers built from a tempo, reviewed and confirmed, with the rendered clip
// measured against the marker grid. Every Apply is one undo step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/workflow/cleanup_panel.h"
#include "desktop/workflow/pitch_panel.h"
#include "desktop/workflow/timing_panel.h"
#include "desktop/workflow/workflow_window.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using desktop::PitchPanel;
using desktop::TimingPanel;

// Fixtures and expectations share this one rate, so times in seconds turn into exact frame
// numbers: 0.5 s is 22050 frames, 0.05 s is 2205, 1.2 s is 52920. Changing it breaks the literal
// frame counts in the tests below.
constexpr int rate = 44100;

// Takes fractional notes, which is how the melody gets its mistuned first note: 69 gives 440 Hz,
// and 69.3 gives 440 * 2^(0.3/12), about 447.7 Hz, 30 cents above it.
double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Three 0.5 s sines, each after 0.1 s of silence, ending with 0.1 s of silence:
// A4 sung 30 cents sharp, C5 and E5.
constexpr double melodyPitches[] = {69.3, 72.0, 76.0};
// Gives 0.1, 0.7 and 1.3 s for indices 0 to 2. The fixture writes the notes with it and the tests
// find them again with it, so the two cannot drift apart.
constexpr double noteStartSeconds(int index)
{
    return 0.1 + 0.6 * index;
}

std::shared_ptr<const AudioAsset> melodyAsset()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "melody";
    asset->name = "Melody";
    asset->sampleRate = rate;
    asset->channels = 1;
    // The whole 1.9 s starts as zeros, so the gaps between notes are true silence. The last note
    // ends at 1.8 s, which keeps the unchecked writes below inside the buffer.
    asset->pcmFloat.assign(static_cast<std::size_t>(1.9 * rate), 0.0f);
    for (int note = 0; note < 3; ++note) {
        const auto first = static_cast<std::size_t>(noteStartSeconds(note) * rate);
        const double hz = midiToHz(melodyPitches[note]);
        // The sample counter restarts for each note, so every sine begins at phase zero, and it
        // runs at a constant 0.4 amplitude with no fade at either end.
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.5 * rate); ++i)
            asset->pcmFloat[first + i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hz * i / rate));
    }
    return asset;
}

// A click of 5 ms at every `period` seconds from 0.
std::shared_ptr<const AudioAsset> clickAsset(double seconds, double period)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "clicks";
    asset->name = "Clicks";
    asset->sampleRate = rate;
    asset->channels = 1;
    asset->pcmFloat.assign(static_cast<std::size_t>(std::llround(seconds * rate)), 0.0f);
    // The first click is at 0 whatever the period, so a period longer than the recording leaves a
    // single click. The analysis test uses that as its recording without a pulse.
    for (double at = 0.0; at < seconds; at += period) {
        const auto first = static_cast<std::size_t>(std::llround(at * rate));
        // 220 samples are just under 5 ms. The second condition cuts off a click that runs past
        // the end. It also covers the repeated addition: if eight steps of 0.6 land a hair under
        // 4.8, the start rounds to the buffer size and nothing is written.
        for (std::size_t i = 0; i < 220 && first + i < asset->pcmFloat.size(); ++i)
            asset->pcmFloat[first + i] = static_cast<float>(0.8 * std::sin(2.0 * M_PI * 2000.0 * i / rate)
                                                            * std::exp(-static_cast<double>(i) / 60.0));
    }
    return asset;
}

// Reads `count` frames of interleaved samples and keeps the first channel of each, so the
// measurements below work on plain mono whatever the channel count of a rendered asset.
std::vector<float> framesOf(const AudioAsset& asset, std::uint64_t start, std::uint64_t count)
{
    std::vector<float> samples(count * static_cast<std::size_t>(asset.channels));
    readAudioAssetFrames(asset, start, count, samples.data());
    std::vector<float> mono(count);
    for (std::uint64_t i = 0; i < count; ++i)
        mono[i] = samples[i * static_cast<std::size_t>(asset.channels)];
    return mono;
}

// The frequency whose Hann-windowed DFT magnitude peaks near `guessHz`: a 2-cent scan
// over +-150 cents refined to 0.05 cent.
double peakFrequency(const std::vector<float>& x, double guessHz)
{
    // Evaluates the transform at an arbitrary frequency instead of at FFT bins. For the 0.3 s
    // excerpts used here, bins would lie 3.3 Hz apart, about 13 cents at 440 Hz, which is too
    // coarse for a 5-cent tolerance.
    const auto magnitude = [&](double hz) {
        std::complex<double> sum;
        // The window divides by size minus one, so the excerpt needs at least two samples.
        const double n1 = static_cast<double>(x.size() - 1);
        for (std::size_t n = 0; n < x.size(); ++n) {
            // The Hann weight falls to zero at both ends of the excerpt, which keeps the cut edges
            // from smearing energy across the spectrum and shifting the peak.
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / n1);
            sum += w * x[n] * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(n) / rate);
        }
        return std::abs(sum);
    };
    const auto search = [&](double centre, double span, double step) {
        double best = centre;
        // A magnitude is never negative, so starting at -1 lets the first candidate win even on
        // silence. The strict comparison below keeps the lowest frequency among equal peaks.
        double bestValue = -1.0;
        for (double cents = -span; cents <= span; cents += step) {
            const double hz = centre * std::pow(2.0, cents / 1200.0);
            if (const double value = magnitude(hz); value > bestValue) {
                bestValue = value;
                best = hz;
            }
        }
        return best;
    };
    // The second pass spans 2 cents either side, one coarse step, so it covers the gaps to both
    // neighbours of the coarse winner. The result stays within about 152 cents of the guess, and a
    // tone further away cannot be reported at its real pitch.
    return search(search(guessHz, 150.0, 2.0), 2.0, 0.05);
}

// Signed: positive when `hz` is above the reference. 447.7 Hz against 440 Hz gives about 30.
double centsBetween(double hz, double referenceHz)
{
    return 1200.0 * std::log2(hz / referenceHz);
}

// A workspace with one audio clip selected, shown on the desktop.
struct EditorDesk : tests::DesktopWorkspace {
    std::string clipId;
    int track = 0;

    // The song is complete, with its track and clip, before the session opens it, and the
    // selection comes after the refresh because it names a track and clip of the opened song.
    // `show()` comes last, once the selection and the work area hook are in place.
    explicit EditorDesk(std::shared_ptr<const AudioAsset> asset, double baseTempo = 120.0)
    {
        SongSettings settings;
        settings.baseTempo = baseTempo;
        Song song = makeBlankSong("", settings);
        song.arrangementBars = 32;
        track = addAudioTrack(song, "Voice");
        clipId = addAudioClip(song, track, std::move(asset), 0, 0, 0);
        workspace->session().open(song, std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        workspace->select({track, clipId, {clipId}});
        // Replaces the hook that supplies a work area with one that reports none, so the editor
        // windows do not depend on the screen of the machine running the tests.
        workspace->workflowWorkArea = [] { return std::optional<juce::Rectangle<int>>(); };
        show();
    }
    // Returns null both when no workflow window is open and when the open one holds another kind
    // of editor. The tests wait for this null after Apply, Create MIDI or Confirm timing, because
    // the panel has gone by then and can no longer be asked whether it is running.
    template <class Editor>
    Editor* editor()
    {
        auto* window = workspace->workflowEditorWindow();
        return window != nullptr ? dynamic_cast<Editor*>(window->getContentComponent()) : nullptr;
    }
    // The kind must match the template argument: the tests use 2 for PitchPanel and 5 for
    // TimingPanel. The returned reference belongs to the window and ends with it.
    template <class Editor>
    Editor& open(int kind)
    {
        workspace->showWorkflowEditor(kind);
        EXPECT_NE(editor<Editor>(), nullptr) << status();
        return *editor<Editor>();
    }
    // Throws instead of returning null, so a renamed or missing control fails the test with its id
    // in the message. A control that exists but has another type counts as missing too, since the
    // cast fails.
    template <class T>
    T& control(juce::Component& root, const juce::String& id)
    {
        auto* found = dynamic_cast<T*>(desktop::Workspace::findComponentById(root, id));
        if (found == nullptr)
            throw std::runtime_error("no control " + id.toStdString());
        return *found;
    }
    // Scrolls the editor's body (the outermost viewport, not a table's own) to the
    // control, as the musician would.
    void reveal(juce::Component& target)
    {
        // The walk does not stop at the first viewport it meets, so `body` ends as the outermost
        // one. For a table cell the inner viewport would be the table's own, and scrolling that
        // would leave the table itself out of view.
        juce::Viewport* body = nullptr;
        for (auto* parent = target.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
            if (auto* view = dynamic_cast<juce::Viewport*>(parent))
                body = view;
        if (body != nullptr) {
            const auto inBody = body->getViewedComponent()->getLocalArea(&target, target.getLocalBounds());
            // Leaves 4 pixels above the control and clamps at the top: a control at y 300 scrolls
            // the body to 296, one at y 2 leaves it at 0.
            body->setViewPosition(0, std::max(0, inBody.getY() - 4));
        }
    }
    // Reveals the control, then clicks it.
    void press(juce::Component& target)
    {
        // The click is sent through the window's peer at a screen position, so the control has to
        // be scrolled into view first or the click would land elsewhere.
        reveal(target);
        tests::clickThroughPeer(target);
    }
    // Types into a table cell and leaves it, as a finished edit.
    void type(juce::Component& root, const juce::String& id, const juce::String& text)
    {
        auto& label = control<juce::Label>(root, id);
        label.showEditor();
        ASSERT_NE(label.getCurrentTextEditor(), nullptr) << id;
        label.getCurrentTextEditor()->setText(text, false);
        // The argument says whether to discard the entry, so false commits it. A JUCE label
        // reports a change only if its text really differs, so typing the text already in a cell
        // triggers nothing. This is why the tests type a different value when they want a rule to
        // run.
        label.hideEditor(false);
    }
    // Both accessors look at the workspace's current song on each call. Tests that compare across
    // an edit therefore keep a copy, such as `before`, a Song held by value.
    const Song& song() { return workspace->currentSong(); }
    const AudioClip& clip() { return song().tracks[static_cast<std::size_t>(track)].audioClips.front(); }
};

struct PitchDesk : EditorDesk {
    PitchDesk() : EditorDesk(melodyAsset()) {}
    // Opens the editor and returns once the analysis has finished. The analysis runs in the
    // background and reports back through the message loop, so the messages must be pumped before
    // `notes()` can be read.
    PitchPanel& analysed()
    {
        PitchPanel& pitch = open<PitchPanel>(2);
        press(control<juce::TextButton>(pitch, "pitch.analyze"));
        EXPECT_TRUE(tests::pumpUntil([&] { return !pitch.isRunning(); }));
        return pitch;
    }
};

TEST(WorkflowEditors, PitchAnalysesTheMelodyAndAppliesAMeasuredCorrection)
{
    PitchDesk desk;
    // A full copy of the song, used twice: to show that draft edits leave the project alone, and
    // that a single undo restores it exactly.
    const Song before = desk.song();
    const std::size_t undo = desk.ws().session().undoCount();
    PitchPanel& pitch = desk.open<PitchPanel>(2);
    EXPECT_EQ(desk.ws().workflowEditorWindow()->getName(), "Pitch editing and audio to MIDI");
    EXPECT_FALSE(pitch.hasAnalysis());
    for (const char* id : {"pitch.corrected", "pitch.apply", "pitch.midi"})
        EXPECT_FALSE(desk.control<juce::TextButton>(pitch, id).isEnabled()) << id;
    EXPECT_EQ(desk.control<juce::TextEditor>(pitch, "pitch.minimum").getText(), "50");
    EXPECT_EQ(desk.control<juce::TextEditor>(pitch, "pitch.maximum").getText(), "1500");
    EXPECT_EQ(desk.control<juce::TextEditor>(pitch, "pitch.minimum-length").getText(), "60");
    EXPECT_TRUE(desk.control<juce::ToggleButton>(pitch, "pitch.formants").getToggleState());
    // Processing before an analysis says what to do first.
    pitch.runGuardedAction([&] { pitch.process(1); });
    EXPECT_EQ(pitch.statusText(), "Analyze this recording before correcting it or making MIDI.");

    desk.press(desk.control<juce::TextButton>(pitch, "pitch.analyze"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !pitch.isRunning(); }));
    // Has to be an ASSERT: the loop below indexes three notes, and a wrong count would read past
    // the end.
    ASSERT_EQ(pitch.notes().size(), 3u) << pitch.statusText();
    EXPECT_TRUE(pitch.statusText().startsWith("3 detected notes; ")) << pitch.statusText();
    EXPECT_TRUE(pitch.statusText().endsWith(" uncertain windows. Review before applying."));
    const int targets[] = {69, 72, 76};
    // The target is the nearest whole note, so the 69.3 that was sung gives 69. The detected pitch
    // keeps its fraction and may be off by 0.05 semitone, which is 5 cents.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& note = pitch.notes()[i];
        EXPECT_EQ(note.targetNote, targets[i]) << i;
        EXPECT_NEAR(note.detectedPitch, melodyPitches[i], 0.05) << i;
        EXPECT_TRUE(note.enabled) << i;
        EXPECT_NEAR(static_cast<double>(note.start) / rate, noteStartSeconds(static_cast<int>(i)), 0.05) << i;
        // Cell ids are `pitch.cell.<row>.<column>`, both counted from zero. As the cell tests
        // below show, column 2 is the start, 3 the length, 5 the target note, 6 the cents and 7
        // the strength.
        const auto row = juce::String(static_cast<int>(i));
        EXPECT_EQ(desk.control<juce::Label>(pitch, "pitch.cell." + row + ".5").getText(), juce::String(targets[i]));
        EXPECT_TRUE(desk.control<juce::ToggleButton>(pitch, "pitch.use." + row).getToggleState());
    }
    EXPECT_EQ(pitch.table().getSelectedRow(), 0);

    // Row 2 becomes D5; row 1 is pulled from 30 cents sharp onto A4; row 3 stays.
    desk.type(pitch, "pitch.cell.1.5", "74");
    EXPECT_EQ(pitch.notes()[1].targetNote, 74);
    EXPECT_EQ(pitch.statusText(),
              "Private pitch draft updated. Apply changes the audio; Create MIDI keeps the original audio.");
    EXPECT_EQ(desk.song(), before); // the draft is private
    desk.press(desk.control<juce::TextButton>(pitch, "pitch.apply"));
    // Apply closes the editor when it succeeds, so `pitch` must not be used after this wait.
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.editor<PitchPanel>() == nullptr; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), undo + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Pitch correction");

    const AudioClip& corrected = desk.clip();
    // A different asset pointer shows that the correction was written to new audio and that the
    // clip was switched over to it.
    ASSERT_NE(corrected.asset, before.tracks[static_cast<std::size_t>(desk.track)].audioClips.front().asset);
    const double expected[] = {69.0, 74.0, 76.0};
    for (int i = 0; i < 3; ++i) {
        // The middle 0.3 s of each note, clear of the transitions at its edges.
        const auto start = corrected.sourceStartFrame + static_cast<std::uint64_t>((noteStartSeconds(i) + 0.1) * rate);
        // Frames are counted from `sourceStartFrame`, because the clip need not begin at the first
        // frame of its new asset. The excerpt is 13230 frames long.
        const double hz = peakFrequency(framesOf(*corrected.asset, start, static_cast<std::uint64_t>(0.3 * rate)),
                                        midiToHz(expected[i]));
        // Five cents separates a real correction from none: left alone, the first note would read
        // 30 cents sharp and the second 200 cents flat of its new target.
        EXPECT_NEAR(centsBetween(hz, midiToHz(expected[i])), 0.0, 5.0) << "note " << i + 1 << " at " << hz;
    }

    desk.ws().applyHistory(false);
    EXPECT_EQ(desk.song(), before);
}

TEST(WorkflowEditors, PitchMakesOneMidiNotePerSungNote)
{
    PitchDesk desk;
    const std::size_t undo = desk.ws().session().undoCount();
    const std::size_t tracks = desk.song().tracks.size();
    // Holds the shared pointer, not a copy of the samples, so the later comparison shows that the
    // clip still uses the very same asset.
    const auto originalAsset = desk.clip().asset;
    PitchPanel& pitch = desk.analysed();
    ASSERT_EQ(pitch.notes().size(), 3u) << pitch.statusText();
    // A note left out is left out of the MIDI too; brought back, it returns.
    desk.press(desk.control<juce::ToggleButton>(pitch, "pitch.use.2"));
    EXPECT_FALSE(pitch.notes()[2].enabled);
    desk.press(desk.control<juce::ToggleButton>(pitch, "pitch.use.2"));
    EXPECT_TRUE(pitch.notes()[2].enabled);
    desk.press(desk.control<juce::TextButton>(pitch, "pitch.midi"));
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.editor<PitchPanel>() == nullptr; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), undo + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Audio to MIDI");

    const Song& song = desk.song();
    ASSERT_EQ(song.tracks.size(), tracks + 1);
    EXPECT_EQ(desk.clip().asset, originalAsset); // the audio is kept
    // The new track is found by its content, a track of kind 0 that has a MIDI clip, so the test
    // does not depend on where in the list it was inserted.
    const Track* made = nullptr;
    for (const auto& track : song.tracks)
        if (track.kind == 0 && !track.midiClips.empty())
            made = &track;
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->midiClips.size(), 1u);
    const MidiPattern* pattern = song.findPattern(made->midiClips.front().patternId);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->notes.size(), 3u);
    // The pattern is const and nothing here promises the order of its notes, so a copy is sorted
    // by start before being compared with the melody.
    auto notes = pattern->notes;
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.startTick < b.startTick; });
    // These are the rounded targets, so the first note becomes a plain 69 although it was sung at
    // 69.3. The spacing check below expects 0.6 * 1920 = 1152 ticks and allows 60 either way,
    // about 31 ms.
    const int pitches[] = {69, 72, 76};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(notes[i].pitch, pitches[i]) << i;
    // At 120 BPM a second is 1920 ticks: each note about 0.6 s after the one before.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(notes[i].startTick - notes[i - 1].startTick), 0.6 * 1920.0, 60.0) << i;
}

// The pitch editor resolves its source as the cleanup editor does, so both name a
// source they cannot open with the same sentences.
TEST(WorkflowEditors, PitchAndCleanupRefuseTheSameSources)
{
    // Panels are JUCE components, so the GUI session must exist before the first one is
    // constructed and outlive the last.
    tests::GuiSession gui;
    const auto snapshot = std::make_shared<const Song>(tests::songWithClip());
    // Each of the first three rows breaks one thing: the kind of track, the clip id, the track id.
    // The last row is valid and proves that the refusals come from the ids and not from the
    // fixture.
    struct Case {
        const char* track;
        const char* clip;
        const char* refusal;
    } cases[]{
        {"midi-track-1", "clip-a", "Choose an audio track for recording cleanup."},
        {"audio-track-1", "clip-b", "The audio clip no longer exists."},
        {"gone", "clip-a", "The source track no longer exists."},
        {"audio-track-1", "clip-a", "(opened)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.track) + " " + c.clip);
        // Each panel is a temporary that is built and destroyed inside the call. A constructor
        // that does not throw yields the fallback text "(opened)", which is what the last row
        // expects.
        EXPECT_EQ(tests::refusalOf([&] { PitchPanel(snapshot, c.track, c.clip, {}); }, "(opened)"), c.refusal);
        EXPECT_EQ(tests::refusalOf([&] { desktop::CleanupPanel(snapshot, c.track, c.clip, {}); }, "(opened)"),
                  c.refusal);
    }
}

TEST(WorkflowEditors, PitchCellRulesRefuseAndBlockUntilCorrected)
{
    PitchDesk desk;
    PitchPanel& pitch = desk.analysed();
    ASSERT_EQ(pitch.notes().size(), 3u) << pitch.statusText();
    const auto analysed = pitch.notes();
    // The rows run in order on one panel, and accepted values stay in the draft for the rows after
    // them. `stored` is left empty for refused rows and is called only for accepted ones.
    struct Case {
        const char* cell;
        const char* text;
        const char* refusal; // empty: accepted
        std::function<bool(const AudioPitchNote&)> stored;
    } cases[]{
        {"pitch.cell.0.5", "128", "Target MIDI pitch must be a whole number from 0 to 127.", {}},
        {"pitch.cell.0.5", "60.5", "Target MIDI pitch must be a whole number from 0 to 127.", {}},
        {"pitch.cell.0.5", "-1", "Target MIDI pitch must be a whole number from 0 to 127.", {}},
        {"pitch.cell.0.5", "7O", "Enter a finite number using a decimal point.", {}},
        {"pitch.cell.0.6", "150", "Choose MIDI note 0\u2013127, -100 to 100 cents and 0\u2013100% strength.", {}},
        {"pitch.cell.0.3", "0", "Choose a nonempty source range.", {}},
        {"pitch.cell.0.2", "1.95", "Choose seconds inside the source recording.", {}},
        {"pitch.cell.0.2", "0.7", "Pitch regions must be ordered, nonoverlapping and inside the recording.", {}},
        {"pitch.cell.0.7", "50", "", [](const AudioPitchNote& n) { return n.strength == 0.5; }},
        {"pitch.cell.0.6", "-25.5", "", [](const AudioPitchNote& n) { return n.cents == -25.5; }},
        {"pitch.cell.0.5", "70", "", [](const AudioPitchNote& n) { return n.targetNote == 70; }},
        {"pitch.cell.0.2", "0.05", "", [](const AudioPitchNote& n) { return n.start == 2205; }},
    };
    auto& apply = desk.control<juce::TextButton>(pitch, "pitch.apply");
    for (const auto& c : cases) {
        // A copy taken before typing. It shows that a refusal leaves the stored note untouched and
        // supplies the value that repairs the cell afterwards.
        const auto draft = pitch.notes();
        // The texts go through CharPointer_UTF8 because one refusal contains en dashes, which a
        // plain char string would not convert correctly.
        desk.type(pitch, c.cell, juce::CharPointer_UTF8(c.text));
        const juce::String refusal = juce::CharPointer_UTF8(c.refusal);
        if (refusal.isEmpty()) {
            EXPECT_TRUE(pitch.cellErrors().empty()) << c.cell << " " << c.text << ": " << pitch.statusText();
            EXPECT_TRUE(c.stored(pitch.notes().front())) << c.cell << " " << c.text;
            EXPECT_TRUE(apply.isEnabled()) << c.cell << " " << c.text;
            continue;
        }
        EXPECT_EQ(pitch.statusText(), refusal) << c.cell << " " << c.text;
        EXPECT_EQ(pitch.cellErrors().size(), 1u) << c.cell << " " << c.text;
        EXPECT_EQ(pitch.notes().front().targetNote, draft.front().targetNote) << c.cell;
        EXPECT_EQ(pitch.notes().front().start, draft.front().start) << c.cell;
        EXPECT_EQ(pitch.notes().front().cents, draft.front().cents) << c.cell;
        // The refused entry stays in its cell and blocks Corrected, Apply and Create MIDI.
        EXPECT_EQ(desk.control<juce::Label>(pitch, c.cell).getText(), refusal.isEmpty() ? "" : c.text) << c.cell;
        for (const char* id : {"pitch.corrected", "pitch.apply", "pitch.midi"})
            EXPECT_FALSE(desk.control<juce::TextButton>(pitch, id).isEnabled()) << id << " after " << c.text;
        pitch.runGuardedAction([&] { pitch.process(1); });
        EXPECT_EQ(pitch.statusText(),
                  "Correct the invalid note-table value before previewing or applying, or "
                  "Analyze again to discard the draft.");
        // A valid value in the same cell clears the refusal.
        const juce::String valid = desk.control<juce::Label>(pitch, c.cell).getName().startsWith("Target")
            ? juce::String(draft.front().targetNote)
            : juce::String(c.cell).endsWith(".6") ? juce::String("0")
            : juce::String(c.cell).endsWith(".3") ? juce::String(static_cast<double>(draft.front().length) / rate, 6)
                                                  : juce::String(static_cast<double>(draft.front().start) / rate, 6);
        desk.type(pitch, c.cell, valid);
        EXPECT_TRUE(pitch.cellErrors().empty()) << c.cell << " " << valid << ": " << pitch.statusText();
        EXPECT_TRUE(apply.isEnabled()) << c.cell;
    }
    EXPECT_EQ(desk.control<juce::Label>(pitch, "pitch.cell.0.7").getName(), "Strength % for note 1");
    EXPECT_FALSE(desk.control<juce::Label>(pitch, "pitch.cell.0.4").isEditableOnSingleClick());

    // A new analysis discards every edit and every refused cell.
    desk.type(pitch, "pitch.cell.1.5", "300");
    ASSERT_FALSE(pitch.cellErrors().empty());
    desk.press(desk.control<juce::TextButton>(pitch, "pitch.analyze"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !pitch.isRunning(); }));
    EXPECT_TRUE(pitch.cellErrors().empty());
    ASSERT_EQ(pitch.notes().size(), analysed.size());
    for (std::size_t i = 0; i < analysed.size(); ++i) {
        EXPECT_EQ(pitch.notes()[i].targetNote, analysed[i].targetNote) << i;
        EXPECT_EQ(pitch.notes()[i].strength, analysed[i].strength) << i;
    }
    EXPECT_TRUE(apply.isEnabled());
}

TEST(WorkflowEditors, PitchExcerptFollowsTheSelectedNoteAndADragMovesItsTarget)
{
    PitchDesk desk;
    PitchPanel& pitch = desk.open<PitchPanel>(2);
    // Before an analysis the plot spans MIDI 48 to 72 and the excerpt is the whole short clip.
    EXPECT_DOUBLE_EQ(pitch.contour().pitchRange().lo, 48.0);
    EXPECT_DOUBLE_EQ(pitch.contour().pitchRange().range, 24.0);
    EXPECT_EQ(pitch.selectedNoteRange().start, 0u);
    EXPECT_EQ(pitch.selectedNoteRange().length, pitch.sourceRange().length);

    desk.press(desk.control<juce::TextButton>(pitch, "pitch.analyze"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !pitch.isRunning(); }));
    ASSERT_EQ(pitch.notes().size(), 3u) << pitch.statusText();
    // 0.2 s, or 8820 frames, of context on each side of the selected note.
    const std::uint64_t pad = rate / 5;
    for (int row = 0; row < 3; ++row) {
        pitch.table().selectRow(row);
        const auto& note = pitch.notes()[static_cast<std::size_t>(row)];
        const auto range = pitch.selectedNoteRange();
        // The comparison also protects the unsigned subtraction from wrapping. The first note
        // starts near 0.1 s, less than the pad, so its excerpt starts at 0.
        EXPECT_EQ(range.start, note.start > pad ? note.start - pad : 0) << row;
        // The length keeps both pads even when the start was clamped: about 0.9 s for the first
        // note. At the other end the source limits it: the third excerpt starts near 1.1 s, so
        // about 0.8 s of the 1.9 s recording remain.
        EXPECT_EQ(range.length, std::min(pitch.sourceRange().length - range.start, note.length + 2 * pad)) << row;
    }
    // Original and Corrected play the same range; each is one audition at a time.
    desk.press(desk.control<juce::TextButton>(pitch, "pitch.original"));
    EXPECT_EQ(pitch.statusText(), "Playing the original dry excerpt using the same selected-note range as Corrected.");
    EXPECT_NE(pitch.runningPreview(), 0u);
    desk.press(desk.control<juce::TextButton>(pitch, "pitch.corrected"));
    // Corrected has to process the audio before it can play, so this press needs a wait, whereas
    // Original is already playing when its press returns.
    ASSERT_TRUE(tests::pumpUntil([&] { return !pitch.isRunning(); }));
    EXPECT_EQ(pitch.statusText(), "Playing the corrected dry excerpt. The original project is unchanged.");
    EXPECT_EQ(pitch.runningPreview(), desk.ws().auditionState().auditionIdentity());

    // Dragging note 2 up by a whole plot height raises it by the range in semitones, and
    // an edit releases the running preview.
    pitch.table().selectRow(0);
    auto& plot = pitch.contour();
    desk.press(plot); // scrolls the plot into view
    // The range and box are read after scrolling and before the drag. The expected change is
    // worked out from the range in force when the mouse went down, whatever the edit does to the
    // plot afterwards.
    const auto rangeBefore = plot.pitchRange();
    const auto box = plot.noteBox(pitch.notes()[1], rangeBefore);
    auto* peer = plot.getPeer();
    ASSERT_NE(peer, nullptr);
    // Mouse events enter at the window's peer, so a point in the plot has to be converted to the
    // coordinates of the peer's component. `dy` is in plot pixels, and negative values go up.
    const auto at = [&](float dy) {
        return peer->getComponent().getLocalPoint(&plot, box.getCentre().translated(0.0f, dy));
    };
    // The drag scale leaves out 22 pixels of the plot's height, and the lower bound of 1 keeps it
    // positive. A quarter of this height should raise the note by a quarter of the range: with 24
    // semitones shown, that is 6.
    const float height = static_cast<float>(std::max(plot.getHeight() - 22, 1));
    // The events of both drags carry increasing times based on this one, 20 ms apart within a
    // drag, so they arrive as one plausible sequence.
    const auto now = juce::Time::currentTimeMillis();
    const juce::ModifierKeys down(juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(0), down, 1.0f, 0.0f, now);
    EXPECT_EQ(pitch.table().getSelectedRow(), 1);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(-height / 4.0f), down, 1.0f, 0.0f,
                           now + 20);
    // Empty modifiers mean that no button is held, which makes this event the release that ends
    // the drag.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(-height / 4.0f), {}, 1.0f, 0.0f,
                           now + 40);
    EXPECT_EQ(pitch.notes()[1].targetNote, 72 + static_cast<int>(std::lround(rangeBefore.range / 4.0)));
    EXPECT_EQ(pitch.runningPreview(), 0u);
    EXPECT_EQ(desk.control<juce::Label>(pitch, "pitch.cell.1.5").getText(), juce::String(pitch.notes()[1].targetNote));

    // A drag step too small to move the note by a semitone is still an edit of the draft:
    // the preview stops and the target stays.
    desk.press(desk.control<juce::TextButton>(pitch, "pitch.original"));
    ASSERT_NE(pitch.runningPreview(), 0u);
    // Pressing Original may have scrolled the plot away. `reveal` brings it back without a click,
    // so the drag below is the first mouse input the plot gets while the preview plays.
    desk.reveal(plot);
    const int keptTarget = pitch.notes()[1].targetNote;
    // The note has moved since the first drag and the plot may show a different range, so the box
    // has to be fetched again. The old one could miss the note.
    const auto movedBox = plot.noteBox(pitch.notes()[1], plot.pitchRange());
    const auto atMoved = [&](float dy) {
        return peer->getComponent().getLocalPoint(&plot, movedBox.getCentre().translated(0.0f, dy));
    };
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, atMoved(0), down, 1.0f, 0.0f, now + 60);
    // One pixel is far less than half a semitone on a plot of normal height: with 24 semitones
    // over 200 pixels it is 0.12, which rounds to no change.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, atMoved(-1.0f), down, 1.0f, 0.0f, now + 80);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, atMoved(-1.0f), {}, 1.0f, 0.0f, now + 100);
    EXPECT_EQ(pitch.notes()[1].targetNote, keptTarget);
    EXPECT_EQ(pitch.runningPreview(), 0u);
}

TEST(WorkflowEditors, PitchExcerptIsAtMostFiveSeconds)
{
    auto asset = std::make_shared<AudioAsset>(*melodyAsset());
    // Extends the 1.9 s melody with silence to 7 s. No analysis is run, so the excerpt would be
    // the whole clip if nothing limited it to 5 s, or 220500 frames.
    asset->pcmFloat.resize(static_cast<std::size_t>(7 * rate), 0.0f);
    EditorDesk desk(asset);
    PitchPanel& pitch = desk.open<PitchPanel>(2);
    EXPECT_EQ(pitch.selectedNoteRange().start, 0u);
    EXPECT_EQ(pitch.selectedNoteRange().length, 5u * rate);
}

struct TimingDesk : EditorDesk {
    explicit TimingDesk(std::shared_ptr<const AudioAsset> asset, double baseTempo = 120.0)
        : EditorDesk(std::move(asset), baseTempo)
    {}
    // Valid only while the timing editor is open, and so are `build` and `markers`, which go
    // through it.
    TimingPanel& timing() { return *editor<TimingPanel>(); }
    // The text is set with a change message, so the panel learns about the new tempo just as if it
    // had been typed. A refused tempo starts no work, in which case the wait ends at once and the
    // reason is in the status text.
    void build(const juce::String& bpm)
    {
        control<juce::TextEditor>(timing(), "timing.bpm").setText(bpm, true);
        press(control<juce::TextButton>(timing(), "timing.linear"));
        EXPECT_TRUE(tests::pumpUntil([&] { return !timing().isRunning(); }));
    }
    std::vector<WarpMarker> markers() { return timing().draftMarkers(); }
};

TEST(WorkflowEditors, TimingBuildsARegularGridFromATypedTempo)
{
    TimingDesk desk(clickAsset(4.0, 0.5), 90.0);
    const Song before = desk.song();
    TimingPanel& timing = desk.open<TimingPanel>(5);
    EXPECT_EQ(desk.ws().workflowEditorWindow()->getName(), "Audio timing and beat markers");
    // A clip that does not follow tempo opens with its two endpoints at the base tempo, in the draft only.
    EXPECT_FALSE(before.tracks[static_cast<std::size_t>(desk.track)].audioClips.front().tempoFollow.has_value());
    EXPECT_EQ(desk.control<juce::TextEditor>(timing, "timing.bpm").getText(), "90.000000");
    ASSERT_EQ(desk.markers().size(), 2u);
    EXPECT_EQ(desk.markers().front().id, "warp-start");
    EXPECT_EQ(desk.markers().back().id, "warp-end");
    // Four seconds at the song's 90 BPM are 6 beats, and at 960 ticks per beat that makes 5760.
    EXPECT_EQ(timing.draftTiming().sourceLengthTicks, 5760);

    // Ticks are 4 s * BPM / 60 * 960, so 20 BPM gives 1280 and 400 BPM gives 25600. Both limits
    // are themselves accepted. The 120 row has to stay last, because the checks after the loop
    // look at the grid it leaves.
    struct Case {
        const char* bpm;
        const char* status;
        std::int64_t ticks; // 0: refused, the draft unchanged
    } cases[]{
        {"19.99", "Source BPM must be from 20 to 400.", 0},
        {"400.01", "Source BPM must be from 20 to 400.", 0},
        {"fast", "Enter a finite number using a decimal point.", 0},
        {"20", "Regular beat grid loaded from the entered source BPM. Review markers before Confirm timing.", 1280},
        {"400", "Regular beat grid loaded from the entered source BPM. Review markers before Confirm timing.", 25600},
        {"120", "Regular beat grid loaded from the entered source BPM. Review markers before Confirm timing.", 7680},
    };
    auto& confirm = desk.control<juce::TextButton>(timing, "timing.apply");
    auto& preview = desk.control<juce::TextButton>(timing, "timing.preview");
    for (const auto& c : cases) {
        // Remembered before building, since a refused tempo must leave the draft at the length of
        // the previous successful build.
        const auto ticks = timing.draftTiming().sourceLengthTicks;
        desk.build(c.bpm);
        EXPECT_EQ(timing.statusText(), c.status) << c.bpm;
        EXPECT_EQ(timing.draftTiming().sourceLengthTicks, c.ticks != 0 ? c.ticks : ticks) << c.bpm;
        // A typed tempo that was not built disables Preview draft and Confirm timing.
        EXPECT_EQ(confirm.isEnabled(), c.ticks != 0) << c.bpm;
        EXPECT_EQ(preview.isEnabled(), c.ticks != 0) << c.bpm;
        // Counts the beats strictly inside the clip plus two endpoints. 1280 ticks give 1279 / 960
        // + 2 = 3 markers. For 7680, subtracting one first gives 7 + 2 = 9. Without it, the beat
        // that falls on the end would be counted twice.
        if (c.ticks != 0)
            EXPECT_EQ(desk.markers().size(), static_cast<std::size_t>((c.ticks - 1) / 960 + 2)) << c.bpm;
    }
    // 120 BPM over 4 s: 7680 ticks, nine markers on evenly spaced frames.
    const auto markers = desk.markers();
    ASSERT_EQ(markers.size(), 9u);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        // Interior ids carry their tick, so marker 3 is "manual-beat-2880". The endpoints keep
        // fixed names and are the only pinned markers of a fresh grid.
        const std::string name = i == 0 ? "warp-start" : i == 8 ? "warp-end" : "manual-beat-" + std::to_string(960 * i);
        EXPECT_EQ(markers[i].id, name);
        EXPECT_EQ(markers[i].tick, static_cast<std::int64_t>(960 * i));
        EXPECT_EQ(markers[i].sourceFrame, 22050u * i);
        EXPECT_EQ(markers[i].pinned, i == 0 || i == 8) << i;
    }
    // Column 2 shows source seconds and column 3 the target beat. Beats are counted from 1, so
    // tick 2880 is shown as 2880 / 960 + 1 = 4.
    EXPECT_EQ(desk.control<juce::Label>(timing, "timing.cell.3.2").getText(), "1.500000");
    EXPECT_EQ(desk.control<juce::Label>(timing, "timing.cell.3.3").getText(), "4.000000");

    // Typing a tempo says what to do; building adopts it again.
    desk.control<juce::TextEditor>(timing, "timing.bpm").setText("121", true);
    // A JUCE text editor delivers its change message through the message loop, so the button's
    // state follows only after pumping.
    ASSERT_TRUE(tests::pumpUntil([&] { return !confirm.isEnabled(); }));
    EXPECT_EQ(timing.statusText(),
              "Click Build from BPM to update the private grid using this tempo; Confirm timing "
              "applies the reviewed markers.");
    timing.runGuardedAction([&] { timing.process(true); });
    EXPECT_EQ(timing.statusText(), "Click Build from BPM before applying the changed source tempo.");
    // A millionth of a BPM away from the built tempo counts as the same tempo, so Confirm timing
    // comes back without a rebuild.
    desk.control<juce::TextEditor>(timing, "timing.bpm").setText("120.000001", true);
    ASSERT_TRUE(tests::pumpUntil([&] { return confirm.isEnabled(); }));
    EXPECT_EQ(desk.song(), before); // every build stayed private
}

TEST(WorkflowEditors, TimingMarkerEditsFollowTheirRules)
{
    TimingDesk desk(clickAsset(4.0, 0.5));
    TimingPanel& timing = desk.open<TimingPanel>(5);
    desk.build("120");
    ASSERT_EQ(desk.markers().size(), 9u);
    auto& add = desk.control<juce::TextButton>(timing, "timing.add");
    auto& remove = desk.control<juce::TextButton>(timing, "timing.remove");
    // The texts are set without change messages, so this relies on Add reading both fields at the
    // moment it is pressed.
    const auto addAt = [&](const char* seconds, const char* beat) {
        desk.control<juce::TextEditor>(timing, "timing.source-seconds").setText(seconds, false);
        desk.control<juce::TextEditor>(timing, "timing.target-beat").setText(beat, false);
        desk.press(add);
    };
    // Beat 1 is tick 0 and beat 9 is tick 7680, so the first two rows hit the endpoints exactly
    // and are refused. In the last row beat 3.6 is tick 2496, before the marker at 2880, yet 1.6 s
    // lies after that marker's 1.5 s.
    struct Case {
        const char* seconds;
        const char* beat;
        const char* refusal; // empty: added
    } additions[]{
        {"0.1", "1", "New markers must be strictly inside the source range."},
        {"3.9", "9", "New markers must be strictly inside the source range."},
        {"4.1", "5", "Choose seconds inside the source recording."},
        {"1.2", "3.5", ""}, // between beats 3 and 4, before 1.5 s
        {"1.6", "3.6", ""}, // after the beat at 1.5 s but before it in ticks: the ordering rule
    };
    for (const auto& c : additions) {
        const auto count = desk.markers().size();
        // Clears the message of the previous row, so the final check for some text in the status
        // can only be met by this press.
        timing.setStatus({});
        addAt(c.seconds, c.beat);
        if (*c.refusal != 0) {
            EXPECT_EQ(timing.statusText(), c.refusal) << c.seconds << " " << c.beat;
            EXPECT_EQ(desk.markers().size(), count);
        } else if (std::string(c.seconds) == "1.2") {
            ASSERT_EQ(desk.markers().size(), count + 1) << timing.statusText();
            // Beat 3.5 is tick 2.5 * 960 = 2400, between 1920 and 2880, so the marker takes index
            // 3 and moves the later ones up by one. That is why the end marker is row 9 from here
            // on.
            const WarpMarker added = desk.markers()[3];
            EXPECT_EQ(added.tick, 2400);
            EXPECT_EQ(added.sourceFrame, 52920u);
            EXPECT_EQ(added.id.rfind("warp-", 0), 0u) << added.id;
            EXPECT_FALSE(added.pinned);
        } else {
            EXPECT_EQ(desk.markers().size(), count) << "crossing marker accepted";
            EXPECT_FALSE(timing.statusText().isEmpty());
        }
    }
    ASSERT_EQ(desk.markers().size(), 10u);

    // Endpoints: not editable, pinned, disabled, not removable.
    EXPECT_FALSE(desk.control<juce::Label>(timing, "timing.cell.0.2").isEditableOnSingleClick());
    EXPECT_TRUE(desk.control<juce::Label>(timing, "timing.cell.1.2").isEditableOnDoubleClick());
    for (const char* id : {"timing.pin.0", "timing.pin.9"}) {
        EXPECT_TRUE(desk.control<juce::ToggleButton>(timing, id).getToggleState()) << id;
        EXPECT_FALSE(desk.control<juce::ToggleButton>(timing, id).isEnabled()) << id;
    }
    EXPECT_EQ(desk.control<juce::ToggleButton>(timing, "timing.pin.2").getName(),
              "Keep marker 3 fixed when applying groove");
    // No selection, the first marker and the last marker: all three get the same refusal.
    for (int row : {-1, 0, 9}) {
        timing.table().selectRow(row);
        desk.press(remove);
        EXPECT_EQ(timing.statusText(), "Select an interior marker. Source endpoints cannot be removed.") << row;
    }
    // Row 4 is the beat at tick 2880, pushed up by the added marker. Once it has gone, 3840
    // follows the added marker, which stays in row 3 and is the one edited below.
    timing.table().selectRow(4);
    desk.press(remove);
    ASSERT_EQ(desk.markers().size(), 9u);
    EXPECT_EQ(desk.markers()[4].id, "manual-beat-3840");

    // A pin is kept in the draft.
    desk.press(desk.control<juce::ToggleButton>(timing, "timing.pin.2"));
    EXPECT_TRUE(desk.markers()[2].pinned) << timing.statusText().toStdString();

    // Cell edits: the range check, then the ordering rule; a refusal blocks Add, Remove and Confirm.
    struct Edit {
        const char* cell;
        const char* text;
        bool accepted;
        const char* refusal;
    } edits[]{
        {"timing.cell.3.3", "0.5", false, "Place the beat inside the source range."},
        {"timing.cell.3.3", "10", false, "Place the beat inside the source range."},
        {"timing.cell.3.3", "1", false, nullptr}, // inside the range, refused by the ordering rule
        {"timing.cell.3.2", "9", false, "Choose seconds inside the source recording."},
        {"timing.cell.3.3", "4.25", true, nullptr},
        {"timing.cell.3.2", "1.55", true, nullptr},
    };
    for (const auto& e : edits) {
        const auto draft = desk.markers();
        desk.type(timing, e.cell, e.text);
        if (e.accepted) {
            EXPECT_TRUE(timing.cellErrors().empty()) << e.cell << " " << e.text << ": " << timing.statusText();
            EXPECT_EQ(timing.statusText(),
                      "Marker draft updated. Confirm timing prepares the audio and publishes one Undo edit.");
            continue;
        }
        if (e.refusal != nullptr)
            EXPECT_EQ(timing.statusText(), e.refusal) << e.cell << " " << e.text;
        EXPECT_EQ(timing.cellErrors().size(), 1u) << e.cell << " " << e.text;
        EXPECT_EQ(desk.markers(), draft) << e.cell << " " << e.text;
        EXPECT_EQ(desk.control<juce::Label>(timing, e.cell).getText(), e.text);
        EXPECT_FALSE(desk.control<juce::TextButton>(timing, "timing.apply").isEnabled());
        desk.press(add);
        EXPECT_EQ(timing.statusText(), "Correct invalid timing table values before adding a marker.");
        // Selects an interior row, so that the refusal can only be due to the invalid cell and not
        // to the endpoint rule.
        timing.table().selectRow(3);
        desk.press(remove);
        EXPECT_EQ(timing.statusText(), "Correct invalid timing table values before removing a marker.");
        timing.runGuardedAction([&] { timing.process(true); });
        EXPECT_EQ(timing.statusText(),
                  "Correct invalid timing table values or rebuild the marker draft before continuing.");
        // The last character of the id is the column: 3 is the beat, anything else the seconds.
        // Retyping the original value clears the error and leaves the marker as the next row
        // expects it.
        desk.type(timing, e.cell, std::string(e.cell).back() == '3' ? "3.5" : "1.2"); // its value again
        EXPECT_TRUE(timing.cellErrors().empty()) << e.cell << ": " << timing.statusText();
    }
    // Beat 4.25 is 3.25 * 960 = 3120 ticks, and 1.55 s is 68355 frames.
    EXPECT_EQ(desk.markers()[3].tick, 3120);
    EXPECT_EQ(desk.markers()[3].sourceFrame, 68355u);
    // A rebuild starts again from the project: edits and pins go.
    desk.type(timing, "timing.cell.3.3", "0");
    ASSERT_FALSE(timing.cellErrors().empty());
    desk.build("120");
    EXPECT_TRUE(timing.cellErrors().empty());
    EXPECT_FALSE(desk.markers()[2].pinned);
    // Index 3 is the plain fourth beat again, so both the added marker and the removal have been
    // undone, not just the cell edits.
    EXPECT_EQ(desk.markers()[3].tick, 2880);
}

TEST(WorkflowEditors, TimingConfirmsAsOneStepAndTheClipFollowsTheMarkers)
{
    // Clicks every 0.6 s: a 100 BPM recording, in a 120 BPM song.
    TimingDesk desk(clickAsset(4.8, 0.6));
    const Song before = desk.song();
    const std::size_t undo = desk.ws().session().undoCount();
    TimingPanel& timing = desk.open<TimingPanel>(5);
    // 4.8 s at 100 BPM are 8 beats, or 7680 ticks, which gives nine markers, the first eight of
    // them on clicks.
    desk.build("100");
    ASSERT_EQ(desk.markers().size(), 9u);
    desk.press(desk.control<juce::ToggleButton>(timing, "timing.pin.4"));
    // The click at 1.2 s is moved from beat 3 to beat 3.5.
    desk.type(timing, "timing.cell.2.3", "3.5");
    ASSERT_TRUE(timing.cellErrors().empty()) << timing.statusText();

    desk.press(desk.control<juce::TextButton>(timing, "timing.original"));
    EXPECT_EQ(timing.statusText(), "Playing the original dry clip timing.");
    desk.press(desk.control<juce::TextButton>(timing, "timing.preview"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !timing.isRunning(); }));
    EXPECT_EQ(timing.statusText(),
              "Playing the private timing draft. Confirm timing is required to change the project.");
    EXPECT_EQ(desk.song(), before);

    desk.press(desk.control<juce::TextButton>(timing, "timing.apply"));
    // A successful Confirm closes the editor, so `timing` must not be used beyond this point.
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.editor<TimingPanel>() == nullptr; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), undo + 1);
    EXPECT_EQ(desk.ws().session().undoLabel(), "Confirm audio timing");
    const AudioClip& clip = desk.clip();
    ASSERT_TRUE(clip.tempoFollow.has_value());
    const auto& markers = clip.tempoFollow->warpMarkers;
    ASSERT_EQ(markers.size(), 9u);
    EXPECT_TRUE(markers[4].pinned);
    EXPECT_EQ(clip.tempoFollow->sourceLengthTicks, 7680);

    // The rendered clip plays each click on its beat of the 120 BPM song, every 0.5 s,
    // except the moved one, half a beat late.
    ASSERT_NE(clip.asset, nullptr);
    // Reads from the clip's own start in the new asset and at most 4 s of it, enough for the eight
    // clicks expected between 0 and 3.5 s.
    const auto rendered =
        framesOf(*clip.asset, clip.sourceStartFrame, std::min<std::uint64_t>(clip.frameCount, 4 * rate));
    std::vector<double> onsets;
    // A click swings past the threshold many times, so further crossings within 0.2 s of an onset
    // are ignored. That gap has to stay below 0.25 s, the distance from the moved click at 1.25 s
    // to the next one at 1.5 s.
    for (std::size_t i = 0; i < rendered.size(); ++i)
        if (std::abs(rendered[i]) > 0.2f && (onsets.empty() || i / double(rate) - onsets.back() > 0.2))
            onsets.push_back(i / double(rate));
    ASSERT_GE(onsets.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(onsets[i], i == 2 ? 1.25 : 0.5 * static_cast<double>(i), 0.01) << i;

    desk.ws().applyHistory(false);
    EXPECT_EQ(desk.song(), before);
}

TEST(WorkflowEditors, TimingAnalysisProposesBeatsOrSaysThereIsNoPulse)
{
    // The second recording has a period longer than itself, so it holds one click at 0 and no beat
    // to find.
    struct Case {
        std::shared_ptr<const AudioAsset> asset;
        const char* status;
    } cases[]{
        {clickAsset(6.0, 0.5),
         "Proposed beats loaded. Check the source seconds and target beats, then Confirm timing. Analysis alone does "
         "not change the project."},
        {clickAsset(6.0, 100.0),
         "No reliable pulse was found. Enter the source BPM and Build from BPM, then inspect or add markers manually."},
    };
    for (const auto& c : cases) {
        // A fresh workspace for each recording, so the proposed markers of the first cannot show
        // up in the second.
        TimingDesk desk(c.asset);
        TimingPanel& timing = desk.open<TimingPanel>(5);
        desk.control<juce::TextEditor>(timing, "timing.bpm").setText("500", true);
        desk.press(desk.control<juce::TextButton>(timing, "timing.analyze"));
        // Checked without pumping: the typed tempo is validated before any analysis begins, so the
        // refusal is there as soon as the press returns.
        EXPECT_EQ(timing.statusText(), "Source BPM must be from 20 to 400.");
        desk.control<juce::TextEditor>(timing, "timing.bpm").setText("120", true);
        desk.press(desk.control<juce::TextButton>(timing, "timing.analyze"));
        ASSERT_TRUE(tests::pumpUntil([&] { return !timing.isRunning(); }));
        EXPECT_EQ(timing.statusText(), c.status);
        if (c.asset->pcmFloat.size() > 0 && std::string(c.status).rfind("Proposed", 0) == 0) {
            EXPECT_NEAR(timing.sourceBpm(), 120.0, 1.0);
            // The analysis writes the tempo it found into the field, with six decimals, so the
            // field and the draft agree and Confirm timing is enabled without a rebuild.
            EXPECT_EQ(desk.control<juce::TextEditor>(timing, "timing.bpm").getText(),
                      juce::String(timing.sourceBpm(), 6));
            // Interior markers sit on clicks.
            const auto markers = desk.markers();
            ASSERT_GT(markers.size(), 4u);
            // Skips both endpoints, which mark the ends of the recording and need not lie on a
            // click.
            for (std::size_t i = 1; i + 1 < markers.size(); ++i) {
                const double seconds = static_cast<double>(markers[i].sourceFrame) / rate;
                // Compares with the nearest multiple of 0.5 s, so the check does not depend on
                // which beats were proposed: a marker at 1.52 s is measured against 1.5 and passes
                // with 0.02.
                EXPECT_NEAR(seconds, 0.5 * std::round(seconds / 0.5), 0.03) << i;
            }
            EXPECT_TRUE(desk.control<juce::TextButton>(timing, "timing.apply").isEnabled());
        } else {
            // When no pulse is found, the draft keeps just the two endpoints it opened with.
            EXPECT_EQ(desk.markers().size(), 2u);
        }
    }
}

} // namespace
} // namespace velmora
