#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace juce {
class File;
}

namespace velmora {

// Velmora's own folder in the user's settings: its settings, recent projects, layout,
// controller links, plug-in catalogue, session marker and recording and recovery files.
// It follows $XDG_CONFIG_HOME when that names an absolute folder, as Linux programs do
// (a relative value is ignored, as the XDG rule says), else the framework's application
// data folder (~/.config): "<that>/Velmora". Read afresh at each call, so a changed
// environment (a test's private one) counts at once.
std::filesystem::path userVelmoraFolder();
// The file `name` in that folder, as the framework names files.
juce::File userVelmoraFile(const char* name);
// Whether that folder is there, or can be made, and takes a new file: the folder is made
// when missing, and a file is made in it and removed again. False when the user may not
// write it, its file system is read-only, or the settings location names a file (which
// stops the administrator too).
bool userVelmoraFolderWritable();
// Why `folder` cannot take Velmora's files, in words that follow its name ("it is a file,
// not a folder"); empty when it can. Made when missing; a file is made in it and removed
// again, since only writing shows a read-only file system, and the administrator passes
// the permission bits. With `linkAllowed` a symbolic link to a folder counts as that
// folder (a settings folder kept elsewhere); without it a link is refused, as for the
// recording folder, whose files recovery moves and removes.
std::string unusableFolderReason(const std::filesystem::path& folder, bool linkAllowed);

// What Velmora keeps at a place inside its settings folder: a settings file it replaces
// whole (through a sibling and a rename), a folder it writes files in, or a package folder
// it moves and replaces whole (the recovery package).
enum class SettingsEntry { file, folder, package };
// Why the entry `path` cannot be used as `kind`, in words that follow its name ("it is a
// folder, not a file"); empty when it can, also when it is missing (it is made when first
// needed, and its folder is checked on its own). Nothing is made or changed. A file is
// replaced through a rename, so another user's file counts only where this user cannot
// read it or rename over it; a read-only one stays unchanged, also for the administrator
// (the owner's intent). The marks no one passes (immutable, append-only) count for all.
std::string unusableSettingsEntryReason(const std::filesystem::path& path, SettingsEntry kind);

// Why this user may not read the file `path`, or list and enter the folder `path`, in words
// that follow its name ("it belongs to the user root, and this user may not read it");
// empty when it may, and when nothing is there. A link counts as what it names. The
// administrator passes the permission bits, so for it this is always empty.
std::string unreadableReason(const std::filesystem::path& path);
// The name of the user `owner`, or its number when the system knows no name.
std::string userName(uid_t owner);
// The name of the user who owns `path` (a link itself) when that is not this user; empty
// when it is this user's, or cannot be looked at.
std::string otherOwnerName(const std::filesystem::path& path);
// The name of the user this program runs as (its number when the system knows no name).
std::string thisUserName();

} // namespace velmora
