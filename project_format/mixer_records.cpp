/*
 * Writes and reads the plug-in, send, routing, automation, frozen-track and sampler records of the
 * project text. Each writer has a reader that takes the same fields in the same order; the fields
 * carry no names, so a change on one side needs the same change on the other. Lists start with
 * their count, which the reader bounds before it sizes the list. The routing reader fills tracks
 * that are already in the song, so those must be loaded first. Readers fill the model in place, so
 * a throw can leave it partly filled.
 */
#include "project_format/mixer_records.h"

#include "instruments/sampler/sampler_validation.h"
#include "model/audio/frozen_track_rules.h"
#include "model/song.h"
#include "project_format/canonical_base64.h"
#include "project_format/project_text_encoding.h"
#include "storage/media/audio_asset.h"

#include <istream>
#include <ostream>
#include <stdexcept>

namespace velmora {
namespace {
// Ordinary texts share projectTextFieldLimit; the description and state of a plug-in are read
// directly with limits of their own.
void readText(std::istream& in, std::string& text)
{
    readQuotedText(in, text, projectTextFieldLimit, true);
}

// The bound goes to the count reader before the cast, so a list is sized from a count that has
// already been held to its limit.
std::size_t readListSize(std::istream& in, const char* keyword, std::int64_t bound)
{
    return static_cast<std::size_t>(readItemCount(in, keyword, bound));
}

// The texts follow the count without a keyword of their own, so the count is what tells the reader
// where the list ends.
void writeTextList(std::ostream& out, const char* keyword, const std::vector<std::string>& texts)
{
    writeCountRecord(out, keyword, texts.size());
    for (const std::string& text : texts)
        writeTextField(out, text);
}

// Writes two texts per link, source before copy. Both are plain identities, so swapping them would
// still read without a parse error but reverse the link.
void writeLinks(std::ostream& out, const char* keyword, const std::vector<FrozenLink>& links)
{
    writeCountRecord(out, keyword, links.size());
    for (const FrozenLink& link : links) {
        writeTextField(out, link.sourceId);
        writeTextField(out, link.copyId);
    }
}

// The bound is a parameter because send links and automation links allow different numbers of
// entries.
void readLinks(std::istream& in, const char* keyword, std::int64_t bound, std::vector<FrozenLink>& links)
{
    // Replaces whatever the list held, so links from an earlier value cannot remain behind the
    // ones read here.
    links.assign(readListSize(in, keyword, bound), FrozenLink{});
    for (FrozenLink& link : links) {
        readText(in, link.sourceId);
        readText(in, link.copyId);
    }
}
} // namespace

// Used for the effects of routing nodes here. The two texts that may be very long come last, after
// the short identity fields and flags.
void writePluginState(std::ostream& out, const PluginState& plugin)
{
    writeRecordStart(out, "plugin");
    writeTextField(out, plugin.id);
    writeTextField(out, plugin.name);
    writeTextField(out, plugin.format);
    writeTextField(out, plugin.identifier);
    writeBooleanField(out, plugin.bypassed);
    writeBooleanField(out, plugin.instrument);
    writeTextField(out, plugin.descriptionXml);
    writeTextField(out, plugin.state);
}

// Overwrites each field that writePluginState stores, in the same order.
void readPluginState(std::istream& in, PluginState& plugin)
{
    expectKeyword(in, "plugin");
    readText(in, plugin.id);
    readText(in, plugin.name);
    readText(in, plugin.format);
    readText(in, plugin.identifier);
    readBoolean(in, plugin.bypassed);
    readBoolean(in, plugin.instrument);
    // These two texts can outgrow the ordinary field limit, so each has its own. The state limit
    // is the length of the encoded text: 16 MiB is 16777216 bytes, and Base64 turns each started
    // group of 3 bytes into 4 characters, which gives 5592406 groups and 22369624 characters.
    readQuotedText(in, plugin.descriptionXml, pluginDescriptionLimit, true);
    readQuotedText(in, plugin.state, pluginStateTextLimit, false);
    // The returned size is dropped; the call stands here for the check it makes on the encoded
    // state, so a bad one is refused while loading and not when the plug-in is restored.
    pluginStateBase64Size(plugin.state);
}

// Tracks and routing nodes share this form. The owner is not named in the send record; it is known
// from the record the list stands in.
void writeSends(std::ostream& out, const std::vector<Send>& sends)
{
    writeCountRecord(out, "sends", sends.size());
    for (const Send& send : sends) {
        writeRecordStart(out, "send");
        writeTextField(out, send.id);
        writeTextField(out, send.targetId);
        writeFloatField(out, send.gain);
        writeBooleanField(out, send.preFader);
        writeBooleanField(out, send.enabled);
        writeBooleanField(out, send.sidechain);
    }
}

// Reads one owner's sends against a limit that holds for the whole song. The caller passes the
// same sendsRead for each owner and starts it at 0.
void readSends(std::istream& in, std::vector<Send>& sends, std::int64_t& sendsRead)
{
    // The bound is what earlier owners left over: after 1000 sends, the next list may declare at
    // most 24, and after 1024 only an empty list still fits.
    const std::int64_t count = readBoundedCount(in, "sends", songSendReadLimit - sendsRead);
    sendsRead += count;
    sends.assign(static_cast<std::size_t>(count), Send{});
    for (Send& send : sends) {
        expectKeyword(in, "send");
        readText(in, send.id);
        readText(in, send.targetId);
        readFloat(in, send.gain);
        readBoolean(in, send.preFader);
        readBoolean(in, send.enabled);
        readBoolean(in, send.sidechain);
    }
}

// Writes three lists one after the other: the track outputs and sends, the nodes, then the
// automation lanes. readRoutingRecords expects that order, and it counts sends through the first
// two lists together.
void writeRoutingRecords(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "routingTracks", song.tracks.size());
    // Tracks go out in song order, because the reader pairs these records with its tracks by
    // position and uses the identity only to confirm the pair.
    for (const Track& track : song.tracks) {
        writeRecordStart(out, "routingTrack");
        writeTextField(out, track.id);
        writeTextField(out, track.outputId);
        writeSends(out, track.sends);
    }
    writeCountRecord(out, "routingNodes", song.routingNodes.size());
    for (const RoutingNode& node : song.routingNodes) {
        writeRecordStart(out, "routingNode");
        writeTextField(out, node.id);
        writeTextField(out, node.name);
        writeIntegerField(out, node.kind);
        writeTextField(out, node.outputId);
        writeFloatField(out, node.gain);
        writeFloatField(out, node.pan);
        writeBooleanField(out, node.muted);
        // The effect count is written even when it is zero, since the reader expects the
        // "nodeEffects" keyword before the node's sends.
        writeCountRecord(out, "nodeEffects", node.effects.size());
        for (const PluginState& effect : node.effects)
            writePluginState(out, effect);
        writeSends(out, node.sends);
    }
    writeCountRecord(out, "automationLanes", song.automationLanes.size());
    for (const AutomationLane& lane : song.automationLanes) {
        writeRecordStart(out, "automationLane");
        writeTextField(out, lane.id);
        writeTextField(out, lane.targetId);
        writeIntegerField(out, lane.target);
        writeTextField(out, lane.slotId);
        writeTextField(out, lane.parameterId);
        writeIntegerField(out, lane.controllerNumber);
        writeIntegerField(out, lane.readMode);
        writeUnsignedField(out, lane.revision);
        // Points are nested inside their lane and do not repeat its identity, so they must
        // directly follow the lane's own fields.
        writeCountRecord(out, "automationPoints", lane.points.size());
        for (const AutomationPoint& point : lane.points) {
            writeRecordStart(out, "automationPoint");
            writeIntegerField(out, point.tick);
            writeDoubleField(out, point.value);
            writeIntegerField(out, point.curve);
            writeTextField(out, point.id);
        }
    }
}

// Adds outputs and sends to the tracks already in the song, then replaces its nodes and automation
// lanes. It creates no tracks, so the song must already hold them in the order they were written.
void readRoutingRecords(std::istream& in, Song& song)
{
    const std::int64_t trackCount = readItemCount(in, "routingTracks", 64);
    // The count must agree exactly, since the loop below runs over the song's tracks and not over
    // the declared number. With 3 tracks loaded and 4 declared, the fourth record would otherwise
    // be taken for the node list.
    if (trackCount != static_cast<std::int64_t>(song.tracks.size()))
        throw std::runtime_error("Routing track count mismatch.");
    // Shared by the track loop and the node loop; a fresh counter for the nodes would let the song
    // hold twice the send limit.
    std::int64_t sendsRead = 0;
    for (Track& track : song.tracks) {
        expectKeyword(in, "routingTrack");
        std::string identity;
        readText(in, identity);
        // Catches records in another order than the tracks, which would give one track the output
        // and sends of another.
        if (identity != track.id)
            throw std::runtime_error("Routing track identity mismatch.");
        readText(in, track.outputId);
        readSends(in, track.sends, sendsRead);
    }

    song.routingNodes.assign(readListSize(in, "routingNodes", routingNodeReadLimit), RoutingNode{});
    for (RoutingNode& node : song.routingNodes) {
        expectKeyword(in, "routingNode");
        readText(in, node.id);
        readText(in, node.name);
        readInt32(in, node.kind);
        readText(in, node.outputId);
        readFloat(in, node.gain);
        readFloat(in, node.pan);
        readBoolean(in, node.muted);
        // This limit is per node, unlike the send limit: each node may hold up to 8 effects
        // whatever the others hold.
        node.effects.assign(readListSize(in, "nodeEffects", effectSlotReadLimit), PluginState{});
        for (PluginState& effect : node.effects)
            readPluginState(in, effect);
        readSends(in, node.sends, sendsRead);
    }

    AutomationLane fresh;
    fresh.controllerNumber = 1;
    song.automationLanes.assign(readListSize(in, "automationLanes", automationLaneReadLimit), fresh);
    // Counts points over all lanes, so the memory a text can ask for does not grow with the number
    // of lanes.
    std::int64_t pointsRead = 0;
    for (AutomationLane& lane : song.automationLanes) {
        expectKeyword(in, "automationLane");
        readText(in, lane.id);
        readText(in, lane.targetId);
        readInt32(in, lane.target);
        readText(in, lane.slotId);
        readText(in, lane.parameterId);
        readInt32(in, lane.controllerNumber);
        readInt32(in, lane.readMode);
        readUnsignedNumber(in, lane.revision);
        // With 999990 points read so far, this lane may declare 10 at most. The check comes before
        // the list is allocated.
        const std::int64_t count = readBoundedCount(in, "automationPoints", songAutomationPointReadLimit - pointsRead);
        pointsRead += count;
        lane.points.assign(static_cast<std::size_t>(count), AutomationPoint{});
        for (AutomationPoint& point : lane.points) {
            expectKeyword(in, "automationPoint");
            readInt64(in, point.tick);
            readDouble(in, point.value);
            readInt32(in, point.curve);
            readText(in, point.id);
        }
    }
}

// Stores each pair by the identities of its tracks, sends and lanes, with the flags of the source
// track beside them, so the pair holds no copy of the tracks themselves.
void writeFrozenTracks(std::ostream& out, const Song& song)
{
    writeCountRecord(out, "frozenTracks", song.frozenTracks.size());
    for (const FrozenTrackPair& pair : song.frozenTracks) {
        writeRecordStart(out, "frozenTrack");
        writeTextField(out, pair.id);
        writeTextField(out, pair.sourceTrackId);
        writeTextField(out, pair.audioTrackId);
        writeBooleanField(out, pair.sourceMuted);
        writeBooleanField(out, pair.sourceLocked);
        writeBooleanField(out, pair.sourceSoloed);
        writeUnsignedField(out, pair.releaseTailFrames);
        writeTextList(out, "clonedAutomation", pair.clonedAutomation);
        // Each target is three bare texts: the owner, the send and the target it had. They have no
        // keyword, so only their order tells them apart.
        writeCountRecord(out, "frozenSendTargets", pair.frozenSendTargets.size());
        for (const FrozenSendTarget& target : pair.frozenSendTargets) {
            writeTextField(out, target.ownerId);
            writeTextField(out, target.sendId);
            writeTextField(out, target.originalTargetId);
        }
        writeLinks(out, "frozenSendLinks", pair.frozenSendLinks);
        writeLinks(out, "frozenAutomationLinks", pair.frozenAutomationLinks);
    }
}

// Replaces the song's frozen pairs and then checks them against the song. The bounds on the inner
// lists apply to each pair separately.
void readFrozenTracks(std::istream& in, Song& song)
{
    song.frozenTracks.assign(readListSize(in, "frozenTracks", frozenPairReadLimit), FrozenTrackPair{});
    for (FrozenTrackPair& pair : song.frozenTracks) {
        expectKeyword(in, "frozenTrack");
        readText(in, pair.id);
        readText(in, pair.sourceTrackId);
        readText(in, pair.audioTrackId);
        readBoolean(in, pair.sourceMuted);
        readBoolean(in, pair.sourceLocked);
        readBoolean(in, pair.sourceSoloed);
        readUnsignedNumber(in, pair.releaseTailFrames);
        // The bounds for automation equal automationLaneReadLimit and those for sends equal
        // songSendReadLimit, but they are written as plain numbers here, so a change to those
        // constants does not reach them.
        pair.clonedAutomation.assign(readListSize(in, "clonedAutomation", 4096), std::string());
        for (std::string& lane : pair.clonedAutomation)
            readText(in, lane);
        pair.frozenSendTargets.assign(readListSize(in, "frozenSendTargets", 1024), FrozenSendTarget{});
        for (FrozenSendTarget& target : pair.frozenSendTargets) {
            readText(in, target.ownerId);
            readText(in, target.sendId);
            readText(in, target.originalTargetId);
        }
        readLinks(in, "frozenSendLinks", 1024, pair.frozenSendLinks);
        readLinks(in, "frozenAutomationLinks", 4096, pair.frozenAutomationLinks);
    }
    // Takes the whole song, so it runs once after the loop; inside the loop it would meet pairs
    // that are still empty.
    validateFrozenTracks(song);
}

// The same "zone" record serves a sampler's own source and the source of each pad.
void writeSamplerSource(std::ostream& out, const SamplerSource& source)
{
    writeRecordStart(out, "zone");
    // Only the identity is stored, not the audio. A source without an asset writes an empty text,
    // which the reader turns back into no asset.
    writeTextField(out, source.asset ? source.asset->id : std::string());
    writeUnsignedField(out, source.startFrame);
    writeUnsignedField(out, source.endFrame);
    writeUnsignedField(out, source.loopStart);
    writeUnsignedField(out, source.loopEnd);
    writeBooleanField(out, source.loop);
    writeBooleanField(out, source.reverse);
    writeIntegerField(out, source.rootNote);
    writeFloatField(out, source.gain);
    writeFloatField(out, source.pan);
    writeFloatField(out, source.tune);
    writeFloatField(out, source.attack);
    writeFloatField(out, source.decay);
    writeFloatField(out, source.sustain);
    writeFloatField(out, source.release);
    writeIntegerField(out, source.chokeGroup);
    writeTextField(out, source.output);
}

// Resolves the stored identity through the table of declared assets, so that table must be
// complete before samplers are read. Identities that were found are added to used, which tells the
// caller what media the samplers refer to.
void readSamplerSource(std::istream& in, SamplerSource& source, const DeclaredAssetTable& assets,
                       UsedAssetIdentities& used)
{
    expectKeyword(in, "zone");
    std::string assetId;
    readText(in, assetId);
    // Clears the asset first, so an empty identity leaves the source without one even if it held
    // one before.
    source.asset.reset();
    if (!assetId.empty()) {
        const auto found = assets.find(assetId);
        if (found == assets.end())
            throw std::runtime_error("Sampler references missing media.");
        source.asset = found->second;
        // Recorded only after the lookup succeeded, so used never gains an identity from here that
        // the table lacks.
        used.insert(assetId);
    }
    readUnsignedNumber(in, source.startFrame);
    readUnsignedNumber(in, source.endFrame);
    readUnsignedNumber(in, source.loopStart);
    readUnsignedNumber(in, source.loopEnd);
    readBoolean(in, source.loop);
    readBoolean(in, source.reverse);
    readInt32(in, source.rootNote);
    readFloat(in, source.gain);
    readFloat(in, source.pan);
    readFloat(in, source.tune);
    readFloat(in, source.attack);
    readFloat(in, source.decay);
    readFloat(in, source.sustain);
    readFloat(in, source.release);
    readInt32(in, source.chokeGroup);
    readText(in, source.output);
}

// The sampler's own source is written whatever the type and before the pads, so the reader needs
// no decision based on the type.
void writeSampler(std::ostream& out, const SamplerSettings& sampler)
{
    writeRecordStart(out, "sampler");
    writeIntegerField(out, sampler.type);
    writeBooleanField(out, sampler.mono);
    writeBooleanField(out, sampler.legato);
    writeFloatField(out, sampler.portamento);
    writeIntegerField(out, sampler.voices);
    writeSamplerSource(out, sampler.source);
    writeCountRecord(out, "pads", sampler.pads.size());
    for (const SamplerPad& pad : sampler.pads) {
        writeRecordStart(out, "pad");
        writeIntegerField(out, pad.note);
        writeTextField(out, pad.name);
        writeBooleanField(out, pad.oneShot);
        writeSamplerSource(out, pad.source);
    }
}

// Fills the settings and checks them at the end. The caller in pattern_records.cpp passes a local
// value, so a throw here leaves the track's sampler untouched.
void readSampler(std::istream& in, SamplerSettings& sampler, const DeclaredAssetTable& assets,
                 UsedAssetIdentities& used)
{
    expectKeyword(in, "sampler");
    readInt32(in, sampler.type);
    readBoolean(in, sampler.mono);
    readBoolean(in, sampler.legato);
    readFloat(in, sampler.portamento);
    readInt32(in, sampler.voices);
    readSamplerSource(in, sampler.source, assets, used);
    sampler.pads.assign(readListSize(in, "pads", samplerPadReadLimit), SamplerPad{});
    for (SamplerPad& pad : sampler.pads) {
        expectKeyword(in, "pad");
        readInt32(in, pad.note);
        readText(in, pad.name);
        readBoolean(in, pad.oneShot);
        readSamplerSource(in, pad.source, assets, used);
    }
    // The field readers take one value at a time; settings that depend on each other can be judged
    // only once the source and the pads are complete.
    validateSampler(sampler);
}
} // namespace velmora
