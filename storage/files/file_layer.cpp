/*
 * Ties a temporary file's path and descriptor to one owner, so that a preparation that fails part
 * way leaves neither an open descriptor nor a stray file.
 */
#include "storage/files/file_layer.h"

#include <cerrno>
#include <system_error>

namespace velmora {

PrivateTemporaryFile::PrivateTemporaryFile(PrivateTemporaryFile&& other) noexcept
    : path(std::move(other.path)), descriptor(other.descriptor)
{
    // A moved-from std::filesystem::path may still hold text, so it is cleared by hand; otherwise
    // this destructor would delete the file that the new owner holds.
    other.path.clear();
    other.descriptor = -1;
}

PrivateTemporaryFile& PrivateTemporaryFile::operator=(PrivateTemporaryFile&& other) noexcept
{
    if (this != &other) {
        this->~PrivateTemporaryFile();
        path = std::move(other.path);
        descriptor = other.descriptor;
        other.path.clear();
        other.descriptor = -1;
    }
    return *this;
}

PrivateTemporaryFile::~PrivateTemporaryFile()
{
    closeDescriptor(descriptor);
    descriptor = -1;
    if (!path.empty())
        deleteFile(path);
    path.clear();
}

int PrivateTemporaryFile::close() noexcept
{
    if (descriptor < 0)
        return 0;
    const int result = closeReportingErrors(descriptor);
    // Forgotten even when closing fails, so the destructor does not pass on a number the system
    // may since have given to another file.
    descriptor = -1;
    return result;
}

PrivateTemporaryFile createPrivateTemporaryFile(const std::filesystem::path& folder, const std::string& namePattern,
                                                const char* operation)
{
    std::string name = (folder / namePattern).string();
    const int descriptor = makeTemporaryFile(name);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), operation);
    return PrivateTemporaryFile(std::filesystem::path(name), descriptor);
}

} // namespace velmora
