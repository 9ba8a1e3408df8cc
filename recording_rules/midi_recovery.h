#pragma once

// The recovery project of a single MIDI take that could not be kept: the song as it was
// when the take began, reduced to the armed track's sound path, with the take placed in
// it; and the file rules that keep such a project from ever replacing a file or landing
// inside the project it was recorded for.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "model/song.h"
#include "project_format/project_package_save.h"

namespace velmora {

// Throws the refusals of applyMidiTake and std::invalid_argument "The shared pad is
// unavailable for recovery. The take is retained." for a drum part whose own track
// is not on its sound path.
Song makeMidiRecoverySong(const Song& takeStart, const Track& armed, const std::vector<Note>& notes,
                          const std::vector<ControllerEvent>& controllers,
                          const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick);

// Nothing may exist at the path (file, folder or link) and it may not lie inside the
// source project, however that is written. Throws std::runtime_error with the user's
// sentence, or the file system's error.
void checkMidiRecoveryFilename(const std::filesystem::path& path, const std::optional<std::filesystem::path>& source);

// Writes the recovery project (".vlmp": a package, ".vlm": a single file), checking the
// name again right before it becomes visible; `cancel` throws to stop.
WindowsProjectWriteReceipt writeMidiRecoveryProject(const Song& song, const std::filesystem::path& path,
                                                    const std::optional<std::filesystem::path>& source,
                                                    const std::function<void()>& cancel);

} // namespace velmora
