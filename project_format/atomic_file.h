#pragma once

// Whole-file primitives that every writer and reader of the program's own
// documents goes through. saveFileAtomically never opens the target for
// writing: it writes a flushed temporary sibling and renames it over the target
// in one step. readWholeFile reads a regular file under a size limit and refuses
// a file that changes size while it is read. Both run on the calling thread and
// throw std::runtime_error with the user's sentence.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
inline constexpr std::size_t projectFileLimit = 134217728; // 128 MiB
inline constexpr std::size_t midiFileLimit = 67108864; // 64 MiB
inline constexpr std::size_t grooveFileLimit = 65536;

// beforeReplace (may be empty) runs after the new bytes are on disk and before
// the rename; an exception from it aborts the save and passes through.
void saveFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::size_t limit,
                        const std::function<void()>& beforeReplace = {});

// The MIDI file writer's form: a 64 MiB limit and no callback.
void saveFileAtomically(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes);

std::string readWholeFile(const std::filesystem::path& path, std::size_t limit);

// The temporary sibling name saveFileAtomically tries for a counter value.
std::filesystem::path atomicSaveTemporaryName(const std::filesystem::path& target, std::uint32_t counter);
} // namespace velmora
