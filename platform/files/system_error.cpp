#include "platform/files/system_error.h"

#include <string>

namespace velmora {

std::system_error makeSystemError(std::int32_t errorNumber, const std::error_category& category, const char* operation)
{
    std::error_code code(errorNumber, category);

    // std::system_error(code, "") would read ": text"; without a phrase the
    // category's text stands alone.
    if (operation == nullptr || *operation == '\0')
        return std::system_error(code);

    return std::system_error(code, std::string(operation));
}

} // namespace velmora
