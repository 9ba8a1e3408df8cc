#pragma once

// The Browser's loop preview check: the private "Original" audition and the
// tempo-following "Sync" audition of an audio file with its explicit timing review,
// the hand-over of the shared output between the Browser, the editors and exports,
// and the retirement of stale work. It builds its own workspace in a window titled
// "Velmora Files audition checks", renders the shared output without a device (the
// memory-only device only for the export phases) and compares engines, owners, the
// document and the files. Message thread only; throws std::runtime_error with one
// sentence at the first difference. With VELMORA_REVIEW_OUTPUT set it writes the
// timing review and the narrow and empty Files views in both appearance modes.
// The fixture folder is removed on success and kept on failure.

namespace velmora::selfchecks {

void smokeTestLoopPreview();

} // namespace velmora::selfchecks
