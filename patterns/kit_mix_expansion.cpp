/*
 * Rebuilds a copy of a song so that a shared kit's owner plays the notes of its parts, while the
 * owner's former mixer settings sit on a new bus behind it. Values are read from the given song
 * and written to the result, because the owner's fields are reset halfway through. Owners are
 * handled in turn: bus, controllers, merged notes, pad outputs, automation. Outputs and sends are
 * redirected only after the last owner has its bus, since a track may name an owner that comes
 * later.
 */
#include "patterns/kit_mix_expansion.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "model/note_chance_seed.h"
#include "patterns/pattern_expansion.h"
#include "patterns/shared_kits.h"

namespace velmora {
namespace {

// Checks the result rather than the given song, so buses added for earlier owners count as taken
// too. Underscores are appended until the name is free: if "__kit_mix_kit" exists, the owner "kit"
// gets "__kit_mix_kit_".
std::string kitMixIdentity(const Song& result, const std::string& ownerId)
{
    std::unordered_set<std::string> taken;
    for (const Track& track : result.tracks)
        taken.insert(track.id);
    for (const RoutingNode& node : result.routingNodes)
        taken.insert(node.id);
    std::string id = "__kit_mix_" + ownerId;
    while (taken.contains(id))
        id += "_";
    return id;
}

// The owner's controller events as the restored kit plays them.
std::vector<ControllerEvent> restoredControllers(const Song& song, const std::string& ownerId)
{
    // Works on a throwaway copy: the backed-up clips go back onto the owner and its kit flag is
    // cleared before the expansion yields the controllers.
    Song restored = song;
    std::size_t ownerIndex = restored.tracks.size();
    for (std::size_t i = 0; i < restored.tracks.size(); ++i) {
        Track& track = restored.tracks[i];
        if (track.id != ownerId)
            continue;
        track.midiClips = std::move(track.kitSourceBackups);
        track.kitSourceBackups.clear();
        track.sharedKit = false;
        // Widens the copy's arrangement to the bars each restored clip retains, never below the
        // current bar count. The caller trims what runs past the real song.
        for (const MidiClip& clip : track.midiClips)
            restored.arrangementBars =
                static_cast<std::int32_t>(std::max<std::int64_t>(restored.barCount(), retainedSourceBars(clip)));
        ownerIndex = std::min(ownerIndex, i);
    }
    expandPatterns(restored);
    return ownerIndex < restored.tracks.size() ? restored.tracks[ownerIndex].controllers.items()
                                               : std::vector<ControllerEvent>{};
}

// Gain, pan, sends and effects leave the owner, so their lanes must follow or they would drive the
// neutral values left behind. A plug-in lane stays only if its slot is the owner's instrument;
// with no instrument, every plug-in lane moves.
bool movesToKitMix(const AutomationLane& lane, const Track& owner)
{
    switch (static_cast<AutomationTarget>(lane.target)) {
    case AutomationTarget::Volume:
    case AutomationTarget::Pan:
    case AutomationTarget::Send:
        return true;
    case AutomationTarget::PluginParameter:
        return !owner.instrument || lane.slotId != owner.instrument->id;
    default:
        return false; // instrument parameters, MIDI controllers and pitch bend stay
    }
}

void redirect(const std::map<std::string, std::string>& kitMixBuses, std::string& target)
{
    if (const auto mix = kitMixBuses.find(target); mix != kitMixBuses.end())
        target = mix->second;
}

} // namespace

void redirectToKitMix(const std::map<std::string, std::string>& kitMixBuses, Track& track)
{
    redirect(kitMixBuses, track.outputId);
    for (Send& send : track.sends)
        redirect(kitMixBuses, send.targetId);
}

Song expandSharedKitMixes(const Song& song)
{
    // A filled map marks an expanded song, so a second call cannot put another bus behind the
    // owners.
    if (!song.kitMixBuses.empty())
        return song;
    validateSharedKits(song);

    Song result = song;
    for (std::size_t ownerIndex = 0; ownerIndex < song.tracks.size(); ++ownerIndex) {
        const Track& given = song.tracks[ownerIndex];
        if (!given.sharedKit)
            continue;

        const std::string mixId = kitMixIdentity(result, given.id);
        result.kitMixBuses[given.id] = mixId;
        RoutingNode mix;
        mix.id = mixId;
        mix.name = given.name + " \u00b7 kit mix";
        mix.kind = static_cast<std::int32_t>(RoutingNodeKind::Bus);
        // May name another owner; the closing pass then turns it into that owner's kit mix.
        mix.outputId = given.outputId;
        mix.gain = given.gain;
        mix.pan = given.pan;
        mix.muted = given.muted;
        mix.effects = given.effects;
        mix.sends = given.sends;
        mix.kitMix = true;
        mix.kitMixSoloed = given.soloed;
        result.routingNodes.push_back(std::move(mix));

        std::vector<ControllerEvent> controllers = restoredControllers(song, given.id);
        const std::int64_t length = result.lengthTicks();
        // An event exactly at the song's end stays; only later ones go.
        std::erase_if(controllers, [length](const ControllerEvent& event) { return event.tick > length; });

        Track& owner = result.tracks[ownerIndex];
        owner.effects.clear();
        owner.sends.clear();
        // Neutral values, so that level, pan, mute and solo take effect once, on the bus.
        owner.gain = 1.0f;
        owner.pan = 0.0f;
        owner.muted = false;
        owner.soloed = false;
        owner.outputId = mixId;
        owner.controllers = std::move(controllers);
        // The owner's old notes are dropped; the new list comes from the parts alone.
        owner.notes.clear();

        // Parts in byte order of their identities, so equal notes merge in that order.
        std::vector<std::size_t> partIndices;
        for (std::size_t i = 0; i < song.tracks.size(); ++i)
            if (song.tracks[i].sharedKitOwnerId == given.id)
                partIndices.push_back(i);
        std::stable_sort(partIndices.begin(), partIndices.end(),
                         [&](std::size_t a, std::size_t b) { return song.tracks[a].id < song.tracks[b].id; });
        for (std::size_t partIndex : partIndices) {
            const Track& sourcePart = song.tracks[partIndex];
            Track& part = result.tracks[partIndex];
            for (const Note& note : part.notes) {
                Note merged = note;
                // The seed is fixed against the source part, before the note changes track. A seed
                // already set is kept.
                if (merged.chanceSeed == 0)
                    merged.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(song, sourcePart, note));
                owner.notes.push_back(std::move(merged));
            }
            owner.controllers.insert(owner.controllers.end(), part.controllers.begin(), part.controllers.end());
            owner.padOutputs.push_back(PadOutput{part.kitPadNote, part.id});
            if (owner.sampler)
                for (SamplerPad& pad : owner.sampler->pads)
                    if (pad.note == part.kitPadNote)
                        pad.source.output = part.id;
            part.notes.clear();
            part.controllers.clear();
            part.phrases.clear();
            part.midiClips.clear();
            part.kind = 1;
            part.padOutputTrack = true;
            if (part.outputId == given.id)
                part.outputId = mixId;
        }
        // Stability matters at equal ticks: the owner's own events stay first, then those of the
        // parts in identity order.
        std::stable_sort(owner.controllers.begin(), owner.controllers.end(),
                         [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
        std::stable_sort(owner.notes.begin(), owner.notes.end(), [](const Note& a, const Note& b) {
            return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
        });

        for (AutomationLane& lane : result.automationLanes)
            if (lane.targetId == given.id && movesToKitMix(lane, given))
                lane.targetId = mixId;
    }

    // The new buses are covered as well, because they inherited the owner's output and sends.
    for (Track& track : result.tracks)
        redirectToKitMix(result.kitMixBuses, track);
    for (RoutingNode& node : result.routingNodes) {
        redirect(result.kitMixBuses, node.outputId);
        for (Send& send : node.sends)
            redirect(result.kitMixBuses, send.targetId);
    }
    return result;
}

} // namespace velmora
