#pragma once

#include <stdexcept>
#include <string>

namespace velmora::persistence_detail {

inline constexpr const char* saveConflictMessage = "The project file changed, moved or was removed outside Velmora. "
                                                   "Use Save As to preserve your current work in a separate project.";

// The destination of a save changed, moved or vanished outside this program.
// Callers tell it from other failures by its type.
class SaveConflict : public std::runtime_error {
public:
    SaveConflict() : std::runtime_error(saveConflictMessage) {}
    explicit SaveConflict(const std::string& message) : std::runtime_error(message) {}
};

} // namespace velmora::persistence_detail
