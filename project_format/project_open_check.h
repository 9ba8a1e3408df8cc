#pragma once

// Before a project is opened: what makes a path no project at all, named for
// the user. An item that is not a regular file (a pipe, a device, a socket, or
// a link to one) where the project or a file of its package should be, and a
// file that does not begin as a Velmora project text; a project file or package
// folder this user may not read (another user's, say). Nothing but a regular
// file is ever opened, and only its first bytes are read. Everything else (a
// missing manifest, a plain link, a damaged text) is left to the open itself,
// which names it.

#include <filesystem>

namespace velmora {

// Throws std::runtime_error with one of
//   "<name>" is not a regular file.
//   "<package>" holds "<path inside it>", which is not a regular file.
//   "<name>" is not a Velmora project.
//   "<package>" is not a Velmora project: its Project.vlm is not a project text.
//   Velmora cannot read the project file “<path>”: <why>.   (the file, or a package's Project.vlm)
//   Velmora cannot open the project folder “<path>”: <why>.
//   Velmora cannot open the project “<path>”: this user may not reach it.
// with <why> as unreadableReason says it ("it belongs to the user root, and this user
// may not read it").
// A package is walked to at most 16 levels and 100,000 entries.
void requireOpenableProject(const std::filesystem::path& path);

} // namespace velmora
