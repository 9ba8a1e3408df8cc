#pragma once

// Temporary siblings that a killed save or export leaves behind. A writer
// names its temporary "<prefix><process id>-<anything>" beside its target and
// holds an exclusive flock on it for as long as the file exists under that
// name. Before staging again, the next save or export of the same target
// removes the siblings it can prove orphaned: the same prefix, a writing
// process that no longer exists, and no lock held on the file. Nothing else
// is ever touched: other names, links, folders, this process's own files and
// those of any live process stay. Stagings named without a process id are
// proved orphaned by a lock on their folder instead (holdStagingFolder).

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

// Stagings whose names carry no process id (an export's ".<name>.<id>.partial",
// which its encoder replaces by a rename, so a lock on the file would not last):
// each writer holds the folder they live in with a shared lock, from before it
// stages until its staging is published or removed, and calls this to take that
// hold. When no writer of any process holds the folder, none of its stagings can
// be alive: first the entries whose names `isStaging` accepts are removed (a
// file, or a folder with everything in it; never a link or anything else, nor
// a file another writer has locked). The hold's descriptor (close it when the
// staging is gone), or -1 when the folder cannot be held; `removed` receives
// the number removed.
using StagingNameTest = bool (*)(std::string_view name) noexcept;
int holdStagingFolder(const std::filesystem::path& folder, StagingNameTest isStaging,
                      std::size_t* removed = nullptr) noexcept;

} // namespace velmora
