#pragma once

// Whether a recovery package holds edits that no song on disk is known to hold: the one
// rule every start applies, whatever the session marker says, decided by what the files
// hold and never by their times. The edits count as saved when the session that wrote
// them ended normally (it saved them, or left them unsaved on purpose), when the song
// equals the package, or when a song is as that session saved it after the checkpoint
// (recovery_session_notes.h). A song that is none of these was changed by something else
// (an older copy put back, another session's save): the edits are offered, with that
// said. The record of saved recovery speaks only where nothing in the package does.

#include <filesystem>

namespace velmora {

enum class KeptWork {
    none, // no package, or one that cannot be looked into
    saved, // nothing newer than a song on disk (or left unsaved on purpose)
    unsaved, // edits no song on disk is known to hold, or of a song never saved
    unknown, // a package without an origin (an older build's) that no record speaks for
    damaged, // a package whose project cannot be read: nothing in it can be recovered
};

// What became of the song the edits belong to, when they are unsaved.
enum class KeptSong {
    asKept, // as it was when the edits were kept (or never saved)
    changed, // changed since, and not by a save of that session
    missing, // no longer on disk
};

struct KeptWorkVerdict {
    KeptWork state = KeptWork::none;
    std::filesystem::path song; // the song the package belongs to, when it says; empty otherwise
    KeptSong songNow = KeptSong::asKept;
    // The session that wrote the package ended normally (state is then saved).
    bool endedNormally = false;
    // A song on disk holds the edits (state is then saved): the files show that nothing
    // crash recovery kept was lost.
    bool inASong = false;
};

// Looks at `package` (the recording folder's "Recovery.vlmp") and, when needed, at the
// songs it names. Reads only; never throws.
KeptWorkVerdict judgeKeptWork(const std::filesystem::path& package) noexcept;

} // namespace velmora
