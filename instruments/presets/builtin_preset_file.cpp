/*
 * Moves a processor's state blob to and from a preset file. Saving takes the blob, writes it to a
 * temporary sibling and renames that over the target, so a reader sees either the old file or the
 * complete new one. Loading checks the size, reads exactly that many bytes and hands them to the
 * processor, which judges the content.
 */
#include "instruments/presets/builtin_preset_file.h"

#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/temporary_names.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int temporaryNameAttempts = 100;

[[noreturn]] void notWritten()
{
    throw std::runtime_error("The file could not be written.");
}

[[noreturn]] void notRead()
{
    throw std::runtime_error("Cannot read preset.");
}

// A new sibling ".<name>.save-XXXXXX" created exclusively with the usual
// permissions, so that the finished preset keeps them after the rename.
UniqueDescriptor createTemporarySibling(const std::filesystem::path& file, std::filesystem::path& temporary)
{
    // Only a name that is already taken leads to another try; any other error, such as a missing
    // folder, ends the save at once.
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::string name = "." + file.filename().string() + ".save-XXXXXX";
        if (!fillTemporaryName(name))
            notWritten();
        temporary = file.parent_path() / name;
        UniqueDescriptor descriptor(openRegularFile(
            temporary, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow,
            0666));
        if (descriptor.valid())
            return descriptor;
        if (errno != EEXIST)
            notWritten();
    }
    notWritten();
}

} // namespace

std::filesystem::path proposedBuiltinPresetFile(const std::string& kind)
{
    const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return std::filesystem::path(documents.getFullPathName().toStdString()) / (kind + builtinPresetExtension);
}

void saveBuiltinPresetFile(juce::AudioProcessor& processor, const std::filesystem::path& file)
{
    // A path ending in a separator has no file name to build the sibling from.
    if (file.empty() || file.filename().empty())
        notWritten();
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);

    std::filesystem::path temporary;
    UniqueDescriptor descriptor = createTemporarySibling(file, temporary);
    // The chain stops at the first failure, so the rename runs only after the bytes are written,
    // flushed and closed without error.
    const bool written = writeAll(descriptor.get(), blob.getData(), blob.getSize()) == 0
        && flushDescriptor(descriptor.get()) == 0 && closeReportingErrors(descriptor.release()) == 0
        && replaceFile(temporary, file) == 0;
    if (!written) {
        // Closes the descriptor if a write or flush failed; after release() it no longer owns one,
        // so nothing is closed twice.
        descriptor.reset();
        deleteFile(temporary);
        notWritten();
    }
}

void loadBuiltinPresetFile(juce::AudioProcessor& processor, const std::filesystem::path& file)
{
    UniqueDescriptor descriptor(openRegularFile(file, open_flags::readOnly));
    FileStatus status;
    // The negative test comes before the cast, which would turn -1 into a huge size.
    if (!descriptor.valid() || statDescriptor(descriptor.get(), status) != 0 || status.size < 0
        || static_cast<std::uintmax_t>(status.size) > builtinPresetFileLimit)
        notRead();

    std::vector<char> bytes(static_cast<std::size_t>(status.size));
    const std::int64_t got = readAllAt(descriptor.get(), bytes.data(), bytes.size(), 0);
    if (got < 0 || static_cast<std::size_t>(got) < bytes.size())
        notRead();
    char extra = 0;
    if (readAtOffset(descriptor.get(), &extra, 1, got) != 0)
        notRead(); // the file grew while it was read
    // The size limit checked above keeps this cast to int in range.
    processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace velmora
