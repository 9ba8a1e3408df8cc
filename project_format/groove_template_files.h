#pragma once

// Reusable groove template files (".vlmgroove"): the text of
// audio_processing/groove/groove_template_file.h on disk, read whole under a
// 64 KiB limit and replaced atomically, so a failed save leaves the earlier
// file as it was. Calling thread; throws the reader's and the file layer's
// sentences.

#include <filesystem>

#include "audio_processing/groove/groove_template.h"

namespace velmora {

GrooveTemplate loadGrooveTemplateFile(const std::filesystem::path& path);
void saveGrooveTemplateFile(const GrooveTemplate& groove, const std::filesystem::path& path);

} // namespace velmora
