#pragma once

// What the session says when its check for a running copy could not use its lock file:
// the check still works another way, and the sentence names the file and how to remove it.

namespace velmora::desktop {

// The title of the box that says it.
inline constexpr const char* runningCopyNoticeTitle = "Lock file not usable";

// The status line's form of it.
inline constexpr const char* runningCopyNoticeStatus =
    "Lock file not usable. A later start still finds this copy. See File > Home for why.";

} // namespace velmora::desktop
