/*
 * Stores a small JSON record of a song's path, manifest digest and write time inside a recovery
 * package, and reads it back. Writing gets the digest through a one-entry cache shared by all
 * threads, while the public digest function reads the manifest afresh. Reading turns every failure
 * into an empty result, whereas a failed save reaches the writer's caller.
 */
#include "persistence/recovery/recovery_origin.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include <juce_core/juce_core.h>

#include "platform/text/sha256.h"
#include "project_format/atomic_file.h"
#include "project_format/project_package_layout.h"

namespace velmora {

namespace {
// Applied to both saving and loading, so the two sides agree on the largest record.
constexpr std::size_t originLimit = 65536;
} // namespace

std::string projectManifestDigest(const std::filesystem::path& project) noexcept
{
    try {
        return sha256Hex(readWholeFile(projectManifestPath(project), projectFileLimit));
    } catch (...) {
        return {};
    }
}

namespace {
// The digest of the song's manifest as the last checkpoint read it, by the file's identity,
// size and time: a song is read again only after a save changed it.
std::string songDigest(const std::filesystem::path& song)
{
    static std::mutex guard;
    static std::string lastKey;
    static std::string lastDigest;
    struct stat status {};
    // A manifest that cannot be examined gives an empty digest and leaves the cache as it was.
    if (::stat(projectManifestPath(song).c_str(), &status) != 0)
        return {};
    // Taken before the file is read: if a save lands in between, the newer digest sits under the
    // older key, and the next call sees a different key and reads again.
    const auto key = song.string() + "\n" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":"
        + std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "."
        + std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_nsec);
    // Held during the read as well, so threads asking together wait for one result.
    const std::lock_guard lock(guard);
    if (key != lastKey) {
        lastDigest = projectManifestDigest(song);
        // A failed read clears the key, so the next call tries again instead of returning the
        // empty digest from the cache.
        lastKey = lastDigest.empty() ? std::string() : key;
    }
    return lastDigest;
}
} // namespace

void writeRecoveryOrigin(const std::filesystem::path& package, const std::optional<std::filesystem::path>& song)
{
    auto* object = new juce::DynamicObject();
    // Takes over the reference-counted object, so the raw pointer stays valid while this variable
    // lives and needs no delete.
    const juce::var origin(object);
    // Without a song the property is still written, as an empty string, because the reader refuses
    // a record that lacks it.
    object->setProperty("song", song ? juce::String::fromUTF8(song->string().c_str()) : juce::String());
    object->setProperty("songDigest", song ? juce::String(songDigest(*song)) : juce::String());
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    object->setProperty("writtenAt", static_cast<juce::int64>(now));
    saveFileAtomically(package / recoveryOriginName, juce::JSON::toString(origin, true).toStdString() + "\n",
                       originLimit);
}

std::optional<RecoveryOrigin> readRecoveryOrigin(const std::filesystem::path& package) noexcept
{
    try {
        const auto text = readWholeFile(package / recoveryOriginName, originLimit);
        const auto parsed = juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        // Text that is not valid JSON parses to a void value and is refused here too.
        if (!parsed.isObject() || !parsed.hasProperty("song") || !parsed.hasProperty("songDigest")
            || !parsed.hasProperty("writtenAt"))
            return std::nullopt;
        RecoveryOrigin origin;
        origin.song = parsed["song"].toString().toStdString();
        origin.songDigest = parsed["songDigest"].toString().toStdString();
        origin.writtenAt = static_cast<juce::int64>(parsed["writtenAt"]);
        // An empty path passes as a song never saved, but "songs/a" is refused, since its meaning
        // would depend on the working directory.
        if (!origin.song.empty() && !origin.song.is_absolute())
            return std::nullopt;
        return origin;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace velmora
