#pragma once

// Opening a project package or a single project file. The compatible manifest
// is always read; the Windows-state document that belongs to it is restored
// only when it exists, reads cleanly, converts back to exactly the manifest's
// song and the manifest did not change meanwhile. Any failure of that part
// falls back to the manifest's song with a notice. Opening changes nothing on
// disk and takes no lock; it runs on any thread.

#include "model/song.h"

#include <filesystem>
#include <string>

namespace velmora {
// notice (optional) is cleared, then set only when the Windows state was not restored.
Song openProjectPackage(const std::filesystem::path& path, std::string* notice = nullptr);

// The manifest's song only; the Windows state is never read.
Song readPackageSong(const std::filesystem::path& path);
} // namespace velmora
