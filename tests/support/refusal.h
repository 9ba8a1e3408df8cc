#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace velmora::tests {
// The sentence of the `Error` that `action` throws, or `whenAccepted` when it
// throws nothing. An exception of another type passes through and fails the test.
template <class Error = std::exception>
std::string refusalOf(const std::function<void()>& action, const std::string& whenAccepted = "(no refusal)")
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return whenAccepted;
}
} // namespace velmora::tests
