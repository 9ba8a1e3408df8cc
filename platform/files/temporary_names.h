#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The 62 characters of random names, in this order.
inline constexpr std::string_view temporaryNameAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Fills the buffer with random bytes from getrandom (loops on EINTR and short
// reads). true, or false with errno.
bool fillRandomBytes(void* buffer, std::size_t length) noexcept;

// Replaces the final "XXXXXX" of a NUL-terminated UTF-8 template in place with
// six characters of temporaryNameAlphabet, drawn without bias by rejection
// sampling. false with EINVAL when the template does not end in six X, EIO
// when the random generator fails.
bool fillTemporaryName(char* nameTemplate) noexcept;
bool fillTemporaryName(std::string& nameTemplate) noexcept;

// Creates a new private file (0600, exclusive, read-write) from the template;
// up to 100 names are tried. The descriptor, with the created name in the
// buffer; or -1 with errno (EEXIST after 100 taken names). Creates nothing on failure.
int makeTemporaryFile(char* nameTemplate) noexcept;
int makeTemporaryFile(std::string& nameTemplate) noexcept;

// Creates a new private folder (0700) from the template, like makeTemporaryFile.
// The buffer with the created name, or null with errno.
char* makeTemporaryDirectory(char* nameTemplate) noexcept;
bool makeTemporaryDirectory(std::string& nameTemplate) noexcept;

} // namespace velmora
