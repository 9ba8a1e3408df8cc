/*
 * Exports a song as MIDI by writing into a hidden folder beside the target and renaming the result
 * into place afterwards. A plan holding its own copy of the song goes to prepare, which stages the
 * folder, runs the writer and returns an owner of the staged result; publish on that owner then
 * does the renames. Fingerprints taken while staging are compared again on publishing, so a target
 * that changed in between is refused. Flags in the shared state tell the destructor whether the
 * staging folder is still its to delete.
 */
#include "delivery_services/midi_delivery_service.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "midi_files/midi_file_writers.h"
#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/system_error.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Thrown by checkCancel to leave prepare from any depth. It does not derive from std::exception,
// so the handler for failures cannot mistake it for one.
struct Cancelled {};

std::atomic<std::uint64_t> deliverySequence{0};

// Reads errno, so it has to be called straight after the failing call, before anything else can
// overwrite the value.
std::system_error publishError()
{
    return makeSystemError(errno, std::generic_category(), "Publish MIDI delivery");
}

void moveWithoutReplace(const fs::path& from, const fs::path& to)
{
    if (renameWithoutReplace(from, to) != 0)
        throw publishError();
}

// Removes the staging folder and everything in it; reports nothing.
void removeStaging(const fs::path& folder) noexcept
{
    // A filled folder takes at least two rounds: the first removal fails, the entries are deleted,
    // and the next round removes the empty folder. Further rounds cover entries that appear in the
    // meantime.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (removeEmptyDirectory(folder) == 0 || errno == ENOENT)
            return;
        // Only errors that clearing the contents may cure lead on to the deletion below; others
        // end the attempt at once.
        if (errno != ENOTEMPTY && errno != EEXIST && errno != EACCES)
            return;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code removal;
            fs::remove_all(it->path(), removal);
            if (removal)
                return;
        }
        if (error)
            return;
    }
}

} // namespace

struct PreparedMidiDelivery::Impl {
    std::shared_ptr<MidiDeliveryPlan> plan;
    fs::path destination;
    fs::path stagingDirectory;
    // Index 0 is the MIDI file or the stem folder. Index 1 is the JSON manifest and stays empty
    // for stems; the arrays below use the same indexes.
    std::array<fs::path, 2> destinations;
    std::array<fs::path, 2> stagedFiles;
    // Names inside the staging folder where publishFile parks the files it displaces.
    std::array<fs::path, 2> previousFiles;
    std::array<MidiDestinationFingerprint, 2> fingerprints;
    // True while stagingDirectory exists on disk and belongs to this object. publishStems clears
    // it once that folder has itself become the destination.
    bool staged = false;
    bool published = false;
    // Set when a rollback could not put everything back, because the user's earlier files may then
    // exist only in the preserved location.
    bool keepStaging = false;

    // After a successful publishFile the staging folder is still owned, so the displaced files
    // parked in it are deleted here and not during publish.
    ~Impl()
    {
        if (staged && !keepStaging)
            removeStaging(stagingDirectory);
    }

    void stage(const std::string& identifier);
    void publishFile();
    void publishStems();
};

void PreparedMidiDelivery::Impl::stage(const std::string& identifier)
{
    const std::string& native = destination.native();
    // A path such as "/exports/" has an empty file name and is refused. An embedded null would cut
    // the path short in system calls that take C strings.
    if (native.empty() || destination.filename().empty() || native.find('\0') != std::string::npos)
        throw std::invalid_argument("Choose a valid MIDI destination.");
    if (identifier.empty() || identifier.size() > 128)
        throw std::invalid_argument("Choose a unique MIDI delivery identifier.");
    // Leaving out slashes and dots keeps the identifier from changing which folder the staging
    // path points into.
    for (const char c : identifier)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            throw std::invalid_argument("Choose a filename-safe MIDI delivery identifier.");

    // A bare name such as "song.mid" has no parent path, so the current directory is used.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Throw only where the throwing query would: a folder that is absent, or lies
    // below a plain file, is simply not there.
    if (error && status.type() == fs::file_type::none)
        throw fs::filesystem_error("status", folder, error);
    if (!fs::is_directory(status))
        throw std::invalid_argument("Choose an existing MIDI export directory.");
    // For "/out/song.mid" and identifier "12-34-1" this gives "/out/.song.mid.12-34-1.partial".
    // Staying in the target's own folder matters because a rename cannot cross file systems.
    stagingDirectory = folder / ("." + destination.filename().string() + "." + identifier + ".partial");

    destinations[0] = destination;
    fingerprints[0] = inspectMidiDestination(destinations[0]);
    if (plan->kind == 0) {
        destinations[1] = midiManifestPath(destination);
        // With equal paths the manifest and the MIDI file would claim the same name.
        if (destinations[1] == destination)
            throw std::invalid_argument("Use a .mid or .midi file name, not .json.");
        fingerprints[1] = inspectMidiDestination(destinations[1]);
        // Links are accepted because the inspection does not follow them: publishing parks the
        // link itself and leaves the file it points to alone.
        for (const MidiDestinationFingerprint& fingerprint : fingerprints)
            if (fingerprint.exists && fingerprint.type != fileTypeRegular && fingerprint.type != fileTypeLink)
                throw std::invalid_argument("MIDI or companion JSON destination is not a regular file.");
        // The writer is handed only the first staged path, but publishFile moves both, so the
        // writer must also leave the manifest at the second.
        for (std::size_t i = 0; i < 2; ++i) {
            stagedFiles[i] = stagingDirectory / destinations[i].filename();
            previousFiles[i] = stagingDirectory / (".previous-" + std::to_string(i));
        }
    } else if (fingerprints[0].exists) {
        // An existing stem target must be an empty folder. Failing to read it counts as not empty.
        std::error_code emptyError;
        if (fingerprints[0].type != fileTypeDirectory || !fs::is_empty(destination, emptyError) || emptyError)
            throw std::invalid_argument(
                "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    }
    // create_directory returns false without an error when the folder already exists, which
    // separates a name collision from a real failure.
    if (!fs::create_directory(stagingDirectory, error)) {
        if (error)
            throw fs::filesystem_error("create_directory", stagingDirectory, error);
        throw std::invalid_argument("A MIDI staging directory already exists; it was left unchanged.");
    }
    // Set only after the folder was created here, so a collision cannot make the destructor delete
    // a folder that belongs to someone else.
    staged = true;
}

void PreparedMidiDelivery::Impl::publishFile()
{
    // Both targets are checked before the first rename, so a change found here leaves everything
    // in place.
    for (std::size_t i = 0; i < 2; ++i)
        if (inspectMidiDestination(destinations[i]) != fingerprints[i])
            throw std::invalid_argument(
                "A MIDI or companion destination changed while exporting; existing files were left unchanged.");
    // These record each finished step, so the rollback undoes exactly what was done.
    std::array<bool, 2> moved{};
    std::array<bool, 2> placed{};
    std::array<MidiDestinationFingerprint, 2> placedFingerprints;
    try {
        for (std::size_t i = 0; i < 2; ++i) {
            if (!fingerprints[i].exists)
                continue;
            // Checked again right before the rename, since time has passed and the other target
            // may already have been moved.
            if (inspectMidiDestination(destinations[i]) != fingerprints[i])
                throw std::invalid_argument("A MIDI destination changed during publication.");
            moveWithoutReplace(destinations[i], previousFiles[i]);
            moved[i] = true;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            moveWithoutReplace(stagedFiles[i], destinations[i]);
            placed[i] = true;
            // Remembered so the rollback can tell the file it placed from one that somebody put
            // there later.
            placedFingerprints[i] = inspectMidiDestination(destinations[i]);
        }
    } catch (...) {
        bool rollbackFailed = false;
        // Visits index 1, then 0. Each index has its own try block, so trouble with one file does
        // not stop the other from being restored.
        for (std::size_t n = 2; n-- > 0;) {
            try {
                // The new file has to go first, because moving the old one back refuses to replace
                // anything.
                if (placed[n]) {
                    if (inspectMidiDestination(destinations[n]) != placedFingerprints[n])
                        throw std::runtime_error("Published MIDI changed during rollback.");
                    if (deleteFile(destinations[n]) != 0)
                        throw publishError();
                }
                if (moved[n])
                    moveWithoutReplace(previousFiles[n], destinations[n]);
            } catch (const std::exception&) {
                rollbackFailed = true;
            }
        }
        // The inner handlers have finished by now, so this rethrows the error that started the
        // rollback.
        if (!rollbackFailed)
            throw;
        // Without this the destructor would delete the parked files that the message below tells
        // the user about.
        keepStaging = true;
        throw std::runtime_error(
            "MIDI publication failed and a destination changed during rollback. Previous files are preserved in "
            + stagingDirectory.string());
    }
}

void PreparedMidiDelivery::Impl::publishStems()
{
    if (inspectMidiDestination(destination) != fingerprints[0])
        throw std::invalid_argument(
            "The MIDI stem destination changed while exporting; existing files were left unchanged.");
    // With no earlier folder to displace, the staging folder itself is renamed and becomes the
    // destination.
    if (!fingerprints[0].exists) {
        moveWithoutReplace(stagingDirectory, destination);
        staged = false;
        published = true;
        return;
    }
    std::error_code error;
    if (!fs::is_empty(destination, error) || error)
        throw std::invalid_argument("The MIDI stem destination is no longer empty.");
    // The old folder is parked beside the staging folder, not inside it, since the staging folder
    // is about to become the destination.
    fs::path parking = stagingDirectory;
    parking += ".previous";
    bool moved = false;
    try {
        moveWithoutReplace(destination, parking);
        moved = true;
        std::error_code emptyError;
        // Repeated after the move, so that a file added between the earlier check and the rename
        // is still noticed. The comparison relies on the rename leaving the fingerprinted fields
        // unchanged.
        if (inspectMidiDestination(parking) != fingerprints[0] || !fs::is_empty(parking, emptyError) || emptyError)
            throw std::invalid_argument("The MIDI stem destination changed during publication.");
        moveWithoutReplace(stagingDirectory, destination);
    } catch (...) {
        // Putting the old folder back also refuses to replace, so it fails if something else has
        // taken the destination name.
        if (moved && renameWithoutReplace(parking, destination) != 0) {
            keepStaging = true;
            throw std::runtime_error(
                "MIDI stem publication failed and the destination is occupied. The previous folder is preserved at "
                + parking.string());
        }
        throw;
    }
    // Recorded before the clean-up below, which can throw although the stems are already in place;
    // a second publish is then refused.
    staged = false;
    published = true;
    if (removeEmptyDirectory(parking) != 0 && errno != ENOENT)
        throw std::runtime_error(
            "MIDI stems were exported. The previous folder could not be removed and is preserved at "
            + parking.string());
}

PreparedMidiDelivery::PreparedMidiDelivery(std::unique_ptr<Impl> implementation) : impl(std::move(implementation)) {}

// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
PreparedMidiDelivery::~PreparedMidiDelivery() = default;

void PreparedMidiDelivery::publish()
{
    // publishFile leaves staged true, so the published flag is what blocks a second call after a
    // single-file delivery.
    if (!impl->staged || impl->published)
        throw std::invalid_argument("MIDI delivery was already published.");
    if (impl->plan->kind == 1)
        impl->publishStems();
    else
        impl->publishFile();
    impl->published = true;
}

const fs::path& PreparedMidiDelivery::destination() const
{
    return impl->destination;
}

MidiDestinationFingerprint inspectMidiDestination(const fs::path& path)
{
    FileStatus status;
    if (statPathNoFollow(path, status) != 0) {
        // Only ENOENT means absent. Other errors throw, so an unreadable path is not taken for a
        // free one.
        if (errno == ENOENT)
            return {};
        throw makeSystemError(errno, std::generic_category(), "Inspect MIDI destination");
    }
    MidiDestinationFingerprint fingerprint;
    fingerprint.exists = true;
    fingerprint.device = status.device;
    fingerprint.fileIndex = status.inode;
    // The mask drops the permission bits, so a change of permissions alone does not count as a
    // changed destination.
    fingerprint.type = status.mode & fileTypeMask;
    fingerprint.size = static_cast<std::uint64_t>(status.size);
    fingerprint.modifiedSeconds = status.modifiedSeconds;
    fingerprint.modifiedNanoseconds = status.modifiedNanoseconds;
    return fingerprint;
}

std::shared_ptr<MidiDeliveryPlan> makeMidiDeliveryPlan(const Song& song, std::uint32_t format, std::int32_t trackIndex,
                                                       std::int32_t sectionIndex)
{
    if (format > 4)
        throw std::invalid_argument("Unknown MIDI export format.");
    auto plan = std::make_shared<MidiDeliveryPlan>();
    plan->kind = format == 1 ? 1 : 0;
    if (format == 2) {
        if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
            throw std::invalid_argument("Select a part to export.");
        plan->range.track = trackIndex;
    } else if (format >= 3) {
        if (sectionIndex < 0 || static_cast<std::size_t>(sectionIndex) >= song.sections.size())
            throw std::invalid_argument("Select a section to export.");
        const Section& section = song.sections[static_cast<std::size_t>(sectionIndex)];
        // A negative anchor tick means the section is placed by bars. Start bar 4 with a count of
        // 8 then covers tickAtBar(4) up to tickAtBar(12).
        const bool anchored = section.anchorStartTick >= 0;
        plan->range.fromTick = anchored ? section.anchorStartTick : song.tickAtBar(section.startBar);
        plan->range.toTick = anchored ? section.anchorStartTick + section.anchorLengthTicks
                                      : song.tickAtBar(section.startBar + section.barCount);
        plan->range.rebase = format == 4;
    }
    // The plan keeps its own copy, so edits to the caller's song during the export do not reach
    // the writer.
    plan->song = std::make_shared<const Song>(song);
    return plan;
}

std::string makeMidiDeliveryIdentifier()
{
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The sequence number keeps identifiers from one process apart even when two calls read the
    // same clock value. The result holds only digits and hyphens, which stage accepts.
    return std::to_string(currentProcessId()) + "-" + std::to_string(now) + "-"
        + std::to_string(deliverySequence.fetch_add(1) + 1);
}

MidiDeliveryService::MidiDeliveryService()
    : writer([](const MidiDeliveryPlan& plan, const fs::path& target) {
          // The target differs by kind: stems receive the staging folder, a single export the
          // staged file path inside it.
          if (plan.kind == 1)
              writeMidiStems(*plan.song, target);
          else
              writeMidiWithManifest(*plan.song, target, plan.range);
      })
{}

MidiDeliveryService::MidiDeliveryService(Writer customWriter) : writer(std::move(customWriter)) {}

MidiDeliveryResult MidiDeliveryService::prepare(std::shared_ptr<MidiDeliveryPlan> plan, const fs::path& destination,
                                                const std::string& identifier, const std::function<bool()>& cancelled,
                                                const std::function<void(double)>& progress) const
{
    const auto checkCancel = [&] {
        if (cancelled && cancelled())
            throw Cancelled{};
    };
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    std::unique_ptr<PreparedMidiDelivery::Impl> impl;
    try {
        // Asked before staging, so an early cancel touches nothing on disk.
        checkCancel();
        if (!plan || !plan->song)
            throw std::invalid_argument("Capture an existing MIDI source before exporting.");
        if (plan->kind != 0 && plan->kind != 1)
            throw std::invalid_argument("Choose MIDI files or MIDI stems.");
        impl = std::make_unique<PreparedMidiDelivery::Impl>();
        impl->plan = std::move(plan);
        impl->destination = destination;
        impl->stage(identifier);
        // Taken before the pointer is moved. The Impl object keeps its heap address, so the
        // reference stays valid while prepared lives.
        PreparedMidiDelivery::Impl& staged = *impl;
        // From here on, an exception destroys the prepared delivery, and with it the staging
        // folder and whatever the writer left there.
        auto prepared = std::make_shared<PreparedMidiDelivery>(std::move(impl));
        report(0.1);
        checkCancel();
        writer(*staged.plan, staged.plan->kind == 1 ? staged.stagingDirectory : staged.stagedFiles[0]);
        report(0.9);
        // A cancel that arrives while the writer runs takes effect here, and the finished files
        // are discarded.
        checkCancel();
        return {0, std::move(prepared), {}};
    } catch (const Cancelled&) {
        return {1, nullptr, "MIDI export cancelled."};
    } catch (const std::exception& failure) {
        return {2, nullptr, failure.what()};
    }
}

} // namespace velmora
