#pragma once

#include <filesystem>

namespace velmora {

// This process's private folder (0700) for PCM files, "velmora-media-XXXXXX"
// in the system temporary folder, made on first use and removed at exit when
// empty. Failure throws std::system_error (generic) "Create private media folder".
std::filesystem::path privateMediaFolder();

} // namespace velmora
