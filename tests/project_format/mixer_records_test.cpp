/*
 * Writes routing, frozen track, plug-in and sampler records to text, reads them back and compares
 * the result with the source. The other half feeds the readers handwritten text and expects an
 * exact refusal message, which also shows which check fires first. Routing and frozen records
 * share one stream and have to be read in the order they were written. The readers work on a song
 * whose tracks already exist, and the sampler reader needs a table of declared assets to turn
 * identities back into media.
 */
#include "project_format/mixer_records.h"

#include "model/song.h"
#include "project_format/canonical_base64.h"
#include "tests/project_format/media_fixtures.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace velmora {
namespace {
// Naming std::exception lets one helper serve refusals of different standard exception types.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "");
}

// The classic locale fixes the decimal point and leaves out digit grouping, so the text reads the
// same under whatever global locale is set.
std::istringstream textStream(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

// Extraction skips whitespace, so a trailing line feed passes while a leftover token fails and is
// printed.
void expectFullyRead(std::istream& in)
{
    std::string rest;
    EXPECT_FALSE(in >> rest) << "left over: " << rest;
}

PluginState effect(const std::string& id)
{
    PluginState plugin;
    plugin.id = id;
    plugin.name = "Velmora EQ";
    plugin.format = "Velmora";
    plugin.identifier = "velmora.effect.eq";
    plugin.descriptionXml = "<PLUGIN name=\"EQ\"/>";
    // The plug-in reader checks this field as canonical Base64, so plain text would be refused on
    // the way back.
    plugin.state = encodeBase64("state bytes");
    plugin.bypassed = true;
    return plugin;
}

// One song in which the records refer to each other: tracks feed a bus, the sends reach a return
// and a track, a lane automates a track, and a frozen pair joins the two tracks.
Song routedSong()
{
    Song song;
    for (const char* id : {"track-a", "track-b"}) {
        Track track;
        track.id = id;
        track.outputId = "bus-1";
        song.tracks.push_back(track);
    }
    // track-a is frozen into track-b: a muted, locked source and one locked rendered
    // clip whose source holds the release tail after the clip.
    song.tracks[0].muted = true;
    song.tracks[0].locked = true;
    song.tracks[1].kind = 1;
    AudioClip rendered;
    rendered.id = "clip-frozen";
    // The mono asset has 92100 frames: 48000 that the clip plays and 44100 beyond its end, the
    // same number the frozen pair gives as its release tail.
    rendered.asset = tests::residentAsset("audio-frozen", 48000 + 44100);
    rendered.frameCount = 48000;
    rendered.locked = true;
    song.tracks[1].audioClips.push_back(rendered);
    // The two sends have opposite flags in each position, so a flag that is lost or always read as
    // the same value shows up.
    song.tracks[0].sends = {{"send-1", "return-1", 0.5f, true, false, false},
                            {"send-2", "track-b", 1.0f, false, true, true}};
    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Drums";
    bus.gain = 0.8f;
    bus.pan = -0.25f;
    bus.muted = true;
    bus.effects = {effect("fx-1"), effect("fx-2")};
    bus.sends = {{"send-3", "return-1", 0.3f, false, true, false}};
    RoutingNode ret;
    ret.id = "return-1";
    ret.kind = 1;
    song.routingNodes = {bus, ret};
    AutomationLane lane;
    lane.id = "automation-1";
    lane.targetId = "track-a";
    lane.target = 3;
    lane.slotId = "fx-1";
    lane.parameterId = "gain";
    lane.controllerNumber = 7;
    lane.readMode = 1;
    lane.revision = 99;
    // 0.25 is exact in binary but 0.1 is not, so the second point comes back equal only if enough
    // digits are written. Its empty identity must survive as an empty quoted field.
    lane.points = {{0, 0.25, 0, "point-1"}, {3840, 0.1, 2, ""}};
    song.automationLanes = {lane};
    FrozenTrackPair pair;
    pair.id = "freeze-1";
    pair.sourceTrackId = "track-a";
    pair.audioTrackId = "track-b";
    pair.sourceMuted = true;
    pair.sourceSoloed = true;
    pair.releaseTailFrames = 44100;
    pair.clonedAutomation = {"automation-2", "automation-3"};
    pair.frozenSendTargets = {{"bus-1", "send-3", "track-a"}};
    pair.frozenSendLinks = {{"send-1", "send-9"}};
    pair.frozenAutomationLinks = {{"automation-1", "automation-2"}};
    song.frozenTracks = {pair};
    return song;
}

TEST(MixerRecords, RoutingAndFrozenBlocksRoundTrip)
{
    const Song song = routedSong();
    std::ostringstream out;
    writeRoutingRecords(out, song);
    writeFrozenTracks(out, song);

    Song back;
    // The routing reader checks the count and identities of tracks that are already there, so the
    // copy keeps the tracks and loses just the fields these records must restore.
    back.tracks = song.tracks;
    for (Track& track : back.tracks) {
        track.outputId.clear();
        track.sends.clear();
    }
    auto in = textStream(out.str());
    readRoutingRecords(in, back);
    readFrozenTracks(in, back);
    expectFullyRead(in);
    EXPECT_EQ(back.tracks, song.tracks);
    EXPECT_EQ(back.routingNodes, song.routingNodes);
    EXPECT_EQ(back.automationLanes, song.automationLanes);
    EXPECT_EQ(back.frozenTracks, song.frozenTracks);
    // The block opens with a line feed, which makes the compared prefix 1 + 13 + 2 + 1 = 17
    // characters long.
    EXPECT_EQ(out.str().substr(0, 17), "\nroutingTracks 2\n");
}

TEST(MixerRecords, PluginStatesRoundTripWithinTheirLimits)
{
    const PluginState plugin = effect("fx-1");
    std::ostringstream out;
    writePluginState(out, plugin);
    auto in = textStream(out.str());
    PluginState back;
    readPluginState(in, back);
    EXPECT_EQ(back, plugin);

    // Stops right before the state field, so a case has to add that last field only.
    const std::string head = "plugin \"id\" \"n\" \"f\" \"i\" 0 0 \"<x/>\" ";
    // The longest state accepted: 22369624 characters with the padding, which decode to 16777216
    // bytes.
    const std::string largest = '"' + std::string(22369622, 'A') + "==\"";
    {
        auto big = textStream(head + largest);
        readPluginState(big, back);
        EXPECT_EQ(back.state.size(), 22369624u);
    }
    struct Case {
        std::string text;
        std::string message;
    };
    // The first text is one character over the field limit and is refused while the quoted field
    // is read, before its Base64 is looked at. Other texts break off early because the reader
    // never gets past the bad token.
    const Case cases[] = {
        {head + '"' + std::string(22369625, 'A') + '"',
         "Damaged project: quoted field exceeds its 22369624 byte limit."},
        {head + "\"QR==\"", "Binary data has noncanonical Base64 padding."},
        {head + "\"QQ=\"", "Binary state must be canonical padded Base64."},
        {"plugin \"id\" \"n\" \"f\" \"i\" 0 0 \"" + std::string(1048577, 'x') + "\" \"\"",
         "Damaged project: quoted field exceeds its 1048576 byte limit."},
        {"plugin \"id\" \"n\" \"f\" \"i\" 0 2", "Damaged project: invalid boolean."},
        {"plug \"id\"", "Damaged project: expected 'plugin'."},
    };
    for (const Case& c : cases) {
        auto bad = textStream(c.text);
        // The cut keeps a failure from printing millions of characters.
        EXPECT_EQ(failureOf([&] { readPluginState(bad, back); }), c.message) << c.text.substr(0, 60);
    }
}

TEST(MixerRecords, SongWideCountsBoundTheReader)
{
    {
        // 600 sends on tracks and 500 on a bus pass 1024 at the bus's sends line.
        Song song;
        Track track;
        track.id = "track-a";
        // Neither list is over the limit alone; 600 + 500 = 1100 is.
        track.sends.assign(600, Send{"send", "bus-1", 1.0f, false, true, false});
        song.tracks = {track};
        RoutingNode bus;
        bus.id = "bus-1";
        bus.sends.assign(500, Send{"send", "return", 1.0f, false, true, false});
        song.routingNodes = {bus};
        std::ostringstream out;
        writeRoutingRecords(out, song);
        auto in = textStream(out.str());
        Song back;
        back.tracks = {track};
        EXPECT_EQ(failureOf([&] { readRoutingRecords(in, back); }),
                  "Damaged project: excessive or negative item count.");
        // The track held these 600 sends before the read, so a reader that appended would leave
        // 1200.
        EXPECT_EQ(back.tracks[0].sends.size(), 600u); // the tracks' sends were read, the bus's line failed
    }
    {
        // Points of all lanes together are at most one million.
        std::ostringstream text;
        text << "routingTracks 0 routingNodes 0 automationLanes 2"
             << " automationLane \"a\" \"\" 0 \"\" \"\" 1 1 0 automationPoints 999999";
        for (int point = 0; point < 999999; ++point)
            text << " automationPoint " << point << " 1 0 \"\"";
        // The first lane leaves room for one more point, and 999999 + 2 passes the million. The
        // refusal comes at the count, so the text needs no points for this lane.
        text << " automationLane \"b\" \"\" 0 \"\" \"\" 1 1 0 automationPoints 2";
        auto in = textStream(text.str());
        Song song;
        EXPECT_EQ(failureOf([&] { readRoutingRecords(in, song); }),
                  "Damaged project: excessive or negative item count.");
    }
}

TEST(MixerRecords, RoutingReaderRefusals)
{
    Song song;
    Track track;
    track.id = "track-a";
    // One known track gives the identity checks something to compare with. A count of 2 is a
    // mismatch, while 65 is refused as excessive before it is compared.
    song.tracks = {track};
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"routingTracks 2", "Routing track count mismatch."},
        {"routingTracks 65", "Damaged project: excessive or negative item count."},
        {"routingTracks 1 routingTrack \"track-b\" \"\" sends 0", "Routing track identity mismatch."},
        {"routingTracks 1 routingTrack \"track-a\" \"\" sends 0 routingNodes 65",
         "Damaged project: excessive or negative item count."},
        {"routingTracks 1 routingTrack \"track-a\" \"\" sends 0 routingNodes 1"
         " routingNode \"bus\" \"Bus\" 0 \"\" 1 0 0 nodeEffects 9",
         "Damaged project: excessive or negative item count."},
        {"routingTracks 1 routingTrack \"track-a\" \"\" sends 0 routingNodes 0 automationLanes 4097",
         "Damaged project: excessive or negative item count."},
        {"frozenTracks 1 frozenTrack \"f\" \"s\" \"a\" 0 2 0 0", "Damaged project: invalid boolean."},
        {"frozenTracks 33", "Damaged project: excessive or negative item count."},
        {"frozenTracks 1 frozenTrack \"f\" \"s\" \"a\" 0 0 0 0 clonedAutomation 4097",
         "Damaged project: excessive or negative item count."},
    };
    for (const Case& c : cases) {
        // A reader may have stored part of a record before it throws, so each case gets its own
        // song.
        Song copy = song;
        auto in = textStream(c.text);
        // True when the text starts with "frozen", which selects the reader for that block.
        const bool frozen = c.text.rfind("frozen", 0) == 0;
        EXPECT_EQ(failureOf([&] { frozen ? readFrozenTracks(in, copy) : readRoutingRecords(in, copy); }), c.message)
            << c.text;
    }
}

TEST(MixerRecords, SamplersRoundTripAndResolveTheirMedia)
{
    const SharedAudioAsset kick = tests::residentAsset("audio-kick", 8);
    // The text carries the identity of the asset alone; the reader finds the audio in this table.
    const DeclaredAssetTable assets{{"audio-kick", kick}};
    SamplerSettings sampler;
    sampler.type = 1;
    sampler.mono = true;
    sampler.portamento = 0.25f;
    sampler.voices = 16;
    sampler.source.output = "bus-1";
    SamplerPad pad;
    pad.note = 36;
    pad.name = "Kick";
    pad.oneShot = true;
    pad.source.asset = kick;
    // The ranges nest inside the 8 frames of the asset: the loop from 2 to 6 lies within the
    // region from 1 to 7.
    pad.source.startFrame = 1;
    pad.source.endFrame = 7;
    pad.source.loop = true;
    pad.source.loopStart = 2;
    pad.source.loopEnd = 6;
    pad.source.tune = -12.5f;
    pad.source.chokeGroup = 3;
    // The default pad has no asset, so the round trip covers a slot without media too.
    sampler.pads = {pad, SamplerPad{}};

    std::ostringstream out;
    writeSampler(out, sampler);
    auto in = textStream(out.str());
    SamplerSettings back;
    UsedAssetIdentities used;
    readSampler(in, back, assets, used);
    expectFullyRead(in);
    EXPECT_EQ(back, sampler);
    EXPECT_EQ(used, UsedAssetIdentities{"audio-kick"}); // empty slots add nothing

    // The identity is not in the table. An empty identity, as in the texts below, means no media
    // and is not looked up as missing.
    auto missing = textStream("zone \"audio-snare\" 0 0 0 0 0 0 60 1 0 0 0 0 1 0 0 \"\"");
    SamplerSource source;
    EXPECT_EQ(failureOf([&] { readSamplerSource(missing, source, assets, used); }),
              "Sampler references missing media.");
    // A sampler that reads but breaks the instrument's rules is refused at once.
    auto badType = textStream("sampler 5 0 0 0 1 zone \"\" 0 0 0 0 0 0 60 1 0 0 0 0 1 0 0 \"\" pads 0");
    EXPECT_EQ(failureOf([&] { readSampler(badType, back, assets, used); }), "Unknown sampler type.");
    // The pad count alone is refused, before any pad is read.
    auto pads = textStream("sampler 1 0 0 0 1 zone \"\" 0 0 0 0 0 0 60 1 0 0 0 0 1 0 0 \"\" pads 17");
    EXPECT_EQ(failureOf([&] { readSampler(pads, back, assets, used); }),
              "Damaged project: excessive or negative item count.");
}
} // namespace
} // namespace velmora
