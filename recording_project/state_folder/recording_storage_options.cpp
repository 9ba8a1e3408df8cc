/*
 * Runs a checkpoint's two callbacks in order; a callback that is not set is skipped.
 */
#include "recording_project/state_folder/recording_storage_options.h"

namespace velmora {
void RecordingStorageOptions::checkpoint(std::string_view stageName) const
{
    if (cancelled && cancelled())
        throw RecordingStorageCancelled();
    if (stage)
        stage(stageName);
}
} // namespace velmora
