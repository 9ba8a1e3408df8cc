#pragma once

// Whether a recovery package holds edits newer than the last save of its song: the one
// rule every start applies, whatever the session marker says. The record of saved
// recovery answers at once when it can be read and matches the package; otherwise the
// package's own origin is compared with the song on disk, so that a record that cannot
// be read or written never turns the answer to "unsaved" or to "saved" by default.

#include <filesystem>

namespace velmora {

enum class KeptWork {
    none, // no package, or one damaged past opening as a project
    saved, // nothing newer than the song's last save (or left unsaved on purpose)
    unsaved, // edits newer than the song's last save, or of a song never saved
    unknown, // a package without an origin (an older build's) that no record speaks for
};

struct KeptWorkVerdict {
    KeptWork state = KeptWork::none;
    std::filesystem::path song; // the song the package belongs to, when it says; empty otherwise
};

// Looks at `package` (the recording folder's "Recovery.vlmp") and, when needed, at the
// song it belongs to. Reads only; never throws.
KeptWorkVerdict judgeKeptWork(const std::filesystem::path& package) noexcept;

} // namespace velmora
