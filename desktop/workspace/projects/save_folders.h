#pragma once

// Before a save writes anything: the folders it will write in, and the first of them this
// user may not write, so that a song in a read-only folder is refused with that folder and
// why, before any file of it changes, and not with the system's words for an internal file
// halfway through.

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::desktop {

struct UnwritableSaveFolder {
    std::filesystem::path folder;
    std::string reason; // in words that follow its name ("this user may not write in it")
};

// The first folder a save of `destination` writes in that this user may not write: the
// folder that holds it (the save's lock and private copy), then for a package already
// there the package and each of its folders a save writes, for a single file the
// companion folders beside it. None when each may be written (or is not there yet, and
// is then made in a folder that may). Reads only.
std::optional<UnwritableSaveFolder> unwritableSaveFolder(const std::filesystem::path& destination);

// "The song was not saved: …", naming the folder and why, and what to do.
std::string songNotSavedMessage(const UnwritableSaveFolder& found);

} // namespace velmora::desktop
