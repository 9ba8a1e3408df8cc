#pragma once

// What the session that wrote a recovery package did with its work after the package's
// checkpoint, kept inside the package beside its origin: the songs it saved since (each
// with the digest of its manifest as saved), and whether it ended normally, having saved
// the work or left it unsaved on purpose. Every checkpoint writes a new package without
// this file, so what it says is always about the edits the package holds. A start reads
// it to know, from the files alone, whether a song on disk holds those edits and whether
// the session chose to leave them, whatever the record beside the package says.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The file's name inside the package folder.
inline constexpr const char* recoverySessionNotesName = "Recovery session.json";

struct SavedSong {
    std::filesystem::path song;
    std::string digest; // SHA-256 of its manifest as the session saved it
};

struct RecoverySessionNotes {
    std::vector<SavedSong> saves; // oldest first
    bool ended = false; // the session ended normally: nothing in the package waits to be saved
};

// Adds the song at `song`, as it is on disk now (just saved, with nothing left to save),
// to the saves of `package`. False when the package is no folder or the note cannot be
// written (the package is then judged by its origin alone).
bool noteRecoverySessionSave(const std::filesystem::path& package, const std::filesystem::path& song) noexcept;

// Notes that the session ends normally. False when it cannot be written.
bool noteRecoverySessionEnded(const std::filesystem::path& package) noexcept;

// The notes `package` holds; none when it holds none or they cannot be read.
std::optional<RecoverySessionNotes> readRecoverySessionNotes(const std::filesystem::path& package) noexcept;

} // namespace velmora
