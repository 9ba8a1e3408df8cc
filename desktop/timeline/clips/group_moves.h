#pragma once

// Moving or copying every selected clip by one offset, each on its own track, as
// one edit.

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/shell/interfaces/timeline_host.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

struct GroupMoveItem {
    int track = -1;
    std::string clipId;
    std::int64_t start = 0;
    std::int64_t length = 0; // audio: end tick − start tick at the press
    bool audio = false;
};

// The selected clips of the song, in selection order.
std::vector<GroupMoveItem> groupMoveItems(const Song& song, const std::vector<TimelineClipRef>& selection);

// The offset for a requested new start of the pressed clip; no clip of the group starts before tick 0.
std::int64_t groupMoveDelta(const std::vector<GroupMoveItem>& items, std::int64_t pressedStart, std::int64_t newStart);

// Orders the items so that the clip furthest in the direction of travel is placed first.
void sortGroupForMove(std::vector<GroupMoveItem>& items, std::int64_t offset);

struct GroupMoveResult {
    std::vector<TimelineClipRef> refs;
    TimelineClipRef primary;
};

// The edit: every item moves (or is copied) by the offset; any refusal refuses the whole group.
void finishGroupMoveEdit(Song& song, const std::vector<GroupMoveItem>& sortedItems, std::int64_t offset, bool copy,
                         const std::string& pressedClipId, GroupMoveResult& result);

} // namespace velmora::desktop
