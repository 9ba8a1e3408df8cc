#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files/files.h"

// The file steps every file sink shares: checking the destination, the
// free-space check, the hidden sibling, frame accounting, publication and
// cleanup.
namespace velmora::render_sink_detail {

// False for an empty path, an empty file-name part or a NUL character.
bool isUsableFileName(const std::filesystem::path& target);

// Inspects the target without following links. A missing target is fine; any
// other failure throws makeSystemError with the operation phrase; an existing
// target that is neither a regular file nor a link throws
// std::invalid_argument with notRegularMessage.
void inspectDestination(const std::filesystem::path& target, const char* operation, const char* notRegularMessage);

// The target's parent folder, or "." for a bare file name.
std::filesystem::path destinationFolder(const std::filesystem::path& target);

// True when the space available to the caller on the folder's volume is at
// least neededBytes + marginBytes (without overflow). A failing query throws
// the standard filesystem error of "space".
bool hasFreeSpace(const std::filesystem::path& folder, std::uint64_t neededBytes, std::uint64_t marginBytes);

// Creates folder / ("." + target file name + suffix + "XXXXXX") exclusively,
// with six random letters and digits. Returns the read-write descriptor and
// stores the name used in createdPath, or returns -1 with errno set.
int createHiddenSibling(const std::filesystem::path& folder, const std::filesystem::path& target, const char* suffix,
                        std::filesystem::path& createdPath);

// Moves the finished file over the target, replacing it, written through.
// 0, or -1 with errno set.
int publishFile(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Removes a file, ignoring every error (cleanup paths).
void removeQuietly(const std::filesystem::path& path) noexcept;

// The target resolved to its absolute, lexically normal form; throws the
// file layer's filesystem error when it cannot be resolved.
std::filesystem::path resolveTarget(const std::filesystem::path& target);

// Flushes the descriptor's data to disk. 0, or -1 with errno set.
int flushToDisk(int descriptor);

// The frames begin announced and those written so far.
struct RenderFrames {
    std::uint64_t expected = 0;
    std::uint64_t written = 0;

    // Whether a block fits: no more frames than are still due, and both
    // channels present unless the block is empty.
    bool fits(const float* left, const float* right, std::uint64_t count) const noexcept
    {
        return count <= expected - written && (count == 0 || (left != nullptr && right != nullptr));
    }
    bool complete() const noexcept { return written == expected; }
};

// The sentences of a sink's finish steps.
struct FinishMessages {
    std::string flushFailed;
    std::string closeFailed;
    const char* replaceOperation; // the phrase of the system error of the replace
};

// The hidden sibling a sink writes and, once complete, publishes over its
// target. Destruction closes the file and removes it unless it was published.
class StagedRenderFile {
public:
    StagedRenderFile() = default;
    ~StagedRenderFile();
    StagedRenderFile(const StagedRenderFile&) = delete;
    StagedRenderFile& operator=(const StagedRenderFile&) = delete;

    // Creates the sibling (createHiddenSibling); failure throws makeSystemError
    // with the operation phrase.
    void create(const std::filesystem::path& folder, const std::filesystem::path& target, const char* suffix,
                const char* operation);

    bool isOpen() const noexcept { return file.valid(); }
    // Open, or closed but neither published nor removed yet.
    bool isStaged() const noexcept { return file.valid() || !temporary.empty(); }
    int descriptor() const noexcept { return file.get(); }

    // Flushes, closes and moves the file over the target. A failed flush or
    // close throws std::runtime_error with its sentence, a failed replace
    // makeSystemError; the file then goes with the sink.
    void publish(const std::filesystem::path& target, const FinishMessages& messages);

private:
    UniqueDescriptor file;
    std::filesystem::path temporary;
};

} // namespace velmora::render_sink_detail
