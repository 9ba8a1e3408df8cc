#pragma once

// The fixed orders and tests of the take and comp code: how notes, controller events
// and comp segments sort, the range tests its refusals rest on, and its lookups and
// clean-ups. None of them throws; a lookup that finds nothing returns the end.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/automation/automation_evaluation.h"
#include "model/song.h"
#include "recording_store/state/recording_state.h"

namespace velmora {

// Start tick, then pitch; ties keep their order.
void orderCompNotes(std::vector<Note>& notes);
// Tick; ties keep their order.
void orderControllerEvents(std::vector<ControllerEvent>& events);
// Tick, then controller changes before pitch bend; ties keep their order.
void orderMidiControllerEvents(std::vector<AutomationMidiEvent>& events);
// Start; segments sharing a start have no fixed order.
void orderCompSegments(std::vector<RecordingCompSegment>& segments);

// lo <= tick <= hi for every point.
bool pointsWithinRange(const std::vector<AutomationPoint>& points, std::int64_t lo, std::int64_t hi);
// No event with lo <= tick <= hi.
bool noControllerEventWithin(const std::vector<ControllerEvent>& events, std::int64_t lo, std::int64_t hi);
// No event with lo <= tick < hi.
bool noMidiEventInWindow(const std::vector<AutomationMidiEvent>& events, std::int64_t lo, std::int64_t hi);
// No note sounding inside (lo, hi): start < hi and end > lo.
bool noNoteOverlaps(const std::vector<Note>& notes, std::int64_t lo, std::int64_t hi);
bool anyNoteEndsAfter(const std::vector<Note>& notes, std::int64_t limit);

// No frozen pair names either track as its source or its rendered audio.
bool frozenPairsSpare(const std::vector<FrozenTrackPair>& pairs, const std::string& first, const std::string& second);

std::vector<RecordingComp>::const_iterator findCompById(const std::vector<RecordingComp>& comps,
                                                        const RecordingComp& comp);
std::vector<RecordingGroup>::const_iterator findTakeGroupById(const std::vector<RecordingGroup>& groups,
                                                              const RecordingComp& comp);
std::vector<AutomationLane>::const_iterator findAutomationLaneById(const std::vector<AutomationLane>& lanes,
                                                                   const std::string& id);
std::vector<RecordingLane>::const_iterator findLaneFor(const std::vector<RecordingLane>& lanes,
                                                       const RecordingGroup& group, const RecordingCompSegment& segment,
                                                       const std::string& destinationTrackId);

// Both return how many they erased; the rest keep their order.
std::size_t removeAutomationLanesById(std::vector<AutomationLane>& lanes, const std::set<std::string>& ids);
// Only patterns of the set that no MIDI clip or shared-kit source placement still plays.
std::size_t removeUnusedPatterns(Song& song, const std::set<std::string>& patternIds);

} // namespace velmora
