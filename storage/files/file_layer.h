#pragma once

// The storage code's file layer: path resolution, regular-file opens, status by
// identity, renames with and without replacement, hard links, temporary names,
// SHA-256. Everything reports failure the C way (-1, null or false plus errno);
// callers turn errno into std::system_error of the generic category with an
// operation phrase of their own.

#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/text/sha256.h"
#include "platform/files/temporary_names.h"

#include <filesystem>
#include <string>
#include <utility>

namespace velmora {

// Owner of a file being prepared. The destructor closes the descriptor and,
// while the path is not empty, removes the file; code that hands the finished
// file to another owner clears the path first.
struct PrivateTemporaryFile {
    std::filesystem::path path;
    int descriptor = -1;

    PrivateTemporaryFile() = default;
    PrivateTemporaryFile(std::filesystem::path filePath, int fileDescriptor) noexcept
        : path(std::move(filePath)), descriptor(fileDescriptor)
    {}
    PrivateTemporaryFile(PrivateTemporaryFile&& other) noexcept;
    PrivateTemporaryFile& operator=(PrivateTemporaryFile&& other) noexcept;
    PrivateTemporaryFile(const PrivateTemporaryFile&) = delete;
    PrivateTemporaryFile& operator=(const PrivateTemporaryFile&) = delete;
    ~PrivateTemporaryFile();

    // Closes the descriptor (it becomes -1); 0, or -1 with errno.
    int close() noexcept;
};

// Creates a private temporary file from folder / namePattern ("name-XXXXXX").
// Failure throws std::system_error (generic category) with the operation phrase.
PrivateTemporaryFile createPrivateTemporaryFile(const std::filesystem::path& folder, const std::string& namePattern,
                                                const char* operation);

} // namespace velmora
