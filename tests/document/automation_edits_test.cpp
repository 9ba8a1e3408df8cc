/*
 * Edits the automation lanes of a small song and checks what each edit writes, which edits it
 * refuses, and with what message. Songs start from automationSong, and laneWith adds a master
 * volume lane whose first points take it from revision 0 to 1. A point edit must name the lane's
 * current revision, so the tests keep count of it as they go. refusedEdit pairs a refusal's
 * message with a check that the song is unchanged, which lets one song serve several refusals in a
 * row.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "document/routing/automation_edits.h"
#include "model/song.h"
#include "tests/model/routing/routing_samples.h"

namespace velmora {
namespace {

using tests::refusalOf;
using tests::routedBus;
using tests::routedSend;
using tests::routedTrack;

// The highest count a lane's revision can hold; one more would wrap round to 0, so a change at
// this value has to be refused.
constexpr std::uint64_t maxRevision = std::numeric_limits<std::uint64_t>::max();
const std::string lockedRamp = "This automation edit would change a ramp through a locked section.";

// An empty id marks the point as new: setAutomationPoints gives it an identity of its own.
AutomationPoint pt(std::int64_t tick, double value, std::string id)
{
    return AutomationPoint{.tick = tick, .value = value, .curve = 0, .id = std::move(id)};
}

// Twelve bars of 4/4, a MIDI track "keys", an audio track "vox" and a bus with a send.
Song automationSong()
{
    // Twelve bars of 3,840 ticks put the end of the song at tick 46,080, which the range check on
    // points relies on.
    Song song;
    song.arrangementBars = 12;
    song.tracks = {routedTrack("keys"), routedTrack("vox")};
    song.tracks[1].kind = 1;
    song.tracks[0].sends = {routedSend("keys-send", "bus")};
    song.routingNodes = {routedBus("bus")};
    return song;
}

// startBar counts from zero: with 3,840 ticks a bar, lockedSection(4, 4) starts at 4 * 3,840 =
// 15,360 and ends at 8 * 3,840 = 30,720.
Section lockedSection(std::int32_t startBar, std::int32_t barCount)
{
    Section section;
    section.id = "locked";
    section.startBar = startBar;
    section.barCount = barCount;
    section.locked = true;
    return section;
}

// Runs the edit on the caller's own song, not on a copy, so an edit that writes something before
// it throws shows up as a difference. The returned message is left for the caller to compare.
template <class Edit>
std::string refusedEdit(Song& song, Edit edit)
{
    const Song before = song;
    const std::string message = refusalOf([&] { edit(song); });
    EXPECT_EQ(song, before) << message;
    return message;
}

// A master volume lane with the given points, added through the edits.
std::string laneWith(Song& song, std::vector<AutomationPoint> points)
{
    // A new lane has revision 0, which the next call must name. With at least one point the lane
    // ends at revision 1, the number the callers pass on.
    const std::string id = addAutomationLane(song, "", AutomationTarget::Volume, "", "", 0);
    setAutomationPoints(song, id, 0, std::move(points));
    return id;
}

TEST(AutomationEdits, IdentitiesCarryClockAndTheirOwnCounter)
{
    // The clock part may carry a minus sign, while the counter starts at 1 and has no leading
    // zeros.
    const std::regex shape("(automation|point)-(-?[0-9]+)-([1-9][0-9]*)");
    const std::string first = makeAutomationId("automation-");
    const std::string second = makeAutomationId("point-");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    // Both prefixes draw on one counter, so the second number is exactly one higher. Making
    // another identity between the two calls would break this. Searching for the last dash finds
    // the counter even when the clock part is negative.
    EXPECT_EQ(std::stoull(second.substr(second.rfind('-') + 1)), std::stoull(first.substr(first.rfind('-') + 1)) + 1);
}

TEST(AutomationEdits, AddLaneNeedsAnAvailableTarget)
{
    Song song = automationSong();
    const std::string master = addAutomationLane(song, "", AutomationTarget::Volume, "", "", 0);
    ASSERT_EQ(song.automationLanes.size(), 1u);
    // This reference is read only until the next lane is added, because a growing vector may move
    // its lanes.
    const AutomationLane& lane = song.automationLanes[0];
    EXPECT_EQ(lane.id, master);
    EXPECT_EQ(master.rfind("automation-", 0), 0u);
    EXPECT_EQ(lane.readMode, static_cast<std::int32_t>(AutomationReadMode::Read));
    EXPECT_TRUE(lane.points.empty());
    EXPECT_EQ(lane.revision, 0u);
    // A send lane names both the track and one of that track's sends. The same send asked for on
    // "bus" is refused below, since it belongs to "keys".
    addAutomationLane(song, "keys", AutomationTarget::Send, "keys-send", "", 0);
    addAutomationLane(song, "keys", AutomationTarget::MidiController, "", "", 74);
    EXPECT_EQ(song.automationLanes.back().controllerNumber, 74);

    const std::string unavailable = "Choose an available automation target.";
    // "vox" is an audio track and has no pitch bend to automate, whereas the MIDI track "keys"
    // took a controller lane above.
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addAutomationLane(s, "vox", AutomationTarget::PitchBend, "", "", 0); }),
              unavailable);
    EXPECT_EQ(
        refusedEdit(song, [](Song& s) { addAutomationLane(s, "bus", AutomationTarget::Send, "keys-send", "", 0); }),
        unavailable);
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addAutomationLane(s, "gone", AutomationTarget::Volume, "", "", 0); }),
              unavailable);
    EXPECT_EQ(
        refusedEdit(song, [](Song& s) { addAutomationLane(s, "keys", static_cast<AutomationTarget>(7), "", "", 0); }),
        unavailable);
    // The target itself is available here; only the number 200 is out of range, and that has a
    // message of its own.
    EXPECT_EQ(
        refusedEdit(song, [](Song& s) { addAutomationLane(s, "keys", AutomationTarget::MidiController, "", "", 200); }),
        "Automation MIDI controller number must be 0–127.");
    // Locked only now, since the lanes added to "keys" above need an unlocked track.
    song.tracks[0].locked = true;
    EXPECT_EQ(refusedEdit(song, [](Song& s) { addAutomationLane(s, "keys", AutomationTarget::Pan, "", "", 0); }),
              "Unlock the track before editing its automation.");

    Song full = automationSong();
    // The lanes are put straight into the song, so that the one edit under test asks for lane
    // number 4,097.
    for (int i = 0; i < 4096; ++i) {
        AutomationLane l;
        l.id = "lane-" + std::to_string(i);
        full.automationLanes.push_back(l);
    }
    EXPECT_EQ(refusedEdit(full, [](Song& s) { addAutomationLane(s, "", AutomationTarget::Volume, "", "", 0); }),
              "The project exceeds 4096 automation lanes.");
}

TEST(AutomationEdits, SetPointsCountsRevisionsAndNamesNewPoints)
{
    Song song = automationSong();
    const std::string id = addAutomationLane(song, "bus", AutomationTarget::Pan, "", "", 0);
    // Given out of order and without identities: sorted, named, revision 1.
    setAutomationPoints(song, id, 0, {pt(960, 1.0, ""), pt(0, -1.0, "first")});
    const AutomationLane& lane = song.automationLanes[0];
    ASSERT_EQ(lane.points.size(), 2u);
    EXPECT_EQ(lane.points[0].id, "first");
    EXPECT_EQ(lane.points[1].id.rfind("point-", 0), 0u);
    EXPECT_EQ(lane.revision, 1u);

    // The same points with their identities change nothing; without them they are new.
    const std::vector<AutomationPoint> same = lane.points;
    setAutomationPoints(song, id, 1, same);
    EXPECT_EQ(song.automationLanes[0].revision, 1u);
    std::vector<AutomationPoint> anonymous = same;
    // Tick and value stay the same, yet a point without its identity counts as a new one: the
    // revision goes up and the point gets another id.
    anonymous[1].id.clear();
    setAutomationPoints(song, id, 1, anonymous);
    EXPECT_EQ(song.automationLanes[0].revision, 2u);
    EXPECT_NE(song.automationLanes[0].points[1].id, same[1].id);

    // The lane is at revision 2 by now, so an edit prepared against revision 1 is refused, even
    // one that would only clear the points.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, id, 1, {}); }),
              "The automation changed while this edit was being prepared.");
    // Pan took -1.0 and 1.0 above; 1.5 lies beyond that range.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, id, 2, {pt(0, 1.5, "")}); }),
              "Automation value is outside its target range.");
    // One tick past the song's end at 12 * 3,840 = 46,080.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, id, 2, {pt(46081, 0.0, "")}); }),
              "Automation points must be strictly ordered inside the song.");
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, "gone", 2, {}); }),
              "The selected automation lane no longer exists.");

    song.automationLanes[0].revision = maxRevision;
    const std::vector<AutomationPoint> current = song.automationLanes[0].points;
    setAutomationPoints(song, id, maxRevision, current); // unchanged: no revision needed
    // Clearing the points is a real change and would need a revision above the maximum.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, id, maxRevision, {}); }),
              "Automation revision limit reached.");
}

TEST(AutomationEdits, LockedSectionWindow)
{
    // Bars 4..8 of 4/4 are locked: ticks 15,360 to 30,720.
    Song song = automationSong();
    song.sections = {lockedSection(4, 4)};
    // The ramp from p1 to p2 enters the section and the one from p2 to p3 leaves it, so these
    // three points shape the locked ticks. The ramp from p3 to p4 lies wholly behind it, which
    // leaves p4 free.
    const std::vector<AutomationPoint> points = {pt(5000, 0.2, "p1"), pt(20000, 0.4, "p2"), pt(35000, 0.6, "p3"),
                                                 pt(40000, 0.8, "p4")};
    std::string id;
    {
        // The lane gets its points in a song without the section, as the lock would refuse points
        // inside it, and is then copied over at revision 1.
        Song open = automationSong();
        id = laneWith(open, points);
        song.automationLanes = open.automationLanes;
    }
    const auto changed = [&](std::size_t index, std::int64_t tick, double value) {
        std::vector<AutomationPoint> next = points;
        next[index].tick = tick;
        next[index].value = value;
        return next;
    };
    // An empty message means that the edit is accepted.
    struct Case {
        const char* name;
        std::vector<AutomationPoint> points;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the point after the window", changed(3, 41000, 0.9), ""},
        {"the point closing the window", changed(2, 36000, 0.6), lockedRamp},
        {"the point carrying into the window", changed(0, 5000, 0.3), lockedRamp},
        {"a point inside", changed(1, 20000, 0.5), lockedRamp},
        {"a new point inside",
         [&] {
             auto p = points;
             // Appended behind tick 40,000, out of order; the edit sorts points by tick, so this
             // one lands between p2 and p3.
             p.push_back(pt(25000, 1.0, "new"));
             return p;
         }(),
         lockedRamp},
        {"a new point before the window",
         [&] {
             auto p = points;
             // Sorted to the front, before p1. p1 remains the last point before the section, so
             // the ramp into it keeps its shape.
             p.push_back(pt(1000, 1.0, "new"));
             return p;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy at revision 1, because an accepted edit would raise
        // the revision for the next one.
        Song copy = song;
        const std::string message = refusalOf([&] { setAutomationPoints(copy, id, 1, c.points); });
        EXPECT_EQ(message, c.message) << c.name;
        if (!message.empty())
            EXPECT_EQ(copy, song) << c.name;
    }
    // A stale revision is refused before the lock is looked at.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, id, 0, points); }),
              "The automation changed while this edit was being prepared.");
    // Lanes shaping the section can be neither removed nor switched off.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { removeAutomationLane(s, id); }), lockedRamp);
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationReadMode(s, id, AutomationReadMode::Off); }), lockedRamp);

    // A lane that begins at or after the section's end may change freely.
    Song late = song;
    // The first point sits exactly on the section's end, tick 30,720, which no longer belongs to
    // the section. Writing the points directly leaves the revision at 1, as the next call expects.
    late.automationLanes[0].points = {pt(30720, 0.5, "a"), pt(40000, 0.5, "b")};
    setAutomationPoints(late, id, 1, {pt(30720, 1.0, "a")});
    setAutomationReadMode(late, id, AutomationReadMode::Off);
    removeAutomationLane(late, id);
    EXPECT_TRUE(late.automationLanes.empty());
}

TEST(AutomationEdits, LockedSectionsUseTheirRealTicks)
{
    // In 3/4, bars 4..8 are ticks 11,520 to 23,040; counting 3,840 ticks a bar would
    // leave the point at tick 0 that carries the ramp into the section open to change.
    Song song = automationSong();
    // Twelve bars of 3/4 end at 12 * 2,880 = 34,560 ticks; twenty reach 57,600 and leave room for
    // the point at 40,000.
    song.arrangementBars = 20;
    song.meters = {MeterPoint{.tick = 0, .numerator = 3, .denominator = 4, .beatGroups = {}}};
    song.sections = {lockedSection(4, 4)};
    const std::vector<AutomationPoint> points = {pt(0, 0.0, "a"), pt(12000, 1.0, "b"), pt(40000, 2.0, "c")};
    Song open = song;
    open.sections.clear();
    const std::string id = laneWith(open, points);
    song.automationLanes = open.automationLanes;
    std::vector<AutomationPoint> moved = points;
    // The point at 12,000 lies inside the real section, so the ramp from tick 0 crosses its start
    // at 11,520 and this change would bend it.
    moved[0].value = 0.5;
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationPoints(s, id, 1, moved); }), lockedRamp);

    // An anchored section is locked over its anchored ticks.
    Song anchored = song;
    anchored.meters.clear();
    // The locked ticks are now 38,000 to 39,000. The ramp from 12,000 to 40,000 runs through them,
    // so "b" and "c" are held and "a" is not.
    anchored.sections[0].anchorStartTick = 38000;
    anchored.sections[0].anchorLengthTicks = 1000;
    // A separate copy takes the accepted edit, so that the refusal below still meets revision 1.
    Song free = anchored;
    setAutomationPoints(free, id, 1, moved); // tick 0 no longer carries into the section
    EXPECT_EQ(free.automationLanes[0].points[0].value, 0.5);
    EXPECT_EQ(refusedEdit(anchored,
                          [&](Song& s) {
                              setAutomationPoints(s, id, 1, {points[0], points[1], pt(40000, 1.5, "c")});
                          }),
              lockedRamp);
}

TEST(AutomationEdits, RemoveLaneAndReadMode)
{
    Song song = automationSong();
    const std::string keys = addAutomationLane(song, "keys", AutomationTarget::Volume, "", "", 0);
    const std::string bus = addAutomationLane(song, "bus", AutomationTarget::Volume, "", "", 0);

    setAutomationReadMode(song, bus, AutomationReadMode::Read); // already: no change
    EXPECT_EQ(song.automationLanes[1].revision, 0u);
    setAutomationReadMode(song, bus, AutomationReadMode::Off);
    EXPECT_EQ(song.automationLanes[1].readMode, 1);
    EXPECT_EQ(song.automationLanes[1].revision, 1u);
    // A value outside the known modes is refused instead of being stored as a plain number.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationReadMode(s, bus, static_cast<AutomationReadMode>(5)); }),
              "Unknown automation read mode.");
    song.automationLanes[1].revision = maxRevision;
    // Switching the mode counts as a revision just like a change of points, so it meets the same
    // limit.
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationReadMode(s, bus, AutomationReadMode::Read); }),
              "Automation revision limit reached.");

    song.tracks[0].locked = true;
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { removeAutomationLane(s, keys); }),
              "Unlock the track before editing its automation.");
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { setAutomationReadMode(s, keys, AutomationReadMode::Off); }),
              "Unlock the track before editing its automation.");
    song.tracks[0].locked = false;
    // Removal takes no revision; the lane is found by its id alone, and a second removal finds
    // nothing.
    removeAutomationLane(song, keys);
    ASSERT_EQ(song.automationLanes.size(), 1u);
    EXPECT_EQ(song.automationLanes[0].id, bus);
    EXPECT_EQ(refusedEdit(song, [&](Song& s) { removeAutomationLane(s, keys); }),
              "The selected automation lane no longer exists.");
}

} // namespace
} // namespace velmora
