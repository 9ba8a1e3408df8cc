/*
 * Loads and saves groove templates on disk by joining the template text reader and writer to the
 * whole-file read and atomic save, both under grooveFileLimit.
 */
#include "project_format/groove_template_files.h"

#include "audio_processing/groove/groove_template_file.h"
#include "project_format/atomic_file.h"

namespace velmora {

GrooveTemplate loadGrooveTemplateFile(const std::filesystem::path& path)
{
    return readGrooveTemplate(readWholeFile(path, grooveFileLimit));
}

void saveGrooveTemplateFile(const GrooveTemplate& groove, const std::filesystem::path& path)
{
    saveFileAtomically(path, writeGrooveTemplate(groove), grooveFileLimit);
}

} // namespace velmora
