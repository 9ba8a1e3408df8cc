// The timeline's gestures as the mouse makes them, through the window's peer: each
// edit is one undo step that undo takes back, and the refusals add none.

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "model/audio/audio_clip_queries.h"
#include "tests/desktop/open_workspace.h"
#include "theme/studio_look_and_feel.h"
#include "tests/desktop/timeline_song.h"

namespace velmora::desktop {
namespace {

using Mods = juce::ModifierKeys;

// Drives a real workspace window with synthetic mouse, wheel and key events, then compares the
// song, undo count, selection, tooltips and pixels with worked-out values. The fixture opens a
// 16-bar song and turns ticks and track numbers into canvas points. Its click is built on drag,
// and drag on send, which hands each event to the native peer with an advancing clock and matching
// process-wide modifiers. Edits may finish in a background job, so tests call settle before they
// read a result that depends on one. Most tests are tables of cases run in one loop, and several
// rely on undo to give the next case the same song.
struct TimelineMouse {
    tests::DesktopWorkspace open;
    // The clock for synthetic events starts at the present and only moves forward. The gaps
    // between events decide whether two presses count as a double-click.
    juce::int64 time = juce::Time::currentTimeMillis();

    TimelineMouse()
    {
        // The window comes up before the song is opened, because send needs a view that already
        // has a peer. The short pump at the end lets pending layout and messages run before a test
        // measures anything.
        open.show();
        open.ws().session().open(tests::timelineSong(), std::nullopt, true, nullptr, nullptr);
        open.ws().refresh();
        tests::pumpFor(20);
    }
    TimelineView& view() { return open.ws().timelineView(); }
    const Song& song() { return open.ws().currentSong(); }
    double scale() { return view().pixelsPerTick(); }
    // The scale is read on each call, so the result follows zoom changes. Tick 0 lies at x = 0, so
    // the same function also gives widths: xOf(bar / 4) is a quarter bar in pixels.
    float xOf(std::int64_t tick) { return static_cast<float>(static_cast<double>(tick) * scale()); }
    // The offset of 24 is half of the 48-pixel row the song opens with. After a change of row
    // height the point is still in the row but no longer in its middle.
    float rowMiddle(int track) { return static_cast<float>(view().trackTop(track) + 24); }

    // Takes a point in the timeline's own canvas coordinates. The assertion on the peer returns
    // from this helper only, so a calling test goes on after a failure here.
    void send(juce::Point<float> canvas, Mods mods)
    {
        auto* peer = view().getPeer();
        ASSERT_NE(peer, nullptr);
        // The peer expects positions relative to its own component, so the canvas point is mapped
        // through the component tree. This also accounts for how far the viewport is scrolled.
        const auto at = peer->getComponent().getLocalPoint(&view(), canvas);
        time += 40;
        // The keyboard's modifiers reach mouse events through the process-wide state, as a real keyboard sets it.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time);
        // Buttons are taken out again but held keys remain, so code that runs between two events
        // still sees Shift or Ctrl. Whoever calls send directly with held keys must clear them
        // afterwards.
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }
    // Press, move in steps to `to` (calling `midway` halfway), release there.
    void drag(juce::Point<float> from, juce::Point<float> to, Mods held = {}, const std::function<void()>& midway = {})
    {
        // The button is added to the held keys. Press, move and release are told apart only by
        // whether this flag is present and whether it was present in the event before.
        const Mods down = held.withFlags(Mods::leftButtonModifier);
        // A hover without the button comes first, so the press that follows lands where the
        // pointer already is.
        send(from, held);
        send(from, down);
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            // Each point is computed from the start and not from the last point, so rounding does
            // not build up. An 800-pixel drag moves in steps of 100, and step 8 lands on the end
            // point.
            send(from + (to - from) * (static_cast<float>(i) / steps), down);
            // The callback runs after the fourth of eight moves, with the button still down from
            // the view's side. Four more moves and the release follow whatever it does.
            if (i == steps / 2 && midway)
                midway();
        }
        // Sending the end point without the button is the release. It adds no further movement.
        send(to, held);
        juce::ModifierKeys::currentModifiers = Mods();
        time += 1000; // never a double-click
    }
    // A click is a drag of no distance: press, eight moves on the spot, release. It therefore also
    // shows that such moves do not start a drag.
    void click(juce::Point<float> at, Mods held = {}) { drag(at, at, held); }
    void settle()
    {
        // Waits for the background job first and then pumps a little longer, so that messages
        // posted when the job ends are handled too.
        tests::pumpUntil([&] { return !open.ws().isJobRunning(); });
        tests::pumpFor(30);
    }
    // The reference points into the current song, so it is read at once and not kept across an
    // edit or undo. An unknown id throws, which ends the test with that id in the message.
    const MidiClip& midi(int track, const std::string& id)
    {
        for (const auto& clip : song().tracks[static_cast<std::size_t>(track)].midiClips)
            if (clip.id == id)
                return clip;
        throw std::runtime_error("no clip " + id);
    }
    // Relies on track 2 holding at least one audio clip with "voice" first. Copies are appended
    // behind it, so it stays in front.
    const AudioClip& voice() { return song().tracks[2].audioClips.front(); }
};

// The cases share one workspace. Each accepted edit is undone before the next case, so all the
// expected positions are worked out from the song as it was opened.
TEST(TimelineMouse, EachGestureIsOneUndoStepAndTheRefusalsAddNone)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    const std::int64_t bar = 3840;

    struct Case {
        const char* name;
        // Runs before the song and undo count are recorded, so nothing it does is counted against
        // the gesture.
        std::function<void()> prepare; // tool and selection
        std::function<void()> gesture;
        std::function<void()> check; // after the edit
        // True means exactly one new undo step, then check and undo. False means no step and an
        // unchanged song; check is then not called and may be empty.
        bool step;
        const char* status = nullptr; // when not null, the status line afterwards
    };
    const Case cases[] = {
        {"move two bars", [&] { ws.selectTool(1); },
         [&] {
             // The clip is held at its middle, away from both edge zones. The pointer goes from
             // tick 1920 to 9600, a move of 7680, which takes the start from 0 to bar 3.
             m.drag({m.xOf(bar / 2), m.rowMiddle(0)}, {m.xOf(bar / 2 + 2 * bar), m.rowMiddle(0)});
         },
         [&] { EXPECT_EQ(m.midi(0, "lead").startTick, 2 * bar); }, true},
        {"copy two bars on", [&] { ws.selectTool(6); },
         [&] {
             m.drag({m.xOf(bar / 2), m.rowMiddle(0)}, {m.xOf(bar / 2 + 2 * bar), m.rowMiddle(0)}, Mods::ctrlModifier);
         },
         [&] {
             const auto& clips = m.song().tracks[0].midiClips;
             // The size is asserted before the second clip is indexed. An assertion inside a
             // lambda leaves the lambda only, so the undo below still runs.
             ASSERT_EQ(clips.size(), 2u);
             EXPECT_EQ(m.midi(0, "lead").startTick, 0);
             EXPECT_EQ(clips[1].startTick, 2 * bar);
             EXPECT_EQ(clips[1].patternId, "pattern-lead"); // a linked copy
         },
         true},
        {"trim the end", [&] { ws.selectTool(1); },
         [&] {
             // Two pixels inside the end is within the resize zone. Both points carry the same
             // offset, so the distance is exactly half a bar and the length goes from 3840 to
             // 1920.
             m.drag({m.xOf(bar) - 2.0f, m.rowMiddle(0)}, {m.xOf(bar / 2) - 2.0f, m.rowMiddle(0)});
         },
         [&] { EXPECT_EQ(m.midi(0, "lead").lengthTicks, bar / 2); }, true},
        {"fade out",
         [&] {
             ws.selectTrack(2);
             ws.selectTool(3);
         },
         [&] {
             const float y = m.rowMiddle(2);
             // The drag covers a quarter bar, 960 ticks or 0.5 s at two seconds a bar. The
             // expected fade is that distance and not the release point, which lies 1 s before the
             // clip's end.
             m.drag({m.xOf(bar + bar * 3 / 4), y}, {m.xOf(bar + bar / 2), y});
         },
         [&] { EXPECT_NEAR(m.voice().fadeOut, 0.5, 0.02); }, true},
        {"split", [&] { ws.selectTool(4); },
         [&] {
             // Tick 17280 is the middle of "bass-b", which spans 15360 to 19200. The left half
             // keeps the id with 1920 ticks, and the right half becomes the track's third clip.
             m.click({m.xOf(4 * bar + bar / 2), m.rowMiddle(1)});
         },
         [&] {
             ASSERT_EQ(m.song().tracks[1].midiClips.size(), 3u);
             EXPECT_EQ(m.midi(1, "bass-b").lengthTicks, bar / 2);
         },
         true},
        {"erase", [&] { ws.selectTool(5); },
         [&] {
             m.click({m.xOf(2 * bar + bar / 2), m.rowMiddle(1)});
         },
         [&] { EXPECT_EQ(m.song().tracks[1].midiClips.size(), 1u); }, true},
        {"gain 200 pixels up",
         [&] {
             ws.selectTrack(2);
             ws.selectTool(8);
         },
         [&] {
             const float x = m.xOf(bar + bar / 2);
             // The row's middle is at y = 148, so the release is at -52, above the canvas. The
             // drag must go on following the pointer out there.
             m.drag({x, m.rowMiddle(2)}, {x, m.rowMiddle(2) - 200.0f});
             // The job is waited for inside the gesture, because the loop reads the undo count as
             // soon as the gesture returns.
             m.settle();
         },
         [&] { EXPECT_FLOAT_EQ(m.voice().gain, 2.0f); }, true},
        {"repeat over 2.5 lengths",
         [&] {
             ws.selectTrack(2);
             ws.selectTool(9);
         },
         [&] {
             const float y = m.rowMiddle(2);
             // The drag is 9600 ticks long, two and a half times the clip. The expected count of 3
             // is the original and two repeats, so the remaining half length adds no clip.
             m.drag({m.xOf(bar + bar / 2), y}, {m.xOf(bar + bar / 2 + bar * 5 / 2), y});
             m.settle();
         },
         [&] { EXPECT_EQ(m.song().tracks[2].audioClips.size(), 3u); }, true},
        {"group of three on two tracks",
         [&] {
             ws.selectTool(1);
             // The second argument names the primary clip, here the one the drag takes hold of.
             // All three clips must then move by the same two bars, across both tracks.
             ws.setTimelineClipSelection({{"track-Lead", "lead"}, {"track-Bass", "bass-a"}, {"track-Bass", "bass-b"}},
                                         {"track-Bass", "bass-a"});
         },
         [&] {
             m.drag({m.xOf(2 * bar + bar / 2), m.rowMiddle(1)}, {m.xOf(4 * bar + bar / 2), m.rowMiddle(1)});
         },
         [&] {
             EXPECT_EQ(m.midi(0, "lead").startTick, 2 * bar);
             EXPECT_EQ(m.midi(1, "bass-a").startTick, 4 * bar);
             EXPECT_EQ(m.midi(1, "bass-b").startTick, 6 * bar);
             EXPECT_EQ(ws.selectedTimelineClipRefs().size(), 3u);
         },
         true},
        {"move past the end grows the song", [&] { ws.selectTool(6); },
         [&] {
             // The clip moves 12 bars to start where the 16-bar song ends, so its own bar makes
             // the new length 17. The undo check below then covers the length as well as the clip.
             m.drag({m.xOf(4 * bar + bar / 2), m.rowMiddle(1)}, {m.xOf(16 * bar + bar / 2), m.rowMiddle(1)});
         },
         [&] {
             EXPECT_EQ(m.midi(1, "bass-b").startTick, 16 * bar);
             EXPECT_EQ(m.song().lengthTicks(), 17 * bar);
         },
         true, "The song grew to 17 bars to fit. Undo restores its length."},
        {"copy released at its start",
         [&] { ws.selectTool(1); },
         [&] {
             const juce::Point<float> at{m.xOf(bar / 2), m.rowMiddle(0)};
             // Past the threshold vertically, on the same row and the same grid line.
             m.drag(at, at + juce::Point<float>(1.0f, 10.0f), Mods::ctrlModifier);
         },
         {},
         false},
        {"Escape mid-drag",
         [&] { ws.selectTool(1); },
         [&] {
             // Escape arrives after the fourth move, but the remaining moves and the release are
             // still sent. None of them may take the cancelled drag up again.
             m.drag({m.xOf(bar / 2), m.rowMiddle(0)}, {m.xOf(bar / 2 + 3 * bar), m.rowMiddle(0)}, {},
                    [&] { tests::pressKey(m.view(), juce::KeyPress(juce::KeyPress::escapeKey)); });
         },
         {},
         false},
        {"fade on a MIDI clip",
         [&] {
             ws.selectTrack(2);
             ws.selectTool(3);
         },
         [&] {
             // The audio track is the selected one, yet the drag is on the MIDI row. The refusal
             // must go by the clip under the pointer and not by the selected track.
             m.drag({m.xOf(bar / 2), m.rowMiddle(0)}, {m.xOf(bar), m.rowMiddle(0)});
         },
         {},
         false,
         "This tool requires an audio clip. Choose Select or Move for MIDI."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a selection left by an earlier case, such as the group of three, would
        // change what the next drag moves.
        ws.setTimelineClipSelection({}, {});
        c.prepare();
        // A full copy and not a reference, since the current song changes under it. The later
        // comparison then covers the whole song, not just the clip that was dragged.
        const Song before = m.song();
        const std::size_t steps = ws.undoCount();
        c.gesture();
        EXPECT_EQ(ws.undoCount(), steps + (c.step ? 1 : 0));
        if (c.status != nullptr)
            EXPECT_EQ(m.open.status(), juce::String(c.status));
        if (!c.step) {
            EXPECT_EQ(m.song(), before);
            continue;
        }
        c.check();
        // The argument false asks for undo. One call must bring back the whole earlier song, which
        // shows that the gesture was not split over several steps.
        ws.applyHistory(false);
        m.settle();
        EXPECT_EQ(m.song(), before);
    }

    // The fade-in handle's hover text reads its length and curve.
    ws.selectTool(1);
    // The height 43 is the 48-pixel row less 5, and the top is 2 pixels below the row's top. Both
    // must match the drawn clip or the point misses the handle.
    const auto handles = audioClipFadeHandles(m.song(), m.voice(), m.scale(), m.view().trackTop(2) + 2.0, 43.0);
    // A handle without size would leave the hover below with nothing to aim at.
    ASSERT_GT(handles.inSize, 0.0);
    m.send({static_cast<float>(handles.inX + handles.inSize / 2), static_cast<float>(handles.inY + handles.inSize / 2)},
           {});
    EXPECT_TRUE(m.view().getTooltip().contains(juce::String::fromUTF8("Fade in: 250.000 ms \xc2\xb7 Linear.")))
        << m.view().getTooltip();
}

// While a clip is held by the mouse, the Edit commands and the main-menu shortcuts wait:
// a key pressed halfway through a move neither deletes, copies nor duplicates the clip
// that the release is about to place, and the move itself is the one undo step.
TEST(TimelineMouse, EditKeysWaitWhileAClipIsHeld)
{
    struct Case {
        const char* name;
        juce::KeyPress key;
    };
    const Case cases[] = {
        {"Delete", juce::KeyPress(juce::KeyPress::deleteKey)},
        {"Backspace", juce::KeyPress(juce::KeyPress::backspaceKey)},
        {"Ctrl+X", juce::KeyPress('x', Mods::ctrlModifier, 0)},
        {"Ctrl+D", juce::KeyPress('d', Mods::ctrlModifier, 0)},
        {"Ctrl+V", juce::KeyPress('v', Mods::ctrlModifier, 0)},
        {"L (a main-menu shortcut)", juce::KeyPress('l', {}, 0)},
    };
    const std::int64_t bar = 3840;
    // A new workspace for each key keeps one case's clipboard, selection and undo history out of
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineMouse m;
        auto& ws = m.open.ws();
        ws.selectTool(1);
        ws.setTimelineClipSelection({{"track-Lead", "lead"}}, {"track-Lead", "lead"});
        ws.performEditCommand(2006); // a clip on the clipboard, for Ctrl+V
        const bool loop = ws.transport().loopOn;
        const std::size_t steps = ws.undoCount();
        // The key presses below are meant for the timeline, so it takes the keyboard focus before
        // the drag starts.
        m.view().grabKeyboardFocus();
        m.drag({m.xOf(bar / 2), m.rowMiddle(0)}, {m.xOf(bar / 2 + 2 * bar), m.rowMiddle(0)}, {}, [&] {
            // Proves that the gesture is still in progress when the key arrives. Otherwise an
            // unchanged clip would say nothing about waiting.
            ASSERT_TRUE(m.view().isGestureActive());
            tests::pressKey(m.view(), c.key);
            ws.performEditCommand(2008); // the Edit menu's Delete reaches the same command
        });
        m.settle();
        EXPECT_EQ(ws.undoCount(), steps + 1); // the move, and nothing else
        // One clip on the track rules out a paste or a duplicate as well as a delete. The start
        // checked next shows that the move itself was still completed.
        ASSERT_EQ(m.song().tracks[0].midiClips.size(), 1u);
        EXPECT_EQ(m.midi(0, "lead").startTick, 2 * bar);
        EXPECT_EQ(ws.transport().loopOn, loop);
    }
}

TEST(TimelineMouse, ClicksAndTheMarqueeChooseTheSelection)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    ws.selectTool(1);
    const std::int64_t bar = 3840;
    const TimelineClipRef lead{"track-Lead", "lead"};
    const TimelineClipRef bassA{"track-Bass", "bass-a"};
    const TimelineClipRef bassB{"track-Bass", "bass-b"};
    const TimelineClipRef voice{"track-Audio", "voice"};
    const juce::Point<float> onLead{m.xOf(bar / 2), m.rowMiddle(0)};
    const juce::Point<float> onBassA{m.xOf(2 * bar + bar / 2), m.rowMiddle(1)};
    struct Case {
        const char* name;
        // Must not be empty, because the loop takes its first entry as the primary clip.
        std::vector<TimelineClipRef> before;
        std::function<void()> gesture;
        std::vector<TimelineClipRef> after;
    };
    const Case cases[] = {
        {"a plain click in a group keeps that clip alone", {lead, bassA}, [&] { m.click(onBassA); }, {bassA}},
        // The selection reads in timeline order: track by track, then by start.
        {"Shift-click adds a clip", {bassA}, [&] { m.click(onLead, Mods::shiftModifier); }, {lead, bassA}},
        {"Shift-click on a selected clip removes it",
         {bassA, lead},
         [&] { m.click(onLead, Mods::shiftModifier); },
         {bassA}},
        {"the marquee takes every clip it meets, across tracks",
         {lead},
         [&] {
             // The rectangle spans ticks 5760 to 24960 over three rows, drawn from right to left.
             // It cuts "voice" only partly, which is enough, and misses "lead", which ends at 3840
             // and so drops out of the selection.
             m.drag({m.xOf(6 * bar + bar / 2), m.rowMiddle(0) - 10.0f}, {m.xOf(bar + bar / 2), m.rowMiddle(2)});
         },
         {bassA, bassB, voice}},
        {"Shift adds the marquee's clips to the selection",
         {lead},
         [&] {
             // The rectangle reaches back to tick 17280, the middle of "bass-b". With Shift the
             // earlier selection stays, so "lead" is kept beside it.
             m.drag({m.xOf(6 * bar + bar / 2), m.rowMiddle(1)}, {m.xOf(4 * bar + bar / 2), m.rowMiddle(1) + 5.0f},
                    Mods::shiftModifier);
         },
         {lead, bassB}},
        {"a marquee of 3 pixels takes nothing",
         {lead},
         [&] {
             // Bar 9 of the Bass row is empty. The tiny drag takes no clip and, without Shift,
             // still clears the selection.
             m.drag({m.xOf(8 * bar), m.rowMiddle(1)}, {m.xOf(8 * bar) + 3.0f, m.rowMiddle(1) + 3.0f});
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws.setTimelineClipSelection(c.before, c.before.front());
        const std::size_t steps = ws.undoCount();
        c.gesture();
        // The comparison is by order as well as content, so the expected lists must be in timeline
        // order and not in the order of the clicks.
        EXPECT_EQ(ws.selectedTimelineClipRefs(), c.after);
        EXPECT_EQ(ws.undoCount(), steps);
    }
    // Depends on the case order: the last case drags on row 1 and leaves no clip selected.
    EXPECT_EQ(ws.selection().selectedTrackIndex, 1); // the empty marquee selected its track
}

// An edge or fade drag on one clip of a larger selection leaves that clip selected alone,
// as a move does, so that what the next command acts on is the clip just changed. The
// selection may span tracks (as a marquee across rows makes it): the drag still edits the
// clip under the pointer.
TEST(TimelineMouse, ATrimOrFadeInsideASelectionLeavesThatClipSelectedAlone)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    const std::int64_t bar = 3840;
    ws.edit([&](Song& song) {
        Track& bass = song.tracks[1];
        // A copy by value, so adding to the same list afterwards cannot disturb it. It keeps the
        // pattern and length of "bass-b" and changes only id and start.
        MidiClip third = bass.midiClips.back();
        third.id = "bass-c";
        third.startTick = 6 * bar;
        bass.midiClips.push_back(third);
        Track& audio = song.tracks[2];
        // The audio copies take up bars 5 and 7, each with an empty bar before it, so their edges
        // and handles do not meet a neighbour's.
        for (const auto& [id, start] : {std::pair{"voice-2", 4 * bar}, std::pair{"voice-3", 6 * bar}}) {
            AudioClip copy = audio.audioClips.front();
            copy.id = id;
            copy.startTick = start;
            // The copies start without the fade-in of "voice", so the fade-in case draws one out
            // from nothing.
            copy.fadeIn = 0.0;
            audio.audioClips.push_back(copy);
        }
    });
    ws.refresh();
    tests::pumpFor(20);
    ws.selectTool(1);
    const std::vector<TimelineClipRef> bass{
        {"track-Bass", "bass-a"}, {"track-Bass", "bass-b"}, {"track-Bass", "bass-c"}};
    const std::vector<TimelineClipRef> voices{
        {"track-Audio", "voice"}, {"track-Audio", "voice-2"}, {"track-Audio", "voice-3"}};
    // Gives the centre of a clip's fade handle in canvas coordinates. It is called inside each
    // gesture, so it reads the song, scale and row height as they are at that moment.
    const auto fadeHandle = [&](const std::string& id, bool fadeIn) {
        for (const auto& clip : m.song().tracks[2].audioClips)
            if (clip.id == id) {
                const auto handles = audioClipFadeHandles(m.song(), clip, m.scale(), m.view().trackTop(2) + 2.0,
                                                          ws.timelineViewSettings().rowHeight - 5.0);
                return fadeIn ? juce::Point<float>(static_cast<float>(handles.inX + handles.inSize / 2),
                                                   static_cast<float>(handles.inY + handles.inSize / 2))
                              : juce::Point<float>(static_cast<float>(handles.outX + handles.outSize / 2),
                                                   static_cast<float>(handles.outY + handles.outSize / 2));
            }
        throw std::runtime_error("no clip " + id);
    };
    const auto fadeOutHandle = [&](const std::string& id) { return fadeHandle(id, false); };
    const TimelineClipRef lead{"track-Lead", "lead"};
    struct Case {
        const char* name;
        std::vector<TimelineClipRef> before;
        std::function<void()> gesture;
        TimelineClipRef after;
    };
    const Case cases[] = {
        {"trim a MIDI clip's end", bass,
         [&] {
             m.drag({m.xOf(3 * bar) - 2.0f, m.rowMiddle(1)}, {m.xOf(3 * bar - bar / 2) - 2.0f, m.rowMiddle(1)});
         },
         bass[0]},
        {"trim an audio clip's end", voices,
         [&] {
             // "voice-2" starts at 4 * bar and is one bar long, so 5 * bar is its end. That makes
             // the second entry of the list the expected one.
             m.drag({m.xOf(5 * bar) - 2.0f, m.rowMiddle(2)}, {m.xOf(5 * bar - bar / 2) - 2.0f, m.rowMiddle(2)});
         },
         voices[1]},
        {"drag an audio clip's fade-out handle", voices,
         [&] {
             const auto handle = fadeOutHandle("voice-3");
             // Moving the fade-out handle left by 960 ticks lengthens the fade. The fade-in case
             // moves right for the same reason.
             m.drag(handle, handle - juce::Point<float>(m.xOf(bar / 4), 0.0f));
         },
         voices[2]},
        {"drag a fade-out handle, the selection across tracks",
         {lead, bass[1], voices[2]},
         [&] {
             const auto handle = fadeOutHandle("voice-3");
             m.drag(handle, handle - juce::Point<float>(m.xOf(bar / 4), 0.0f));
         },
         voices[2]},
        {"drag a fade-in handle, the selection across tracks",
         {lead, voices[1]},
         [&] {
             const auto handle = fadeHandle("voice-2", true);
             m.drag(handle, handle + juce::Point<float>(m.xOf(bar / 4), 0.0f));
         },
         voices[1]},
        {"trim a MIDI clip's end, the selection across tracks",
         {bass[0], voices[0]},
         [&] {
             m.drag({m.xOf(3 * bar) - 2.0f, m.rowMiddle(1)}, {m.xOf(3 * bar - bar / 2) - 2.0f, m.rowMiddle(1)});
         },
         bass[0]},
        {"trim an audio clip's end, the selection across tracks",
         {lead, voices[1]},
         [&] {
             m.drag({m.xOf(5 * bar) - 2.0f, m.rowMiddle(2)}, {m.xOf(5 * bar - bar / 2) - 2.0f, m.rowMiddle(2)});
         },
         voices[1]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last entry is made primary. In the first case that is "bass-c" while the drag is on
        // "bass-a", so the primary clip must change along with the selection.
        ws.setTimelineClipSelection(c.before, c.before.back());
        const std::size_t steps = ws.undoCount();
        c.gesture();
        m.settle();
        EXPECT_EQ(ws.undoCount(), steps + 1) << "the gesture changed the clip";
        EXPECT_EQ(ws.selectedTimelineClipRefs(), std::vector<TimelineClipRef>{c.after});
        EXPECT_EQ(ws.selection().primaryClipId, c.after.clipId);
        // Undo runs only if the gesture added a step. Otherwise it would take back the setup edit
        // and remove the extra clips.
        if (ws.undoCount() > steps) // the clips the next case needs stay
            ws.applyHistory(false);
        m.settle();
    }
}

TEST(TimelineMouse, ARightClickOnAnEmptyLaneOffersTheBarUnderThePointerWithOrWithoutShift)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    // The last pixel before "bass-a" (bar 3) on the Bass row: the nearest grid line (240
    // ticks) is the clip's start, so a snapped tick would fall inside the clip.
    const std::int64_t clipStart = 2 * 3840;
    float x = std::floor(m.xOf(clipStart));
    // Steps left a pixel at a time until the tick under the pixel is before the clip. Rounding
    // down matches how the expected tick is computed next.
    while (std::floor(x / m.scale()) >= static_cast<double>(clipStart))
        x -= 1.0f;
    const auto tick = static_cast<std::int64_t>(std::floor(x / m.scale()));
    // Half a grid step is 120 ticks, so the tick must be nearer than that for the clip's start to
    // be the nearest line. Tick 7675, for example, would snap to 7680.
    ASSERT_GT(tick, clipStart - 120);
    const float y = m.rowMiddle(1);
    for (const Mods held : {Mods(), Mods(Mods::shiftModifier)}) {
        SCOPED_TRACE(held.isShiftDown() ? "Shift" : "no modifier");
        // Cleared for each round, so a value found afterwards can only come from this round's
        // click.
        ws.lastEmptyLaneClick.reset();
        m.send({x, y}, held);
        m.send({x, y}, held.withFlags(Mods::rightButtonModifier));
        m.send({x, y}, held);
        juce::ModifierKeys::currentModifiers = Mods();
        m.time += 1000;
        ASSERT_TRUE(ws.lastEmptyLaneClick.has_value());
        EXPECT_EQ(ws.lastEmptyLaneClick->trackId, "track-Bass");
        // The tick is the exact one under the pointer in both rounds, so Shift must not snap it
        // here.
        EXPECT_EQ(ws.lastEmptyLaneClick->tick, tick);
        const juce::PopupMenu menu = ws.createClipContextMenu(ws.lastEmptyLaneClick);
        juce::PopupMenu::MenuItemIterator items(menu);
        ASSERT_TRUE(items.next());
        // Bars count from 1: a tick just below 7680 divided by 3840 gives 1, which is shown as bar
        // 2.
        EXPECT_EQ(items.getItem().text, "New clip at bar 2");
        // The click opened a real menu, which must be gone before the next round. Each pass
        // dismisses what is open and pumps 5 ms, with at most 400 passes, about 2 s.
        for (int i = 0; i < 400 && juce::PopupMenu::dismissAllActiveMenus(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

TEST(TimelineMouse, HoverHelpNamesTheZoneUnderThePointer)
{
    TimelineMouse m;
    m.open.ws().selectTool(1);
    auto& viewport = *m.view().findParentComponentOfClass<juce::Viewport>();
    const std::int64_t bar = 3840;
    struct Case {
        const char* name;
        float x, y;
        const char* text;
    };
    // Row 0 ends at y = 76, so 74 is just above its edge. The 6-pixel point is rounded down and
    // the 7-pixel point up, so whole pixels on either side of the zone's limit are tested at any
    // scale.
    const Case cases[] = {
        {"ruler", m.xOf(3 * bar), 10.0f, "Click or drag to move the playhead. Hold Shift to snap to the grid."},
        {"row edge", m.xOf(12 * bar), 74.0f, "Drag to change track height. Double-click to reset."},
        {"clip end", m.xOf(bar) + 4.0f, m.rowMiddle(0),
         "Resize clip end. Drag to shorten or lengthen this MIDI clip. The source notes stay intact. Esc cancels."},
        {"6 pixels past a clip end", std::floor(m.xOf(bar) + 6.0f), m.rowMiddle(0),
         "Resize clip end. Drag to shorten or lengthen this MIDI clip. The source notes stay intact. Esc cancels."},
        {"7 pixels past a clip end", std::ceil(m.xOf(bar) + 7.0f), m.rowMiddle(0),
         "Shift/Ctrl-click adds clips across tracks; drag empty space to select. Right-click to bounce or export. "
         "Alt- or Ctrl-drag copies. Use 1\xe2\x80\x93"
         "0 for tools. Click the ruler to seek."},
        {"clip start", m.xOf(2 * bar) - 5.0f, m.rowMiddle(1),
         "Resize clip start. Drag to shorten or lengthen this MIDI clip. The source notes stay intact. Esc cancels."},
        {"after the song", m.xOf(16 * bar + bar / 2), m.rowMiddle(1),
         "Empty bars after the song. Drop, paint or double-click to add a clip here; the song grows to fit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The point must be in view for the pointer to reach the canvas.
        viewport.setViewPosition(std::max(0, static_cast<int>(c.x) - 400), 0);
        m.send({c.x, c.y}, {});
        EXPECT_EQ(m.view().getTooltip(), juce::String::fromUTF8(c.text));
    }

    // A click in the ruler seeks there; with Shift, to the nearest grid line (240 ticks).
    viewport.setViewPosition(0, 0);
    const std::size_t steps = m.open.ws().undoCount();
    const float x = m.xOf(1000);
    m.click({x, 10.0f});
    EXPECT_EQ(m.open.ws().lastPlayheadPixel, static_cast<int>(1000 * m.scale()));
    m.click({x, 10.0f}, Mods::shiftModifier);
    EXPECT_EQ(m.open.ws().lastPlayheadPixel, static_cast<int>(960 * m.scale()));
    EXPECT_EQ(m.open.ws().undoCount(), steps);
}

TEST(TimelineMouse, DraggingARowEdgeSetsTheRowHeight)
{
    TimelineMouse m;
    const std::size_t steps = m.open.ws().undoCount();
    // Row 1's lower edge: every row above it in view grows, so the edge moves 60 pixels for 30 each.
    m.drag({m.xOf(6 * 3840), 28.0f + 2 * 48 - 2}, {m.xOf(6 * 3840), 28.0f + 2 * 48 - 2 + 60});
    // The 60 pixels are shared by rows 0 and 1, so each grows from 48 to 78. The top of row 2
    // moves down by the full 60.
    EXPECT_EQ(m.view().rowHeight(), 78);
    EXPECT_EQ(m.view().trackTop(2), 28 + 2 * 78);
    EXPECT_EQ(m.open.status(), "Track height 78 px");
    EXPECT_EQ(m.open.ws().undoCount(), steps); // a view setting, not an edit
}

TEST(TimelineMouse, CtrlWheelZoomsAboutThePointer)
{
    TimelineMouse m;
    auto& viewport = *m.view().findParentComponentOfClass<juce::Viewport>();
    // Scrolled by 300, the pointer is 400 pixels into the view. Keeping its tick in place then
    // needs a new scroll position and not only a new scale.
    viewport.setViewPosition(300, 0);
    auto* peer = m.view().getPeer();
    ASSERT_NE(peer, nullptr);
    const juce::Point<float> canvas{700.0f, m.rowMiddle(1)};
    // This window position stays fixed while the canvas grows beneath it, so it can be mapped back
    // after the zoom to find the tick now under the pointer.
    const auto screen = peer->getComponent().getLocalPoint(&m.view(), canvas);
    const double tickBefore = canvas.x / m.scale();
    const auto wheel = [&](float dx, float dy) {
        juce::MouseWheelDetails details{dx, dy, false, false, false};
        juce::ModifierKeys::currentModifiers = Mods(Mods::ctrlModifier);
        m.time += 40;
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, screen, m.time, details);
        juce::ModifierKeys::currentModifiers = Mods();
    };
    wheel(0.0f, 0.2f);
    EXPECT_DOUBLE_EQ(m.open.ws().timelineViewSettings().zoomFactor, 1.2);
    // The tick under the pointer stays under it, within a pixel.
    const auto after = m.view().getLocalPoint(&peer->getComponent(), screen);
    // One pixel is 1 / scale ticks, read after the zoom. The tolerance allows for scroll positions
    // being whole pixels.
    EXPECT_NEAR(after.x / m.scale(), tickBefore, 1.0 / m.scale());
    wheel(0.2f, 0.0f); // no vertical movement zooms out
    // One step in multiplies by 1.2 and one step out divides by it, so the pair returns to 1.
    EXPECT_DOUBLE_EQ(m.open.ws().timelineViewSettings().zoomFactor, 1.0);
}

TEST(TimelineMouse, AWheelZoomIsTheZoomSlidersValueAndOutlivesTheNextLayout)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    auto& slider = ws.toolbar().arrangementZoomSlider;
    auto* peer = m.view().getPeer();
    ASSERT_NE(peer, nullptr);
    const auto screen = peer->getComponent().getLocalPoint(&m.view(), juce::Point<float>{400.0f, m.rowMiddle(1)});
    const auto wheelIn = [&] {
        juce::ModifierKeys::currentModifiers = Mods(Mods::ctrlModifier);
        m.time += 40;
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, screen, m.time,
                               juce::MouseWheelDetails{0.0f, 0.2f, false, false, false});
        juce::ModifierKeys::currentModifiers = Mods();
    };
    const double atOne = m.scale();
    wheelIn();
    wheelIn();
    // The exact product is 1.44, which the slider rounds to 1.45. The timeline has to use the
    // rounded value, as the scale checked next shows.
    EXPECT_NEAR(slider.getValue(), 1.45, 1e-9); // 1.2, then 1.2 × 1.2 on the slider's 0.05 steps
    const double zoomed = m.scale();
    EXPECT_NEAR(zoomed, atOne * 1.45, 1e-12);
    // A later layout of the workspace keeps the zoom the wheel made.
    ws.resized();
    EXPECT_DOUBLE_EQ(m.scale(), zoomed);
    // The slider's own buttons go on from the wheel's zoom.
    ws.toolbar().zoomInButton.triggerClick();
    // triggerClick only posts the click, so the button's effect appears once the message loop has
    // run.
    tests::pumpUntil([&] { return slider.getValue() != 1.45; });
    EXPECT_DOUBLE_EQ(ws.timelineViewSettings().zoomFactor, slider.getValue());
    EXPECT_NEAR(m.scale(), atOne * slider.getValue(), 1e-12);
    // Bars per view start again from zoom 1.
    ws.toolbar().barsChooser.setSelectedId(3, juce::sendNotificationSync);
    // The chooser's change is sent synchronously, so both values can be read without pumping.
    EXPECT_DOUBLE_EQ(ws.timelineViewSettings().zoomFactor, 1.0);
    EXPECT_DOUBLE_EQ(slider.getValue(), 1.0);
}

TEST(TimelineMouse, OpeningAMidiClipDropsTheStepsDraftAndNamesItsLinkedClips)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    ws.selectTimelineClip(0, "lead", false);
    m.settle();
    ChannelRack& steps = ws.stepsEditor();
    steps.setBounds(0, 0, 824, 300);
    steps.sync();
    steps.editStep(60, 0, false); // a press in Steps that has not been released
    ASSERT_TRUE(steps.hasPendingEdit());
    const std::size_t undo = ws.undoCount();
    ws.openClipInEditor(0, "lead");
    EXPECT_FALSE(steps.hasPendingEdit());
    // An unchanged count shows that the draft was thrown away and not committed as an edit when
    // the clip opened.
    EXPECT_EQ(ws.undoCount(), undo);
    // The one pattern plays in three clips.
    EXPECT_EQ(m.open.status(),
              "Opened Riff in the Piano roll. It is linked to 3 clips, so note edits change all of them; Make Unique "
              "separates this one. Press 2 to draw anywhere: notes after the pattern's end make the pattern and its "
              "clip longer.");
}

// Opening a clip centres the piano roll on its notes in the rows the roll draws, also in a
// panel short enough to draw rows taller than the height setting.
TEST(TimelineMouse, OpeningAMidiClipCentresThePianoRollOnItsNotes)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    const juce::Viewport& view = ws.pianoRollViewportComponent();
    bool tallerRows = false;
    // The heights run from a tall window to a short one, so the same formula is checked for
    // several row and view heights.
    for (const int height : {900, 740, 690, 640, 560}) {
        SCOPED_TRACE(height);
        ws.setSize(1400, height);
        tests::pumpFor(20);
        ws.openClipInEditor(0, "lead");
        tests::pumpFor(20);
        // Read after the clip is opened and the layout has run, because the row height depends on
        // the panel's size.
        const int row = ws.pianoRollView().rowHeight();
        // The notes 60, 63, 66 and 69 have the mean pitch 64 (whole numbers).
        const int expected =
            std::clamp(row * (127 - 64) + row / 2 - view.getHeight() / 2, 0, 128 * row - view.getViewHeight());
        // Pitch 127 is the top row, so pitch 64 starts 63 rows down. With rows of 8 its middle is
        // at 508, and a view 400 high scrolls to 308. The clamp keeps the result within the roll's
        // 128 rows.
        EXPECT_EQ(view.getViewPositionY(), expected) << "row " << row << ", view " << view.getHeight();
        // Remembers whether any height gave rows taller than 8. Without one, the loop would pass
        // and leave that case untested.
        tallerRows = tallerRows || row > 8;
    }
    EXPECT_TRUE(tallerRows) << "a panel short enough for rows taller than the setting of 8";
}

TEST(TimelineMouse, AMovedClipKeepsItsPlaceThroughSaveAndReopen)
{
    TimelineMouse m;
    m.open.ws().selectTool(1);
    // The release is on the audio row, so only the sideways part of the drag counts: two bars
    // later, still on track 0.
    m.drag({m.xOf(1920), m.rowMiddle(0)}, {m.xOf(1920 + 7680), m.rowMiddle(2)}); // a MIDI clip stays on MIDI
    ASSERT_EQ(m.midi(0, "lead").startTick, 7680);
    // The random name keeps test runs that share the temporary folder from writing to the same
    // file.
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("velmora-timeline-" + juce::Uuid().toDashedString() + ".vlmp");
    // Set before save is called, so the choice of file is already there when save asks for it.
    m.open.ws().syntheticFileChoice = file;
    m.open.ws().save(true, {});
    // Waits until the save has started its job or the chooser has closed. Without this, settle
    // could find no job running yet and return before the file is written.
    tests::pumpUntil([&] { return m.open.ws().isJobRunning() || !m.open.ws().isFileChooserOpen(); });
    m.settle();
    const Song written = m.song();

    // A second workspace shares no memory with the first, so the song it shows can only come from
    // the file.
    tests::DesktopWorkspace again;
    again.ws().openProject(file);
    tests::pumpUntil([&] { return !again.ws().isJobRunning(); });
    tests::pumpFor(30);
    EXPECT_EQ(again.ws().currentSong(), written);
    file.deleteRecursively();
}

TEST(TimelineMouse, ThePlayheadIsDrawnInItsOwnColour)
{
    TimelineMouse m;
    auto& view = m.view();
    // At scale 1 from the canvas origin, a pixel in the image has the same coordinates as on the
    // canvas. The playhead must lie within these 200 pixels.
    const auto shot = view.createComponentSnapshot(view.getLocalBounds().withWidth(200), false, 1.0f);
    const int x = static_cast<int>(m.song().tickAtSeconds(m.open.ws().playheadPositionSeconds()) * m.scale());
    // The three heights fall in the ruler, in row 0 and in row 2, so the line is checked from the
    // ruler down through the tracks.
    for (const int y : {10, 60, 130}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(shot.getPixelAt(x, y).getARGB(), 0xffffba66u);
        // Three pixels to the right the colour must be gone, so a filled area in the same colour
        // would not pass for the line.
        EXPECT_NE(shot.getPixelAt(x + 3, y).getARGB(), 0xffffba66u);
    }
}

TEST(TimelineMouse, TheSplitLineShowsOnlyStrictlyInsideAClipAndNeverOverTheAutomationLane)
{
    TimelineMouse m;
    auto& ws = m.open.ws();
    ws.selectTool(4);
    const juce::Colour line = themeColour(5);
    struct Case {
        const char* name;
        std::int64_t tick;
        bool automationShown;
        bool drawn;
    };
    // Track 1 holds "bass-a" over bar 3 and "bass-b" over bar 5.
    const Case cases[] = {
        {"inside a clip", 2 * 3840 + 1920, false, true},
        {"on a clip's start edge", 2 * 3840, false, false},
        {"between clips", 3 * 3840 + 1920, false, false},
        {"inside a clip under the automation lane", 2 * 3840 + 1920, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call flips the lane, so it is made only when the current state differs from the one
        // the case needs.
        if (m.view().automationLaneShown != c.automationShown)
            ws.toggleTrackAutomation(1);
        ASSERT_EQ(m.view().automationLaneShown, c.automationShown);
        // A hover without a button is enough to place the split line while the split tool is
        // selected.
        m.send({m.xOf(c.tick), m.rowMiddle(1)}, {});
        const int x = static_cast<int>(static_cast<double>(c.tick) * m.scale());
        const int y = m.view().trackTop(1) + 36;
        // The strip begins two pixels left of the line's position, so pixel 2 in it is the column
        // to check.
        const auto shot = m.view().createComponentSnapshot({x - 2, y, 5, 1}, false, 1.0f);
        EXPECT_EQ(shot.getPixelAt(2, 0) == line, c.drawn);
    }
}

} // namespace
} // namespace velmora::desktop
