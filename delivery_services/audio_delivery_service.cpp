/*
 * Turns a bounce plan into an audio file, a folder of stems or a song for embedding, in two
 * phases. DeliveryService::prepare validates the request, renders and checks each stem, and
 * encodes it into a hidden staging path beside the destination; for an embedded bounce it passes
 * the result on with a copy of the song instead. Errors and cancellation come back as a result,
 * not as exceptions. The PreparedDelivery owns the staging until commitDelivery moves it into
 * place, and dropping it uncommitted removes the staging. An embedded bounce is taken from
 * bouncedSong.
 */
#include "delivery_services/audio_delivery_service.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "delivery/encoded_render_sink.h"
#include "delivery/file_render_sink.h"
#include "delivery/mp3_render_sink.h"
#include "delivery_services/bounce_embedding.h"
#include "delivery_services/bounce_plan.h"
#include "delivery_services/bounce_report.h"
#include "delivery_services/delivery_staging.h"
#include "delivery_services/routing_closure.h"
#include "delivery_services/stem_rendering.h"
#include "document/routing/mixer_values.h"
#include "model/routing/routing_graph.h"
#include "patterns/kit_mix_expansion.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/orphaned_temporaries.h"
#include "platform/files/system_error.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t encodeBlockFrames = 65536;

// Takes an unsigned char because bytes of 128 and above, as in UTF-8 names, would be negative in a
// signed char and count as control characters. Callers have to cast.
bool unsafeNameByte(unsigned char c)
{
    return c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>'
        || c == '|';
}

// Looks without following links; a missing path is not_found.
fs::file_status deliveryPathStatus(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("Inspect delivery destination", path, error);
    return status;
}

// A link whose target is missing counts as existing, because the link itself is inspected.
bool deliveryPathExists(const fs::path& path)
{
    return fs::exists(deliveryPathStatus(path));
}

// What the destination looked like when staging began. commitDelivery compares it with a fresh
// look, so that a file created, replaced, resized or re-dated during the render is not
// overwritten.
struct DestinationFingerprint {
    bool exists = false;
    FileStatus status;

    bool operator==(const DestinationFingerprint& other) const
    {
        const FileStatus& a = status;
        const FileStatus& b = other.status;
        return exists == other.exists && a.device == b.device && a.inode == b.inode && a.mode == b.mode
            && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds
            && a.modifiedNanoseconds == b.modifiedNanoseconds && a.changedSeconds == b.changedSeconds
            && a.changedNanoseconds == b.changedNanoseconds;
    }
};

DestinationFingerprint fingerprintDestination(const fs::path& path)
{
    DestinationFingerprint fingerprint;
    if (statPathNoFollow(path, fingerprint.status) != 0) {
        // A missing file yields a fresh value, so two looks at a missing destination compare
        // equal.
        if (errno == ENOENT)
            return {};
        throw makeSystemError(errno, std::generic_category(), "Inspect audio destination");
    }
    fingerprint.exists = true;
    fingerprint.status.mode &= fileTypeMask;
    return fingerprint;
}

// Throws std::invalid_argument with a sentence for the user at the first broken rule. The order
// matters: the first test proves that the plan can be dereferenced, and the rules shared by the
// kinds come before those of a single kind.
void validateDeliveryRequest(const DeliveryRequest& request)
{
    // Despite its name, refuse takes the condition that must hold and throws when it is false.
    const auto refuse = [](bool ok, const std::string& sentence) {
        if (!ok)
            throw std::invalid_argument(sentence);
    };
    refuse(request.plan && request.plan->song && !request.plan->stems.empty(), "Choose an existing source to bounce.");
    const MidiBouncePlan& plan = *request.plan;
    requireEncodingRule(plan);
    refuse(std::isfinite(plan.sampleRate) && plan.sampleRate >= 8000.0 && plan.sampleRate <= 192000.0
               && plan.sampleRate == std::floor(plan.sampleRate),
           "Choose an integer bounce sample rate from 8,000 to 192,000 Hz.");
    // The cast is meaningful only for a positive count, which the next test asks for first. At
    // 48,000 Hz the limit is 48,000 x 7,210 = 346,080,000 frames.
    const auto frames = static_cast<std::uint64_t>(plan.totalFrames);
    refuse(plan.totalFrames > 0 && frames <= static_cast<std::uint64_t>(plan.sampleRate * 7210.0)
               && frames <= 2'147'483'648ull,
           "Choose a nonempty bounce range of at most two hours plus its tail.");
    const auto kind = static_cast<DeliveryKind>(request.kind);
    if (kind == DeliveryKind::embeddedBounce) {
        refuse(plan.format != 2 && plan.format != 4,
               "Bounce into project retains lossless float WAV. Choose MP3 or OGG only for external delivery.");
        refuse(request.song != nullptr, "Choose the original document source for an embedded bounce.");
        refuse(request.destination.empty(), "An embedded bounce does not have a file destination.");
        return;
    }
    refuse(request.kind <= 2, "Choose a supported bounce destination.");
    const std::string& native = request.destination.native();
    refuse(!native.empty() && native.find('\0') == std::string::npos, "Choose a valid audio destination.");
    refuse(!request.deliveryId.empty() && request.deliveryId.size() <= 128, "Choose a unique delivery identifier.");
    // The identifier becomes part of the hidden staging name, so separators and dots are kept out.
    for (const char c : request.deliveryId)
        refuse((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-',
               "Choose a filename-safe delivery identifier.");
    if (kind == DeliveryKind::audioFile) {
        refuse(plan.stems.size() == 1 && !request.destination.filename().empty(),
               "Choose one stereo mix and an audio file destination.");
        const fs::file_status status = deliveryPathStatus(request.destination);
        refuse(!fs::exists(status) || fs::is_regular_file(status) || fs::is_symlink(status),
               "Choose a regular audio file destination.");
        return;
    }
    // Follows links, unlike the file case, so a link to a directory will do.
    refuse(fs::is_directory(fs::status(request.destination)), "Choose an existing export directory.");
    if (!request.stemFolderName.empty())
        validateStemFolderName(request.stemFolderName);
}

// Makes sure the renderer returned the stem that was asked for, at the planned length.
// encodeDelivery reads left and right by offset without further checks, so their sizes must be
// proved here. A result with an asset is judged by the asset, and its in-memory buffers are not
// looked at.
void checkStemResult(const MidiBouncePlan& plan, std::uint64_t index, const MidiBounceResult& result)
{
    const MidiBouncePlan::Stem& stem = plan.stems[index];
    if (result.name != stem.name || result.trackIds != stem.trackIds || result.busIds != stem.busIds
        || result.startTick != plan.startTick)
        throw std::invalid_argument("The rendered bounce does not match this selection.");
    const auto frames = static_cast<std::uint64_t>(plan.totalFrames);
    if (result.asset) {
        if (result.asset->sampleRate != plan.sampleRate || audioAssetFrameCount(*result.asset) != frames
            || result.asset->channels != 2)
            throw std::invalid_argument("The disk bounce has a different sample rate or length.");
    } else if (result.sampleRate != plan.sampleRate || result.left.size() != frames || result.right.size() != frames) {
        throw std::invalid_argument("The rendered bounce has a different sample rate or length.");
    }
}

} // namespace

DeliveryCancelled::DeliveryCancelled(std::uint32_t kind)
    : std::runtime_error(kind == static_cast<std::uint32_t>(DeliveryKind::audioFile) ? "Export cancelled."
                                                                                     : "Bounce cancelled.")
{}

// The state behind PreparedDelivery. ownsStaging is true from the moment this object has created
// the staging path until commit has moved it, and it alone decides whether the destructor deletes.
struct PreparedDelivery::Impl {
    std::uint32_t kind = 0;
    std::shared_ptr<const MidiBouncePlan> plan;
    std::shared_ptr<const Song> song;
    // Null except for an embedded bounce that prepare has finished.
    std::shared_ptr<const Song> bouncedSong;
    fs::path stagingPath;
    fs::path destination;
    std::uint64_t originalTrackCount = 0;
    DestinationFingerprint fingerprint;
    // Held from before the staging exists until it is published or removed, so that
    // another delivery's sweep (of any process) never takes it for a killed one's.
    UniqueDescriptor stagingHold;
    bool ownsStaging = false;
    bool committed = false;

    ~Impl()
    {
        if (!ownsStaging)
            return;
        std::error_code ignored;
        // stagingHold is a member and so is released after this body, when the removal has already
        // been tried.
        fs::remove_all(stagingPath, ignored);
    }

    // Claims the staging path by creating it exclusively, as a folder or as an empty file, so that
    // two deliveries cannot share one. An embedded bounce has none.
    void stage()
    {
        const auto kindOf = static_cast<DeliveryKind>(kind);
        if (kindOf == DeliveryKind::embeddedBounce)
            return;
        // What killed deliveries left in the folder goes first, when no delivery is at
        // work there. Without a hold (a folder that cannot be locked) nothing is swept.
        stagingHold.reset(holdStagingFolder(stagingPath.parent_path(), isAudioDeliveryLeftover));
        if (kindOf == DeliveryKind::stemFolder) {
            if (deliveryPathExists(destination))
                throw std::invalid_argument("The export folder already exists. Choose a new delivery identifier.");
            std::error_code error;
            const bool created = fs::create_directory(stagingPath, error);
            if (error)
                throw fs::filesystem_error("create_directory", stagingPath, error);
            // create_directory returns false without an error when the folder is already there.
            // This object did not make it, so ownsStaging stays false and the destructor does not
            // delete it.
            if (!created)
                throw std::runtime_error("Could not create the export folder.");
            ownsStaging = true;
            return;
        }
        // Taken before rendering, so that changes made during it show up at commit.
        fingerprint = fingerprintDestination(destination);
        const int descriptor = openRegularFile(
            stagingPath, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow,
            0600);
        if (descriptor < 0)
            throw makeSystemError(errno, std::generic_category(), "Create delivery staging file");
        // Set before the close is checked, so a failed close still removes the file.
        ownsStaging = true;
        if (closeReportingErrors(descriptor) != 0)
            throw makeSystemError(errno, std::generic_category(), "Close delivery staging file");
    }
};

PreparedDelivery::PreparedDelivery(std::unique_ptr<Impl> implementation) : impl(std::move(implementation)) {}

PreparedDelivery::~PreparedDelivery() = default;

const std::shared_ptr<const MidiBouncePlan>& PreparedDelivery::plan() const
{
    return impl->plan;
}

const fs::path& PreparedDelivery::destination() const
{
    return impl->destination;
}

const std::shared_ptr<const Song>& PreparedDelivery::bouncedSong() const
{
    return impl->bouncedSong;
}

std::uint64_t PreparedDelivery::originalTrackCount() const
{
    return impl->originalTrackCount;
}

// Publishes the staging and gives up ownership. A repeated call after success does nothing. After
// a throw from a failed check or move the staging is still owned, so dropping the object removes
// it.
void PreparedDelivery::commitDelivery()
{
    Impl& d = *impl;
    if (d.committed)
        return;
    const auto kind = static_cast<DeliveryKind>(d.kind);
    if (kind == DeliveryKind::embeddedBounce)
        throw std::invalid_argument("Commit an embedded bounce through the document owner.");
    if (!d.ownsStaging)
        throw std::invalid_argument("The prepared delivery no longer owns its staging path.");
    if (kind == DeliveryKind::stemFolder) {
        // Gives a clear message early; the rename below enforces the rule if the folder appears in
        // between.
        if (deliveryPathExists(d.destination))
            throw std::invalid_argument("The export folder already exists.");
        // Never a plain rename: a folder that appeared meanwhile, even an empty one,
        // is not replaced.
        if (renameWithoutReplace(d.stagingPath, d.destination) != 0) {
            if (errno == EEXIST || errno == ENOTEMPTY)
                throw std::invalid_argument("The export folder already exists.");
            throw fs::filesystem_error("rename", d.stagingPath, d.destination,
                                       std::error_code(errno, std::generic_category()));
        }
    } else {
        if (!(fingerprintDestination(d.destination) == d.fingerprint))
            throw std::invalid_argument(
                "The audio destination changed while rendering; its current contents were left unchanged.");
        if (replaceFile(d.stagingPath, d.destination) != 0)
            throw fs::filesystem_error("rename", d.stagingPath, d.destination,
                                       std::error_code(errno, std::generic_category()));
    }
    // From here the destructor must delete nothing. The hold goes last, when the staging name is
    // no longer there for a sweep to find.
    d.ownsStaging = false;
    d.committed = true;
    d.stagingHold.reset();
}

// The number keeps stems with equal names apart: index 0 and the name Lead/Vox give 1_Lead_Vox
// plus the extension. A name over 80 bytes is replaced whole, not cut, so a multi-byte character
// is not split.
std::string stemFileName(const std::string& name, std::uint64_t index, std::int32_t format)
{
    std::string safe = name;
    for (char& c : safe)
        if (unsafeNameByte(static_cast<unsigned char>(c)))
            c = '_';
    if (safe.empty() || safe.size() > 80)
        safe = "Stem";
    return std::to_string(index + 1) + "_" + safe + "." + exportFileExtension(format);
}

// Refusing a leading dot keeps the folder from being hidden on Unix, and Windows drops a trailing
// dot or space. The limit of 160 counts bytes, not characters.
void validateStemFolderName(const std::string& name)
{
    if (name.empty() || name.size() > 160 || name == "." || name == ".." || name.front() == '.' || name.back() == '.'
        || name.back() == ' ')
        throw std::invalid_argument("Choose a plain stem folder name.");
    for (const char c : name)
        if (unsafeNameByte(static_cast<unsigned char>(c)))
            throw std::invalid_argument("Choose a stem folder name without / \\ : * ? \" < > or |.");
}

// Looks for two ways in which muting the originals would alter the rest of the mix: a sidechain
// fed by a muted track, and active processing that a muted track shares with others. For example,
// tracks A and B run into a bus with an active compressor. With A bounced and muted, B alone would
// reach the compressor and come out differently, so the plan is refused.
void checkMuteOriginalsRouting(const Song& song, const MidiBouncePlan& plan)
{
    if (plan.muteOriginalTrackIds.empty())
        return;
    const Song expanded = expandSharedKitMixes(song);
    const RoutingGraph graph = buildRoutingGraph(expanded);
    const auto downstream = [&](std::set<std::string> set) {
        closeOverDestinations(graph, set, [](const RoutingConnection& edge) {
            return carriesAudio(edge) && !edge.destinationId.empty();
        });
        return set;
    };
    const std::set<std::string> affected =
        downstream({plan.muteOriginalTrackIds.begin(), plan.muteOriginalTrackIds.end()});
    // affected holds the muted tracks and what they feed, so a detector is caught even when it
    // sits several buses away.
    for (const RoutingConnection& edge : graph.connections)
        if (edge.sidechain && !edge.destinationId.empty() && affected.count(edge.sourceId))
            throw std::invalid_argument("Muting this bounce source would change a sidechain detector, including one "
                                        "fed through a bus or return. Keep the original tracks playing and add the "
                                        "bounce muted, or export an audio file.");
    const auto activeEffects = [](const std::vector<PluginState>& effects) {
        return std::any_of(effects.begin(), effects.end(), [](const PluginState& p) { return !p.bypassed; });
    };
    // Sharing can matter only at nodes that lie both on this stem's path and on a muted track's
    // path.
    for (const MidiBouncePlan::Stem& stem : plan.stems) {
        std::set<std::string> stemSet(stem.trackIds.begin(), stem.trackIds.end());
        stemSet.insert(stem.busIds.begin(), stem.busIds.end());
        stemSet = downstream(stemSet);
        for (const std::string& node : stemSet) {
            if (!affected.count(node))
                continue;
            // Bypassed effects do not count. Nor do the effects of an ordinary track, but only
            // those of buses and of tracks with a shared kit, a kit mix bus or pad outputs.
            bool processing = false;
            for (const RoutingNode& bus : expanded.routingNodes)
                processing = processing || (bus.id == node && activeEffects(bus.effects));
            if (const Track* track = expanded.findTrack(node))
                processing = processing
                    || ((track->sharedKit || expanded.kitMixBuses.count(track->id) || !track->padOutputs.empty())
                        && activeEffects(track->effects));
            if (!processing)
                continue;
            // Looks back from the shared node for an unmuted track outside this stem's set; in the
            // example above that is B.
            std::set<std::string> upstream{node};
            closeOverSources(graph, upstream, carriesAudio);
            for (const Track& track : expanded.tracks)
                if (!track.muted && upstream.count(track.id) && !stemSet.count(track.id))
                    throw std::invalid_argument(
                        "This bounce shares bus or return processing with another track. Muting the original would "
                        "change the mix. Keep the original tracks playing and add the bounce muted, or export an "
                        "audio file.");
        }
    }
}

// Changes song in place and can throw partway, with earlier tracks already muted, which is why
// checkMuteOriginals tries it on a copy.
void muteBouncedOriginals(Song& song, const MidiBouncePlan& plan)
{
    for (const std::string& id : plan.muteOriginalTrackIds) {
        const MixerChannelState state = mixerChannelState(song, id);
        if (state.kind != MixerChannelState::Kind::Track)
            throw std::invalid_argument("Choose an original source track to mute.");
        setMixerValue(song, state, MixParameter::Mute, 1.0);
    }
}

void checkMuteOriginals(const Song& song, const MidiBouncePlan& plan)
{
    checkMuteOriginalsRouting(song, plan);
    // The trial mute, on a copy.
    Song copy = song;
    muteBouncedOriginals(copy, plan);
}

// Streams one rendered stem into the sink that plan.format selects. Samples come either from the
// result's asset, read and split block by block, or straight from its two vectors. A cancel or an
// error destroys the sink without finish, the call that publishes.
void encodeDelivery(const MidiBouncePlan& plan, const MidiBounceResult& result, const fs::path& target,
                    const AudioRenderControl& control)
{
    const auto checkCancel = [&] {
        // prepare passes a callback that throws DeliveryCancelled itself and otherwise returns
        // false, so this sentence is for callers whose callback returns true.
        if (control.cancelled && control.cancelled())
            throw std::runtime_error("Audio export cancelled.");
    };
    checkCancel();
    std::unique_ptr<AudioRenderSink> sink;
    switch (plan.format) {
    case 1:
        sink = makeAiffRenderSink(target);
        break;
    case 2:
        sink = makeMp3RenderSink(target, plan.bitrateKbps);
        break;
    case 3:
        sink = makeFlacRenderSink(target, plan.encoding != 0 ? 24 : 16);
        break;
    case 4: {
        // Maps the bit rate to a quality step: 128 gives 4, 192 gives 6, 256 gives 8 and 320 gives
        // 9.
        const int quality = plan.bitrateKbps < 192 ? 4 : plan.bitrateKbps < 256 ? 6 : plan.bitrateKbps < 320 ? 8 : 9;
        sink = makeOggRenderSink(target, quality);
        break;
    }
    default:
        sink = makeFileRenderSink(target, static_cast<WavEncoding>(plan.encoding));
    }
    const auto total = static_cast<std::uint64_t>(plan.totalFrames);
    sink->begin(plan.sampleRate, total);
    std::vector<float> interleaved;
    std::vector<float> left;
    std::vector<float> right;
    std::uint32_t channels = 2;
    if (result.asset) {
        channels = static_cast<std::uint32_t>(std::max(result.asset->channels, 1));
        interleaved.resize(encodeBlockFrames * channels);
        left.resize(encodeBlockFrames);
        right.resize(encodeBlockFrames);
    }
    // 150,000 frames go out as blocks of 65,536, 65,536 and 18,928.
    for (std::uint64_t offset = 0; offset < total; offset += encodeBlockFrames) {
        if (control.progress)
            control.progress(static_cast<double>(offset) / static_cast<double>(total));
        checkCancel();
        const std::uint64_t n = std::min(encodeBlockFrames, total - offset);
        if (result.asset) {
            readAudioAssetFrames(*result.asset, offset, n, interleaved.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                left[i] = interleaved[i * channels];
                // The last channel serves as the right one: index 2i + 1 for stereo, and for mono
                // the same sample as the left.
                right[i] = interleaved[i * channels + channels - 1];
            }
            sink->write(left.data(), right.data(), n);
        } else {
            sink->write(result.left.data() + offset, result.right.data() + offset, n);
        }
    }
    // The last chance to cancel before finish puts the file at target.
    checkCancel();
    sink->finish();
    if (control.progress)
        control.progress(1.0);
}

DeliveryService::DeliveryService(StemRenderer stemRenderer) : renderer(std::move(stemRenderer))
{
    if (!renderer)
        throw std::invalid_argument("A bounce renderer is required.");
}

// Runs a delivery up to the point of publication and reports it as ready, cancelled or failed.
// request is taken by value, so the plan it shares stays alive for the whole render.
DeliveryResult DeliveryService::prepare(DeliveryRequest request, const std::function<bool()>& cancelled,
                                        const std::function<void(const DeliveryProgress&)>& progress) const
{
    const std::uint32_t kind = request.kind;
    const auto checkCancel = [&] {
        if (cancelled && cancelled())
            throw DeliveryCancelled(kind);
    };
    // On failure this is destroyed at return, which removes any staging already made.
    std::shared_ptr<PreparedDelivery> prepared;
    try {
        checkCancel();
        validateDeliveryRequest(request);
        const MidiBouncePlan& plan = *request.plan;
        const auto kindOf = static_cast<DeliveryKind>(kind);
        if (kindOf == DeliveryKind::embeddedBounce) {
            // Done before rendering, so an embedding that cannot work is refused without the wait.
            checkMuteOriginals(*request.song, plan);
            checkBounceEmbedding(*request.song, plan);
        }

        auto impl = std::make_unique<PreparedDelivery::Impl>();
        impl->kind = kind;
        impl->plan = request.plan;
        impl->song = request.song ? request.song : plan.song;
        impl->originalTrackCount = impl->song->tracks.size();
        if (kindOf == DeliveryKind::audioFile) {
            impl->destination = request.destination;
            // A bare file name gets . as its folder, because stage locks the parent of the staging
            // path and needs a real one.
            const fs::path parent =
                request.destination.has_parent_path() ? request.destination.parent_path() : fs::path(".");
            // In the destination's own folder, so the commit is a move within one directory. For
            // mix.wav and the identifier a1 the name is .mix.wav.a1.partial.
            impl->stagingPath =
                parent / ("." + request.destination.filename().string() + "." + request.deliveryId + ".partial");
        } else if (kindOf == DeliveryKind::stemFolder) {
            const std::string folder =
                request.stemFolderName.empty() ? "Velmora Bounce " + request.deliveryId : request.stemFolderName;
            impl->destination = request.destination / folder;
            impl->stagingPath = request.destination / ("." + folder + "." + request.deliveryId + ".partial");
        }
        // The object stays where it is when the unique_ptr moves, so d remains valid. prepared
        // exists before stage runs, so a stage that throws halfway is still cleaned up.
        PreparedDelivery::Impl& d = *impl;
        prepared = std::make_shared<PreparedDelivery>(std::move(impl));
        d.stage();

        std::optional<Song> bounced;
        if (kindOf == DeliveryKind::embeddedBounce)
            bounced = *d.song;
        const std::uint64_t count = plan.stems.size();
        const auto report = [&](std::uint64_t i, double fraction) {
            if (progress)
                progress({i, count, plan.stems[i].name, fraction});
        };
        for (std::uint64_t i = 0; i < count; ++i) {
            checkCancel();
            report(i, static_cast<double>(i) / static_cast<double>(count));
            checkCancel();
            AudioRenderControl render;
            // Throws instead of returning true, so that a cancel deep in rendering or encoding can
            // reach the catch below as DeliveryCancelled and is not taken for a failure.
            render.cancelled = [&] {
                checkCancel();
                return false;
            };
            // Each stem has an equal share, 90% for rendering and 10% for encoding. In the second
            // of four, a half-done render reports (1 + 0.45) / 4 = 0.3625 and a half-done encode
            // (1 + 0.95) / 4 = 0.4875.
            render.progress = [&](double f) { report(i, (static_cast<double>(i) + 0.9 * f) / count); };
            // A supplied renderer gets only the plan and the index, so here cancellation is
            // noticed just before and after its call; the other path also receives the control.
            MidiBounceResult result = renderer ? renderer(plan, i) : renderMidiBounceStemWithControl(plan, i, render);
            checkCancel();
            checkStemResult(plan, i, result);
            if (bounced) {
                verifyBounceResult(*bounced, plan, i, result);
            } else {
                // An audio file request has exactly one stem, so writing to the staging path
                // itself cannot overwrite another.
                const fs::path target = kindOf == DeliveryKind::audioFile
                    ? d.stagingPath
                    : d.stagingPath / stemFileName(result.name, i, plan.format);
                AudioRenderControl encode;
                encode.cancelled = render.cancelled;
                encode.progress = [&](double f) { report(i, (static_cast<double>(i) + 0.9 + 0.1 * f) / count); };
                encodeDelivery(plan, result, target, encode);
            }
            checkCancel();
            report(i, static_cast<double>(i + 1) / static_cast<double>(count));
        }
        checkCancel();
        // Written into the staging folder, so it appears together with the stems at commit.
        if (kindOf == DeliveryKind::stemFolder)
            writeBounceMetadata(plan, d.stagingPath);
        checkCancel();
        if (bounced)
            d.bouncedSong = std::make_shared<const Song>(std::move(*bounced));
        return {static_cast<int>(DeliveryStatus::ready), std::move(prepared), {}};
    } catch (const DeliveryCancelled& cancel) {
        // DeliveryCancelled is a std::runtime_error, so its handler has to come before the one for
        // std::exception.
        return {static_cast<int>(DeliveryStatus::cancelled), nullptr, cancel.what()};
    } catch (const std::exception& failure) {
        return {static_cast<int>(DeliveryStatus::failed), nullptr, failure.what()};
    } catch (...) {
        return {static_cast<int>(DeliveryStatus::failed), nullptr, "Unknown audio delivery error."};
    }
}

} // namespace velmora
