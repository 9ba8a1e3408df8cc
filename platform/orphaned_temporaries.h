#pragma once

// Temporary siblings that a killed save or export leaves behind. A writer
// names its temporary "<prefix><process id>-<anything>" beside its target and
// holds an exclusive flock on it for as long as the file exists under that
// name. Before staging again, the next save or export of the same target
// removes the siblings it can prove orphaned: the same prefix, a writing
// process that no longer exists, and no lock held on the file. Nothing else
// is ever touched: other names, links, folders, this process's own files and
// those of any live process stay.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// "<prefix><this process id>-": the start of a temporary's name.
std::string temporaryStem(std::string_view prefix);

// Takes the writer's exclusive lock on a temporary (file or folder) it just created (it never
// waits: nobody else can hold it yet). 0, or -1 with errno.
int holdTemporary(int descriptor) noexcept;

// Opens a temporary folder just created and takes its writer's lock; the
// descriptor (close it when the folder is published or gone), or -1.
int holdTemporaryFolder(const std::filesystem::path& folder) noexcept;

// Removes the orphaned "<prefix><pid>-…" files in the folder; best effort
// (a file that cannot be checked or removed stays). The number removed.
std::size_t removeOrphanedTemporaries(const std::filesystem::path& folder, std::string_view prefix) noexcept;

// The same for the temporaries of every target in the folder whose names end in
// "<marker><pid>-…" (the documents of a folder named by their digests, whose next
// save may write another name than the killed one).
std::size_t removeOrphanedTemporariesMarked(const std::filesystem::path& folder, std::string_view marker) noexcept;

// The same for temporary folders (a package being staged): an orphaned one
// goes with everything in it. Its writer holds the lock on the folder itself.
std::size_t removeOrphanedTemporaryFolders(const std::filesystem::path& folder, std::string_view prefix) noexcept;

} // namespace velmora
