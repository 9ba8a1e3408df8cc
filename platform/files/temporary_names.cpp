/*
 * Creates files and folders under random names by filling a template's final six X in the caller's
 * buffer and then trying to create that name. A taken name leads to a new draw, while other errors
 * end the attempt with errno set. The string overloads check for embedded NULs and then work in
 * place through the pointer versions.
 */
#include "platform/files/temporary_names.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <sys/stat.h>

namespace velmora {

namespace {

constexpr std::size_t nameLength = 6;
constexpr int maximumAttempts = 100;

// The length is tested first, so a short template never makes the comparison start before the
// text.
bool endsInSixX(const char* text, std::size_t length) noexcept
{
    return length >= nameLength && std::memcmp(text + length - nameLength, "XXXXXX", nameLength) == 0;
}

} // namespace

bool fillRandomBytes(void* buffer, std::size_t length) noexcept
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool fillTemporaryName(char* nameTemplate) noexcept
{
    if (nameTemplate == nullptr) {
        errno = EINVAL;
        return false;
    }
    const std::size_t length = std::strlen(nameTemplate);
    if (!endsInSixX(nameTemplate, length)) {
        errno = EINVAL;
        return false;
    }
    // Rejection sampling: bytes of 248 and above would favour the first
    // characters of the alphabet, so they are drawn again.
    constexpr unsigned limit = 256 - 256 % temporaryNameAlphabet.size();
    // With 62 characters the limit is 248, four whole rounds of the alphabet: bytes 0, 62, 124 and
    // 186 all give 'a', so each character has equal odds.
    char* out = nameTemplate + length - nameLength;
    std::size_t filled = 0;
    while (filled < nameLength) {
        // Sixteen bytes for six characters leave room for rejected ones, so a second draw is
        // seldom needed.
        unsigned char bytes[16];
        if (!fillRandomBytes(bytes, sizeof bytes)) {
            errno = EIO;
            return false;
        }
        for (unsigned char byte : bytes) {
            if (byte >= limit)
                continue;
            out[filled++] = temporaryNameAlphabet[byte % temporaryNameAlphabet.size()];
            if (filled == nameLength)
                break;
        }
    }
    return true;
}

bool fillTemporaryName(std::string& nameTemplate) noexcept
{
    // The pointer version measures with strlen and would take an embedded NUL for the end of the
    // template.
    if (nameTemplate.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return fillTemporaryName(nameTemplate.data());
}

int makeTemporaryFile(char* nameTemplate) noexcept
{
    if (nameTemplate == nullptr || !endsInSixX(nameTemplate, std::strlen(nameTemplate))) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t length = std::strlen(nameTemplate);
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        // The previous attempt overwrote the X, and fillTemporaryName refuses a template without
        // them. The length stays valid because only these six characters change.
        std::memcpy(nameTemplate + length - nameLength, "XXXXXX", nameLength);
        if (!fillTemporaryName(nameTemplate))
            return -1;
        // Exclusive creation tests and claims the name in one step, so a file that already exists
        // is never opened.
        const int descriptor =
            openRegularFile(std::filesystem::path(nameTemplate),
                            open_flags::readWrite | open_flags::create | open_flags::exclusive, 0600);
        if (descriptor >= 0)
            return descriptor;
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int makeTemporaryFile(std::string& nameTemplate) noexcept
{
    if (nameTemplate.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    return makeTemporaryFile(nameTemplate.data());
}

char* makeTemporaryDirectory(char* nameTemplate) noexcept
{
    if (nameTemplate == nullptr || !endsInSixX(nameTemplate, std::strlen(nameTemplate))) {
        errno = EINVAL;
        return nullptr;
    }
    const std::size_t length = std::strlen(nameTemplate);
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        std::memcpy(nameTemplate + length - nameLength, "XXXXXX", nameLength);
        if (!fillTemporaryName(nameTemplate))
            return nullptr;
        // The folder is made at the resolved path, but the caller gets the name back in the
        // template's own spelling, relative if it was relative.
        const auto resolved = resolveWindowsPath(std::filesystem::path(nameTemplate));
        if (resolved.empty())
            return nullptr;
        if (::mkdir(resolved.c_str(), 0700) == 0)
            return nameTemplate;
        // Only a taken name is worth another draw; a missing parent, for example, would fail for
        // every name.
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

bool makeTemporaryDirectory(std::string& nameTemplate) noexcept
{
    if (nameTemplate.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return makeTemporaryDirectory(nameTemplate.data()) != nullptr;
}

} // namespace velmora
