#pragma once

#include <cstdint>
#include <system_error>

namespace velmora {

// Turns a failed system call into the exception the user sees: the operation
// phrase, ": " and the category's text for the number. The error code keeps
// the number and category so callers can still test for a particular error.
// Pass errno with std::generic_category() after C runtime or file-layer calls.
// Returns the exception; the caller throws it.
std::system_error makeSystemError(std::int32_t errorNumber, const std::error_category& category, const char* operation);

} // namespace velmora
