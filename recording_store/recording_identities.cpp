/*
 * Makes and checks lowercase UUID text and tracks which identities are taken. State identities go
 * in through collect, and fresh then draws new ones against the same set, adding each as it goes.
 * Collect must therefore run before the first draw, or a new identity is not compared with the
 * existing records. The generator is per thread, but the set belongs to the object and has no
 * lock.
 */
#include "recording_store/recording_identities.h"

#include <array>
#include <random>
#include <variant>

#include "recording_store/state/recording_state_error.h"

namespace velmora {

namespace {
std::mt19937_64& threadGenerator()
{
    // The lambda runs once per thread, on its first call, and joins two 32-bit device draws into
    // one 64-bit seed.
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    return generator;
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
} // namespace

std::string makeRecordingUuid()
{
    std::mt19937_64& generator = threadGenerator();
    std::array<unsigned char, 16> bytes{};
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(generator() & 0xFF);
    // Version 4 goes in the high half of byte 6 (0xAB becomes 0x4B) and the variant bits 10 at the
    // top of byte 8 (0xFF becomes 0xBF), so the result can't be the zero UUID.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte gives two digits, so dashes before bytes 4, 6, 8 and 10 land at text positions
        // 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

bool isRecordingUuidText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    bool nonZero = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
        } else if (!isLowerHex(text[i])) {
            return false;
        } else {
            // Version and variant digits are not tested, so UUIDs of other versions pass.
            nonZero = nonZero || text[i] != '0';
        }
    }
    return nonZero;
}

bool isSha256Text(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!isLowerHex(c))
            return false;
    return true;
}

RecordingIdentities::RecordingIdentities(std::function<std::string()> identitySource)
    : source(std::move(identitySource))
{}

void RecordingIdentities::collect(const RecordingState& state)
{
    used.insert(state.documentId);
    used.insert(state.generationId);
    for (const RecordingAudioSource& s : state.audioSources)
        used.insert(s.id);
    for (const RecordingMidiSource& s : state.midiSources)
        used.insert(s.id);
    for (const RecordingGroup& group : state.groups) {
        used.insert(group.id);
        for (const RecordingPass& pass : group.passes) {
            used.insert(pass.id);
            used.insert(pass.captureId);
        }
    }
    for (const RecordingTake& take : state.takes)
        used.insert(std::visit([](const auto& t) { return t.id; }, take));
    for (const RecordingLane& lane : state.lanes)
        used.insert(lane.id);
    for (const RecordingComp& comp : state.comps) {
        used.insert(comp.id);
        for (const RecordingCompSegment& segment : comp.segments)
            used.insert(segment.id);
        for (const RecordingCompTransition& transition : comp.transitions)
            used.insert(transition.id);
    }
    // A blank identity field marks nothing as taken.
    used.erase(std::string{});
}

std::string RecordingIdentities::fresh()
{
    std::string identity = source ? source() : makeRecordingUuid();
    // The form is tested first, so malformed text never enters the set; the insert itself is the
    // duplicate check.
    if (!isRecordingUuidText(identity) || !used.insert(identity).second)
        throw RecordingStateError(
            "A fresh recording UUID is invalid or already used. The captured takes are retained.");
    return identity;
}

} // namespace velmora
