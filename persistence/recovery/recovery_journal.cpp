// The journal of a private recovery folder: its writer, its strict reader, and
// the name tests the reader applies.

#include "persistence/recovery/recovery_folders.h"

#include "platform/files/files.h"
#include "recording_project/private_recording_storage.h"
#include "storage/media/retained_recovery_audio.h"
#include "persistence/recovery/file_versions.h"

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora::recovery_storage {

namespace {

constexpr std::string_view journalHeader = "VELMORA_RECOVERY_WORK 1\n";

// Escapes the quote and the backslash and passes every other byte through raw, line breaks
// included: a"b becomes "a\"b". JournalScanner::field undoes exactly these two escapes and refuses
// others, so an escape added here must be added there too.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// parseJournal reads the fields back by position, not by name, so both functions must change
// together. An empty fingerprint is still written, as "", because leaving it out would move the
// byte total into its place.
std::string composeJournal(const detail::RecoveryDirectoryOwner& owner, const FileStatus& folder)
{
    std::string text(journalHeader);
    text += std::to_string(folder.device) + " " + std::to_string(folder.inode) + "\n";
    text += quoted(owner.kind) + " " + quoted(owner.targetName) + " " + quoted(owner.payloadName) + "\n";
    text += quoted(owner.state) + "\n";
    text += quoted(owner.payloadFingerprint) + " " + std::to_string(owner.payloadBytes) + "\n";
    text += quoted(owner.previousFingerprint) + " " + std::to_string(owner.previousBytes) + "\n";
    return text;
}

// Reads the fields after the header. Any whitespace separates fields (line
// breaks with or without CR included); a quoted field holds any bytes, and a
// stray escape or an unterminated field makes the whole journal invalid.
class JournalScanner {
public:
    explicit JournalScanner(std::string_view body) : text(body) {}

    // The next field with its escapes undone. An empty quoted field gives an empty string, which
    // is a valid value, while nullopt means the text ended or the field is malformed.
    std::optional<std::string> field()
    {
        skipBlanks();
        if (position >= text.size())
            return std::nullopt;
        std::string value;
        // A field without an opening quote is taken literally up to the next blank, so quotes and
        // backslashes inside it have no special meaning.
        if (text[position] != '"') {
            while (position < text.size() && !isBlank(text[position]))
                value += text[position++];
            return value;
        }
        ++position;
        while (position < text.size()) {
            const char c = text[position++];
            if (c == '"') {
                // Fields are separated by whitespace: "a""b" is not two fields.
                if (position < text.size() && !isBlank(text[position]))
                    return std::nullopt;
                return value;
            }
            if (c == '\\') {
                if (position >= text.size() || (text[position] != '"' && text[position] != '\\'))
                    return std::nullopt;
                value += text[position++];
            } else
                value += c;
        }
        return std::nullopt;
    }

    std::optional<std::uint64_t> number()
    {
        skipBlanks();
        const std::size_t start = position;
        std::uint64_t value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text[position] - '0');
            // Tested before the multiplication, because unsigned arithmetic would wrap silently.
            // With 1844674407370955161 read so far, a next digit 5 gives exactly the 64-bit
            // maximum and passes, while 6 lowers the bound to 1844674407370955160 and is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
            ++position;
        }
        const std::size_t length = position - start;
        // Written without sign or leading zeros, and followed by whitespace or the end.
        if (length == 0 || (length > 1 && text[start] == '0') || (position < text.size() && !isBlank(text[position])))
            return std::nullopt;
        return value;
    }

    // Blanks after the last field, such as the final LF, are accepted; any other byte there makes
    // parseJournal refuse the text.
    bool atEnd()
    {
        skipBlanks();
        return position == text.size();
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    void skipBlanks()
    {
        while (position < text.size() && isBlank(text[position]))
            ++position;
    }

    // A view of the caller's string, which must outlive the scanner; the fields handed out are
    // copies.
    std::string_view text;
    std::size_t position = 0;
};

bool oneOf(const std::string& value, std::initializer_list<const char*> allowed)
{
    for (const char* candidate : allowed)
        if (value == candidate)
            return true;
    return false;
}

// Fills the owner from the journal text; false when anything is out of place.
bool parseJournal(const std::string& text, const FileStatus& folder, detail::RecoveryDirectoryOwner& owner)
{
    // The first line is exact: a CR before its LF refuses the journal.
    if (text.compare(0, journalHeader.size(), journalHeader) != 0)
        return false;
    JournalScanner scan(std::string_view(text).substr(journalHeader.size()));
    const auto device = scan.number();
    const auto inode = scan.number();
    auto kind = scan.field();
    auto targetName = scan.field();
    auto payloadName = scan.field();
    auto state = scan.field();
    auto payloadFingerprint = scan.field();
    const auto payloadBytes = scan.number();
    auto previousFingerprint = scan.field();
    const auto previousBytes = scan.number();
    // A failed scan leaves the position wherever it stopped, so the fields after it may be
    // nonsense. For that reason no value is used before all of them have been checked together.
    if (!device || !inode || !kind || !targetName || !payloadName || !state || !payloadFingerprint || !payloadBytes
        || !previousFingerprint || !previousBytes || !scan.atEnd())
        return false;
    // Ties the journal to the folder it was written for: a copy of the folder has another inode,
    // so the copied journal is not taken as a claim on it.
    if (*device != folder.device || *inode != folder.inode)
        return false;
    // Both names are later appended to folder paths, where a separator or ".." would lead out of
    // the intended folder.
    if (!isSafeRecoveryName(*targetName) || !isSafeRecoveryName(*payloadName))
        return false;
    if (!oneOf(*kind, {"recovery", "checkpoint", "retirement"}) || !oneOf(*state, {"preparing", "ready", "published"}))
        return false;

    // The owner is filled only after the last check, so a refused journal leaves its fields as
    // they were.
    owner.kind = std::move(*kind);
    owner.targetName = std::move(*targetName);
    owner.payloadName = std::move(*payloadName);
    owner.state = std::move(*state);
    owner.payloadFingerprint = std::move(*payloadFingerprint);
    owner.payloadBytes = *payloadBytes;
    owner.previousFingerprint = std::move(*previousFingerprint);
    owner.previousBytes = *previousBytes;
    return true;
}

// Judges one direct child of the private folder by name and by type. A single entry that fits no
// rule makes readRecoveryJournal refuse the whole folder, so a new kind of file kept there must be
// added here.
bool entryAccepted(const std::filesystem::path& entry, const detail::RecoveryDirectoryOwner& owner)
{
    const std::string name = entry.filename().string();
    const RecoveryEntryType type = recoveryEntryStatus(entry);
    if (isSaveStagingName(name, owner.payloadName) && type == RecoveryEntryType::directory)
        return true;
    if (isCopyStagingName(name, owner.payloadName)
        && (type == RecoveryEntryType::directory || type == RecoveryEntryType::regularFile))
        return true;
    // Reconciliation moves this package back to the target when a replacement was cut short, which
    // applies to "recovery" work alone.
    if (name == "Previous.vlmp" && owner.kind == "recovery" && type == RecoveryEntryType::directory)
        return true;
    // No type is required, since a payload may be a single file or a package folder;
    // reconciliation judges what it is.
    if (name == owner.payloadName)
        return true;
    // The project writer's save lock, left empty by a writer that was killed;
    // the next save simply takes it again.
    if (name == "." + owner.payloadName + ".windows-save.lock" && type == RecoveryEntryType::regularFile)
        return std::filesystem::file_size(entry) == 0;
    // The recording writer's private folder for the payload's candidate and
    // staged audio; reconciliation removes it once no live process holds it.
    if (isPrivateRecordingFolderName(name) && type == RecoveryEntryType::directory)
        return true;
    // The release marker has to pass, because reconcileFolder looks for it only after the journal
    // was accepted. A ".journal-next" can remain when a process dies during a rewrite.
    return oneOf(name, {".lease", ".journal", ".journal-next", ".retention-marker", releaseMarkerName})
        && type == RecoveryEntryType::regularFile;
}

} // namespace

// Call this after changing the owner's fields, as the journal on disk does not follow them by
// itself. If it throws before the replacement succeeds, the earlier journal still stands and the
// record in memory is ahead of it.
void writeRecoveryJournal(const detail::RecoveryDirectoryOwner& owner)
{
    FileStatus folder;
    // The identity goes into the journal, so a link now standing in the folder's place must not be
    // described instead.
    if (statPathNoFollow(owner.directory, folder) != 0 || !isDirectory(folder))
        throw std::runtime_error("Private recovery storage changed while preparing its journal.");
    const std::string text = composeJournal(owner, folder);

    const auto next = owner.directory / ".journal-next";
    const int descriptor = openRegularFile(
        next, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow, 0600);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Prepare recovery journal");

    // The order matters: the text is written, flushed and closed before it takes the journal's
    // name, so a write that failed never replaces a good journal. The close runs even after a
    // failure, to give the descriptor back, and its own error counts as well.
    bool written = writeAll(descriptor, text.data(), text.size()) == 0;
    if (written && flushDescriptor(descriptor) != 0)
        written = false;
    if (closeReportingErrors(descriptor) != 0)
        written = false;
    if (written && replaceFile(next, owner.directory / ".journal") != 0)
        written = false;
    if (!written) {
        // A leftover would make the exclusive creation above fail on the next call.
        deleteFile(next);
        throw std::runtime_error("Could not finish the recovery ownership journal. Check free disk space.");
    }
}

// Adopts a folder only when the lease, the identity, the journal and every entry pass, in that
// order. Null with busy false means it is not a usable recovery folder, while errors in sizing the
// journal or listing the folder throw. On each early exit the local owner goes and gives up any
// lease it took.
detail::OwnerPointer readRecoveryJournal(const std::filesystem::path& folder, bool& busy)
{
    busy = false;
    if (recoveryEntryStatus(folder) != RecoveryEntryType::directory)
        return nullptr;

    auto owner = detail::recoveryOwner();
    // Cleared before the first possible exit, because the default is true and a folder that was
    // merely looked at must not be deleted.
    owner->removeOnRelease = false;
    owner->leaseDescriptor = lockRecoveryLease(folder / ".lease", false);
    if (owner->leaseDescriptor < 0) {
        // Only a lease held elsewhere counts as busy. reconcileFolder leaves such a folder alone,
        // but hands one that failed for another reason to removeUnjournaledFolder.
        busy = errno == EAGAIN || errno == EWOULDBLOCK;
        return nullptr;
    }

    FileStatus identity;
    if (statPathNoFollow(folder, identity) != 0 || !isDirectory(identity)
        || !isOwnedRecoveryDirectory(folder, identity))
        return nullptr;

    const auto journal = folder / ".journal";
    if (recoveryEntryStatus(journal) != RecoveryEntryType::regularFile)
        return nullptr;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(journal, sizeError);
    if (sizeError)
        throw std::filesystem::filesystem_error("file_size", journal, sizeError);
    if (size > recoveryJournalByteLimit)
        return nullptr;

    std::string text;
    readProjectFile(journal, text);
    // The size is tested again because the file may have grown since it was measured.
    if (text.size() > recoveryJournalByteLimit || !parseJournal(text, identity, *owner))
        return nullptr;

    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (!entryAccepted(entry->path(), *owner))
            return nullptr;
    }
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);

    owner->directory = folder;
    return owner;
}

// Accepts a single plain path component: "a/b" fails because its file name is "b", and "a/"
// because its file name is empty.
bool isSafeRecoveryName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos
        || name.find('\\') != std::string::npos)
        return false;
    return std::filesystem::path(name).filename().string() == name;
}

bool isSaveStagingName(const std::string& name, const std::string& payloadName)
{
    const std::string prefix = "." + payloadName + ".save-";
    if (name.size() < prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    // The package writer puts its process id first ("<pid>-XXXXXX"), so that a
    // later save can tell a killed writer's folder from a live one.
    if (rest.size() > 6) {
        // For "4021-aB3dE9", 11 characters long, the dash must be at index 4, with the process id
        // before it and six characters after it. The size test above keeps this subtraction from
        // wrapping, and a rest of seven characters is refused since it leaves no room for an id.
        const std::size_t dash = rest.size() - 7;
        if (dash == 0 || rest[dash] != '-' || rest[0] == '0')
            return false;
        for (std::size_t i = 0; i < dash; ++i)
            if (rest[i] < '0' || rest[i] > '9')
                return false;
        rest.remove_prefix(dash + 1);
    }
    for (const char c : rest)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Unlike a save staging name, this one carries no process id, so the length must match exactly.
// That test also comes first, so the range below covers exactly six characters.
bool isCopyStagingName(const std::string& name, const std::string& payloadName)
{
    const std::string prefix = "." + payloadName + copyStagingInfix;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool isPathWithin(const std::filesystem::path& base, const std::filesystem::path& candidate)
{
    return isPathPrefix(base, candidate);
}

} // namespace velmora::recovery_storage
