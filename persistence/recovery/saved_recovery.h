#pragma once

// Whether the work in the recovery package is saved. Recovery writes the package only
// while the open document has work to save, and leaves it as it is once the document is
// saved or the session ends, so the package alone cannot tell a crash's unsaved edits
// from a copy of the saved song. A record beside it holds the package's fingerprint
// (status data, as recovery storage compares trees) at the last moment nothing was left
// to save: a save, a document with nothing to save, the end of a session. A package that
// is no longer as recorded holds edits written after that moment.

#include <filesystem>

namespace velmora {

// The record's file name beside the package.
inline constexpr const char* savedRecoveryRecordName = "Recovery saved.json";

// The record of `package`: its sibling savedRecoveryRecordName.
std::filesystem::path savedRecoveryRecord(const std::filesystem::path& package);

// Records that `package`, as it is now, holds nothing the user has not saved. A missing
// package is recorded as missing. False when it could not be recorded (the package
// changing while it is looked at, a record that cannot be written); the last record
// then stays, and the package counts as unsaved once it changes.
bool recordRecoverySaved(const std::filesystem::path& package) noexcept;

// What the record says of `package`: it matches the package as it is now (the same tree,
// or the same contents but for its origin, which says only where the song came from);
// it was read and saw the package otherwise; or it could not tell (missing, not a file
// of this user's it can read, damaged, or a package that cannot be looked at).
enum class SavedRecord { matches, differs, unusable };
SavedRecord savedRecordOf(const std::filesystem::path& package) noexcept;

} // namespace velmora
