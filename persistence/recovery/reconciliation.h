#pragma once

// Reconciliation of interrupted recovery work: every private recovery folder
// beside the recovery package and inside "Project History" that this process
// can lease is judged from its journal and from what is on disk. The work is
// finished, undone, republished as a history checkpoint, or left untouched for
// review; a folder is released for deletion only when its work is shown
// complete or undone, its payload was republished, or the payload is an
// incomplete writer output. What our own writers leave when their process
// dies (a folder without a journal, a cut-short journal rewrite or release, the
// recording writer's private folder, the package writer's process-named
// package) is recognised and resolved while nobody alive holds it
// (writer_leftovers.h). Worker thread only.

#include <filesystem>
#include <optional>

namespace velmora::recovery_storage {

// true when at least one private folder was resolved. Failures inside one
// folder never escape; failures of the folder search do.
bool reconcileRecoveryDirectories(const std::filesystem::path& recoveryPackage,
                                  const std::optional<std::filesystem::path>& openProject);

// The shape a project writer leaves while it works: a single file without
// companions, or a package holding only "Project.vlm", its temporary files,
// digest-named media and Windows-state documents (and their temporary files).
bool isInterruptedWriterOutput(const std::filesystem::path& path);

} // namespace velmora::recovery_storage
