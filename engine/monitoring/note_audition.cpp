// Note audition: the message-thread controls that fill the 128 slots, and the audio
// thread's collection of slot changes and their delivery to each channel.

#include "engine/monitoring/note_audition.h"

#include <algorithm>
#include <stdexcept>

#include "engine/realtime/builtin_voice_controls.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/realtime/track_sampler.h"

namespace velmora {

// ---- message thread -------------------------------------------------------------------

KitRoute ArrangementEngine::Impl::kitRouteForTrack(const std::string& trackId) const
{
    const auto channelOf = [&](const std::string& id) {
        for (std::size_t i = 0; i < channels.size(); ++i)
            if (channels[i]->track.id == id)
                return i;
        // The channel count serves as the "not found" index, which auditionNote rejects with its
        // range check.
        return channels.size();
    };
    const std::size_t own = channelOf(trackId);
    if (own == channels.size())
        return {channels.size(), -1};
    const Track& track = channels[own]->track;
    if (track.sharedKitOwnerId.empty())
        return {own, -1};
    // The shared kit is followed for one step only. The owner's channel sounds the note, and the
    // pad note from the asking track tells the caller which pitch to use.
    const std::size_t source = channelOf(track.sharedKitOwnerId);
    if (source == channels.size())
        return {channels.size(), -1};
    return {source, track.kitPadNote};
}

// Slots and their last seen values are cleared together, so the next collection finds no change
// and creates no release events. The seen values and channel tables are plain data that
// collectAuditionSlots also writes, so the two must not overlap. The identity counter is left
// alone, which keeps an old identity from matching a later note.
void ArrangementEngine::Impl::clearNoteAudition() noexcept
{
    for (auto& slot : noteAudition.auditionSlots)
        slot.store(0, std::memory_order_release);
    noteAudition.auditionSlotsSeen.fill(0);
    for (ChannelAudition& channel : noteAudition.channels) {
        channel.held.fill(0);
        channel.previous.fill(0);
        channel.heldTotal = 0;
        channel.pendingCount = 0;
    }
}

// Validates the request, then claims a free slot and returns the identity that releaseAuditionNote
// needs. All checks come before the store, so a thrown error leaves the slots untouched.
std::uint64_t ArrangementEngine::auditionNote(const std::string& trackId, int pitch, int velocity)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!d.loaded.load() || d.failureCode.load() != 0)
        throw std::runtime_error("Load a working instrument before auditioning a note.");
    if (pitch < 0 || pitch > 127 || velocity < 1 || velocity > 127)
        throw std::invalid_argument("Audition pitch and velocity must be valid MIDI values.");
    const KitRoute route = d.kitRouteForTrack(trackId);
    // For a track on a shared kit, the pad's note replaces the requested pitch; a route of -1
    // keeps the pitch as given.
    if (route.kitPadNote >= 0)
        pitch = std::clamp(route.kitPadNote, 0, 127);
    const char* notMidi = "The audition track must be a MIDI instrument.";
    if (route.soundingChannel >= d.channels.size())
        throw std::invalid_argument(notMidi);
    const TrackChannel& channel = *d.channels[route.soundingChannel];
    if (channel.pannedLikeNode || channel.track.kind != 0 || channel.frozen)
        throw std::invalid_argument(notMidi);
    // The slot word has six bits for the channel.
    if (route.soundingChannel >= auditionChannelLimit)
        throw std::invalid_argument("Only the first 64 tracks of an arrangement can audition notes.");

    NoteAudition& a = d.noteAudition;
    const auto free = std::find_if(a.auditionSlots.begin(), a.auditionSlots.end(),
                                   [](const auto& slot) { return slot.load(std::memory_order_relaxed) == 0; });
    if (a.nextAuditionIdentity >= auditionIdentityLimit)
        throw std::runtime_error("The audition session identity limit was reached.");
    if (free == a.auditionSlots.end())
        throw std::runtime_error("Release some audition notes before playing more than 128 voices.");
    const std::uint64_t identity = a.nextAuditionIdentity++;
    // Channel, pitch, velocity and identity travel in one atomic word, so the audio thread can't
    // see half of a note. The fresh identity also makes the word differ from the slot's previous
    // one when the same pitch and velocity are played again.
    free->store(packAuditionSlot(route.soundingChannel, static_cast<std::uint64_t>(pitch),
                                 static_cast<std::uint64_t>(velocity), identity),
                std::memory_order_release);
    return identity;
}

// Finds the slot by identity rather than pitch, so two auditions of the same pitch are released
// separately. An unknown or already released identity changes nothing.
void ArrangementEngine::releaseAuditionNote(std::uint64_t identity)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (identity == 0)
        return;
    for (auto& slot : d.noteAudition.auditionSlots) {
        const std::uint64_t value = slot.load(std::memory_order_relaxed);
        if (value != 0 && auditionIdentityOf(value) == identity) {
            slot.store(0, std::memory_order_release);
            return;
        }
    }
}

// Only empties the slots; the releases are produced when the audio thread next compares them with
// what it saw before.
void ArrangementEngine::releaseAllAuditionNotes()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    for (auto& slot : d.noteAudition.auditionSlots)
        slot.store(0, std::memory_order_release);
}

// ---- audio thread ---------------------------------------------------------------------

void ArrangementEngine::Impl::collectAuditionSlots() noexcept
{
    // Derives two views from the slots: counts per pitch for MIDI delivery, and a list of changes
    // per slot for the built-in voices. The old counts move to previous before the new ones are
    // rebuilt from zero, so delivery can tell a press from a continued hold.
    NoteAudition& a = noteAudition;
    const std::size_t used = std::min(channels.size(), auditionChannelLimit);
    for (std::size_t j = 0; j < used; ++j) {
        ChannelAudition& c = a.channels[j];
        c.pendingCount = 0;
        c.previous = c.held;
        c.held.fill(0);
        c.heldTotal = 0;
    }
    const auto hold = static_cast<std::int64_t>(sampleRate * 10.0);
    const auto append = [&](std::uint64_t value, std::uint8_t velocity, std::size_t slot) {
        const std::uint32_t index = auditionChannelOf(value);
        if (index >= used)
            return;
        ChannelAudition& c = a.channels[index];
        // A full list drops the event, but the channel's tail is still extended.
        if (c.pendingCount < c.pending.size())
            c.pending[c.pendingCount++] = {static_cast<std::uint8_t>(auditionPitchOf(value)), velocity,
                                           static_cast<std::uint8_t>(slot), auditionIdentityOf(value)};
        channels[index]->tailHoldFrames = hold;
    };
    for (std::size_t i = 0; i < auditionSlotCount; ++i) {
        // Each slot is loaded once per pass, so the counts and the change events are built from
        // the same value even if the message thread writes meanwhile.
        const std::uint64_t b = a.auditionSlots[i].load(std::memory_order_acquire);
        const std::uint64_t previous = a.auditionSlotsSeen[i];
        if (b != 0 && auditionChannelOf(b) < used) {
            ChannelAudition& c = a.channels[auditionChannelOf(b)];
            const auto pitch = static_cast<std::size_t>(auditionPitchOf(b));
            // Two slots on one pitch give a count of 2, and the velocity comes from the later
            // slot. The count stops at 255 instead of wrapping to 0, which would read as released.
            c.held[pitch] = static_cast<std::uint8_t>(std::min(255, c.held[pitch] + 1));
            c.velocity[pitch] = static_cast<std::uint8_t>(auditionVelocityOf(b));
            ++c.heldTotal;
        }
        if (b != previous) {
            // The old note is released before the new one starts. If slot 5 changes from pitch 60
            // to pitch 64 at velocity 100, the list gets 60 with velocity 0, which marks a
            // release, and then 64 with velocity 100.
            if (previous != 0)
                append(previous, 0, i);
            if (b != 0)
                append(b, static_cast<std::uint8_t>(auditionVelocityOf(b)), i);
        }
        a.auditionSlotsSeen[i] = b;
    }
}

// Delivers what collectAuditionSlots gathered, so it must run after it. Without a reset it sends
// changes only; with a reset it starts again everything still held, because the earlier notes are
// assumed gone.
void ArrangementEngine::Impl::deliverLiveNotes(TrackChannel& c, bool reset, std::int32_t channelIndex) noexcept
{
    if (channelIndex < 0 || static_cast<std::size_t>(channelIndex) >= auditionChannelLimit)
        return;
    ChannelAudition& a = noteAudition.channels[static_cast<std::size_t>(channelIndex)];
    constexpr int builtinAuditionChannel = 16;
    if (c.builtinInstrument) {
        // Silencing the audition channel first is why no single note offs are sent on a reset; the
        // loop below then strikes the held pitches again.
        if (reset)
            sendMidi(c, juce::MidiMessage::allSoundOff(builtinAuditionChannel), 0);
        for (int p = 0; p < 128; ++p) {
            const auto k = static_cast<std::size_t>(p);
            // Counts matter only when they cross zero: 0 to 1 sends a note on, 2 to 1 sends
            // nothing, and 1 to 0 sends the note off.
            if (a.held[k] != 0 && (reset || a.previous[k] == 0))
                sendMidi(c, juce::MidiMessage::noteOn(builtinAuditionChannel, p, a.velocity[k]), 0);
            else if (a.previous[k] != 0 && !reset && a.held[k] == 0)
                sendMidi(c, juce::MidiMessage::noteOff(builtinAuditionChannel, p), 0);
        }
    } else if (!reset) {
        for (std::uint32_t e = 0; e < a.pendingCount; ++e) {
            const ChannelAudition::Event& event = a.pending[e];
            // Once an instrument is loaded the built-in voices stay out, and the MIDI messages
            // below carry the audition instead.
            if (c.instrumentLoaded)
                break;
            // Voices are tagged by slot, so slots 5 and 6 on the same pitch own separate voices
            // and each release ends its own.
            const std::int32_t identity = FallbackVoiceBank::auditionIdentityBase + event.slot;
            if (event.velocity > 0)
                builtinNoteOn(c, event.pitch, event.velocity, static_cast<std::uint32_t>(event.identity | 1u),
                              identity);
            else
                releaseBuiltinVoicesNote(c, event.pitch, identity); // the pedal never holds an audition release
        }
        const bool sustainDown = c.sent.controllers[64] >= 64;
        bool releasedUnderPedal = false;
        for (int p = 0; p < 128; ++p) {
            const auto k = static_cast<std::size_t>(p);
            // A pitch the channel is already sounding is left alone in both directions, so an
            // audition neither strikes it again nor cuts it off. The release also waits if live
            // input holds the key.
            if (a.held[k] != 0 && a.previous[k] == 0 && !c.soundingNotes[k]) {
                sendMidi(c, juce::MidiMessage::noteOn(c.midiChannel, p, a.velocity[k]), 0);
            } else if (a.previous[k] != 0 && a.held[k] == 0 && !c.soundingNotes[k]
                       && !liveInput.liveNoteHeld(channelIndex, p)) {
                sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, p), 0);
                releasedUnderPedal = releasedUnderPedal || sustainDown;
            }
        }
        // Once for all the notes released in this block: each resend strikes the pedal's notes
        // again, and those an audition still holds keep sounding.
        if (releasedUnderPedal)
            resendSustain(c, c.sent, nullptr, channelIndex);
    } else {
        // The pending list holds only changes, so after a reset the voices are rebuilt from the
        // slots last seen. They get the same slot-based tag as before, which lets a later release
        // find them.
        for (std::size_t i = 0; i < auditionSlotCount && !c.instrumentLoaded; ++i) {
            const std::uint64_t value = noteAudition.auditionSlotsSeen[i];
            if (value == 0 || auditionChannelOf(value) != static_cast<std::uint32_t>(channelIndex))
                continue;
            builtinNoteOn(c, auditionPitchOf(value), auditionVelocityOf(value),
                          static_cast<std::uint32_t>(auditionIdentityOf(value) | 1u),
                          FallbackVoiceBank::auditionIdentityBase + static_cast<std::int32_t>(i));
        }
        for (int p = 0; p < 128; ++p) {
            const auto k = static_cast<std::size_t>(p);
            if (a.held[k] != 0 && !c.soundingNotes[k])
                sendMidi(c, juce::MidiMessage::noteOn(c.midiChannel, p, a.velocity[k]), 0);
        }
        // After a reset the tail is dropped only if nothing else needs the channel: no monitoring,
        // no held audition and no live note.
        if (!c.pannedLikeNode && !channelMonitored(channelIndex) && a.heldTotal == 0
            && !liveInput.liveNoteHeldOn(channelIndex))
            c.tailHoldFrames = 0;
    }
    // A held audition note keeps its channel rendering; the 10 s tail follows its release.
    if (a.heldTotal != 0)
        c.tailHoldFrames = std::max(c.tailHoldFrames, static_cast<std::int64_t>(sampleRate * 10.0));
    // Marks the changes as delivered, so a second call without a reset before the next collection
    // sends no note twice.
    a.previous = a.held;
    a.pendingCount = 0;
}

} // namespace velmora
