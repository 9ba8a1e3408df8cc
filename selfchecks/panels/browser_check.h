#pragma once

// The Browser's own check: sound previews stay isolated from the arrangement's device,
// inputs and music, and discovery (every indexed file, Unicode names in either form,
// empty searches, patterns, favourites) changes nothing, while instrument creation is
// refused in a locked section and adds one four-bar clip in one Undo elsewhere. It
// builds its own workspace and window; message thread only; throws std::runtime_error
// with one sentence at the first difference.

namespace velmora::selfchecks {

void browserSmokeTest();

} // namespace velmora::selfchecks
