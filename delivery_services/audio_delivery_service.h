#pragma once

// A validated bounce plan turned into finished audio without touching anything the
// user can see until the end: one mixed audio file, a folder of stems with the bounce
// report, or stems embedded into a copy of the document song. prepare (worker job)
// stages beside the destination and renders stem by stem; commitDelivery (message
// thread) publishes after checking that the destination did not change. A prepared
// delivery dropped without commit removes its staging.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "delivery_services/bounce_stems.h"
#include "engine/offline_render/offline_render.h"

namespace velmora {

struct MidiBouncePlan;

enum class DeliveryKind : std::uint32_t { audioFile = 0, stemFolder = 1, embeddedBounce = 2 };
enum class DeliveryStatus : int { ready = 0, cancelled = 1, failed = 2 };

struct DeliveryRequest {
    std::uint32_t kind = 0;
    std::shared_ptr<const MidiBouncePlan> plan;
    std::shared_ptr<const Song> song; // the document song; required for embeddedBounce
    std::filesystem::path destination;
    std::string deliveryId;
    std::string stemFolderName;
};

struct DeliveryProgress {
    std::uint64_t stemIndex = 0;
    std::uint64_t stemCount = 0;
    std::string stemName;
    double fraction = 0.0;
};

// "Export cancelled." for an audio file, "Bounce cancelled." otherwise.
class DeliveryCancelled : public std::runtime_error {
public:
    explicit DeliveryCancelled(std::uint32_t kind);
};

class PreparedDelivery {
public:
    struct Impl;
    explicit PreparedDelivery(std::unique_ptr<Impl> implementation);
    ~PreparedDelivery();
    PreparedDelivery(const PreparedDelivery&) = delete;
    PreparedDelivery& operator=(const PreparedDelivery&) = delete;

    // Message thread. Publishes the staging; a second call does nothing.
    void commitDelivery();

    const std::shared_ptr<const MidiBouncePlan>& plan() const;
    const std::filesystem::path& destination() const;
    const std::shared_ptr<const Song>& bouncedSong() const;
    std::uint64_t originalTrackCount() const;

private:
    std::unique_ptr<Impl> impl;
};

struct DeliveryResult {
    int status = 0;
    std::shared_ptr<PreparedDelivery> prepared;
    std::string message;
};

class DeliveryService {
public:
    using StemRenderer = std::function<MidiBounceResult(const MidiBouncePlan&, std::uint64_t)>;

    DeliveryService() = default;
    // std::invalid_argument "A bounce renderer is required." for an empty function.
    explicit DeliveryService(StemRenderer renderer);

    // Never throws: every failure becomes the result, and leaves no staging.
    DeliveryResult prepare(DeliveryRequest request, const std::function<bool()>& cancelled,
                           const std::function<void(const DeliveryProgress&)>& progress) const;

private:
    StemRenderer renderer;
};

// The refusals of muting the bounced originals: a sidechain detector or shared
// processing that the mute would change (std::invalid_argument).
void checkMuteOriginalsRouting(const Song& song, const MidiBouncePlan& plan);
void checkMuteOriginals(const Song& song, const MidiBouncePlan& plan);
// Mutes the plan's original source tracks; std::invalid_argument for one that is not
// a track.
void muteBouncedOriginals(Song& song, const MidiBouncePlan& plan);

// Streams one rendered stem into a new sink of the plan's format at the target.
void encodeDelivery(const MidiBouncePlan& plan, const MidiBounceResult& result, const std::filesystem::path& target,
                    const AudioRenderControl& control);

// "1_Lead _ Vox.mp3": the 1-based index, the name made safe (or "Stem"), the extension.
std::string stemFileName(const std::string& name, std::uint64_t index, std::int32_t format);
void validateStemFolderName(const std::string& name);

} // namespace velmora
