/*
 * Each function builds one record by value, and the larger ones call the smaller ones, so
 * sampleSong at the end holds the output of every function here except residentAsset. The audio
 * asset comes from the caller instead: its shared pointer is handed down through track, clips,
 * history and sampler, and all of them refer to the one asset. Nothing is kept between calls, so a
 * test can change the record it received without touching another test's. The song is a sample of
 * field values and not one that can be routed, since its bus-1 outputs to bus-2, which is not
 * among its nodes.
 */
#pragma once

// Records with every field set away from its default. They are written with
// designated initialisers in declaration order, so a field that moves, is
// renamed or is missing stops this header from compiling.

#include <memory>

#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora::tests {

// The id and the samples are taken by value and moved in, so a caller can pass temporaries without
// a copy. The sample vector is stored as given: its size is not checked against the channel count,
// so a caller that passes 2 channels has to supply a matching number of samples.
inline std::shared_ptr<const AudioAsset> residentAsset(std::string id, std::vector<std::int16_t> samples,
                                                       std::int32_t channels = 1)
{
    // The asset is created non-const so that its fields can be filled in; the return converts the
    // pointer to one to const, after which holders can read the asset but not change it through
    // that pointer.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Sample";
    asset->sampleRate = 48000;
    asset->channels = channels;
    asset->pcm16 = std::move(samples);
    return asset;
}

inline TempoRamp sampleTempoRamp()
{
    return TempoRamp{.startTick = 960, .endTick = 1920, .startBpm = 100.0, .endBpm = 140.0};
}

// The nested ramp starts at the point's own tick, 960, but at 100.0 BPM where the point says 98.5,
// so the two tempos cannot be mistaken for each other in a comparison.
inline TempoPoint sampleTempoPoint()
{
    return TempoPoint{.tick = 960, .bpm = 98.5, .curve = 2, .ramp = sampleTempoRamp()};
}

// The groups 2, 2 and 3 add up to the numerator 7. Change them together if the meter is changed.
inline MeterPoint sampleMeterPoint()
{
    return MeterPoint{.tick = 3840, .numerator = 7, .denominator = 8, .beatGroups = {2, 2, 3}};
}

// The bar fields and the tick anchors describe the same span at 3840 ticks a bar: bar 8 gives 8 x
// 3840 = 30720 and four bars give 4 x 3840 = 15360. The end, 46080, equals explicitLengthTicks in
// sampleSong.
inline Section sampleSection()
{
    return Section{.id = "section-1",
                   .name = "Chorus",
                   .kind = 3,
                   .startBar = 8,
                   .barCount = 4,
                   .energy = 0.9f,
                   .locked = true,
                   .anchorStartTick = 30720,
                   .anchorLengthTicks = 15360};
}

// The values agree with one another: pitch 53 modulo 12 is the root 5, and bar 2 at 3840 ticks a
// bar gives the anchor tick 7680. The anchor uses the same bar length as sampleSection.
inline Chord sampleChord()
{
    return Chord{.bar = 2, .rootPitchClass = 5, .symbol = "Fmaj7", .pitches = {53, 57, 60, 64}, .anchorTick = 7680};
}

inline GenerationRecord sampleGenerationRecord()
{
    return GenerationRecord{.model = "Velmora factory templates 1",
                            .prompt = "Loop Maker demo",
                            .summary = "An editable 8-bar melodic loop."};
}

inline Marker sampleMarker()
{
    return Marker{.id = "marker-1", .name = "Drop", .tick = 15360, .color = 0x336699};
}

inline TimelineLoopRange sampleLoopRange()
{
    return TimelineLoopRange{.start = 3840, .end = 7680};
}

// The eight values from energy to repetition all differ, so two of them swapped while being copied
// or stored show up as a mismatch.
inline SongSettings sampleSettings()
{
    return SongSettings{.seed = 7,
                        .baseTempo = 96.0,
                        .keyPitchClass = 2,
                        .minor = false,
                        .modeFlag = true,
                        .energy = 0.1f,
                        .density = 0.2f,
                        .variation = 0.3f,
                        .swing = 0.4f,
                        .tightness = 0.6f,
                        .melodicComplexity = 0.7f,
                        .harmonicComplexity = 0.8f,
                        .repetition = 0.9f,
                        .style = "Ambient",
                        .prompt = "Slow and wide",
                        .scale = 4};
}

// The swing delay is negative, which catches code that stores it unsigned or clamps it at zero.
// The region clip-a is shared with sampleController, but no clip in sampleSong has that id, so
// don't use the pair to test a lookup of the owning clip.
inline Note sampleNote()
{
    return Note{.startTick = 480,
                .lengthTicks = 240,
                .pitch = 64,
                .velocity = 100,
                .locked = true,
                .regionId = "clip-a",
                .id = "note-1",
                .probability = 0.5f,
                .ratchets = 3,
                .swingDelayTicks = -20,
                .chanceSeed = 42};
}

inline ControllerEvent sampleController()
{
    return ControllerEvent{.tick = 120, .controller = 74, .value = 33, .regionId = "clip-a", .id = "cc-1"};
}

inline Phrase samplePhrase()
{
    return Phrase{.startTick = 0, .lengthTicks = 3840, .name = "Verse", .id = "phrase-1"};
}

// The same record serves in sampleSong as a track's instrument and as an insert on the track, the
// bus and the master, so the id slot-1 occurs four times there. Code that looks up a slot by id
// needs the owning channel as well.
inline PluginState samplePluginState()
{
    return PluginState{.id = "slot-1",
                       .name = "Delay",
                       .format = "Velmora",
                       .identifier = "velmora.effect.delay",
                       .descriptionXml = "<plugin/>",
                       .state = "AAAA",
                       .bypassed = true,
                       .instrument = true};
}

// The frame positions are nested, start 10 < loop start 100 < loop end 800 < end 900, so the loop
// lies inside the played range. They are fixed numbers and are not fitted to the asset, which may
// hold fewer than 900 frames.
inline SamplerSource sampleSamplerSource(std::shared_ptr<const AudioAsset> asset)
{
    return SamplerSource{.asset = std::move(asset),
                         .startFrame = 10,
                         .endFrame = 900,
                         .loopStart = 100,
                         .loopEnd = 800,
                         .loop = true,
                         .reverse = true,
                         .rootNote = 48,
                         .gain = 2.0f,
                         .pan = -0.5f,
                         .tune = 12.0f,
                         .attack = 0.2f,
                         .decay = 0.3f,
                         .sustain = 0.4f,
                         .release = 0.5f,
                         .chokeGroup = 2,
                         .output = "bus-out"};
}

inline SamplerPad samplePad(std::shared_ptr<const AudioAsset> asset)
{
    return SamplerPad{.note = 36, .name = "Kick", .source = sampleSamplerSource(std::move(asset)), .oneShot = true};
}

inline SamplerSettings sampleSampler(std::shared_ptr<const AudioAsset> asset)
{
    // The asset is copied into both calls. Moving it into the first would leave a null pointer for
    // the pad, because braced initialisers are evaluated from left to right.
    return SamplerSettings{.type = 1,
                           .source = sampleSamplerSource(asset),
                           .pads = {samplePad(asset)},
                           .mono = true,
                           .legato = true,
                           .portamento = 1.5f,
                           .voices = 8};
}

inline StepRow sampleStepRow()
{
    return StepRow{.name = "Snare", .muted = true, .soloed = true};
}

inline PadOutput samplePadOutput()
{
    return PadOutput{.padNote = 38, .trackId = "pad-track"};
}

// This anchor and sampleWarpMarker lie on one straight line from zero: frame 22050 at tick 480 and
// frame 44100 at tick 960. Changing one of them alone bends the mapping between them.
inline TempoAnchor sampleTempoAnchor()
{
    return TempoAnchor{.tick = 480, .frame = 22050};
}

inline WarpMarker sampleWarpMarker()
{
    return WarpMarker{.id = "warp-1", .sourceFrame = 44100, .tick = 960, .pinned = true};
}

// Each rendered field differs from its live counterpart, so a mix-up is visible: offset 96 against
// 48, length 1920 against 960, and one warp marker against two. The second rendered marker is an
// exact copy of the first and is there for the count.
inline TempoFollowState sampleTempoFollow(std::shared_ptr<const AudioAsset> original)
{
    return TempoFollowState{.asset = std::move(original),
                            .sourceStartFrame = 5,
                            .sourceFrameCount = 88200,
                            .sourceLengthTicks = 3840,
                            .offsetTicks = 96,
                            .lengthTicks = 1920,
                            .renderedOffsetTicks = 48,
                            .renderedLengthTicks = 960,
                            .renderedReversed = true,
                            .tempoAnchors = {sampleTempoAnchor()},
                            .warpMarkers = {sampleWarpMarker()},
                            .renderedWarpMarkers = {sampleWarpMarker(), sampleWarpMarker()},
                            .renderedContext = 99,
                            .warpDownbeat = 240};
}

// The state and its tempo-follow record receive the same asset pointer, so a test that compares
// pointers cannot tell which of the two fields a value came from. To tell them apart, replace one
// of them with a second asset.
inline AudioClipState sampleClipState(std::shared_ptr<const AudioAsset> asset)
{
    return AudioClipState{.id = "clip-s",
                          .name = "Before",
                          .groupId = "group-1",
                          .startTick = 960,
                          .sourceStartFrame = 3,
                          .frameCount = 500,
                          .gain = 0.5f,
                          .locked = true,
                          .muted = true,
                          .reversed = true,
                          .color = 0x112233,
                          .fadeIn = 0.1,
                          .fadeOut = 0.2,
                          .fadeInCurve = 1,
                          .fadeOutCurve = 2,
                          .asset = asset,
                          .tempoFollow = sampleTempoFollow(asset),
                          .absoluteStartSeconds = 1.25,
                          .timingLinkId = "link-1"};
}

inline ProcessingStep sampleProcessingStep(std::shared_ptr<const AudioAsset> asset)
{
    // The pointer is used once here and can be moved, unlike in sampleClipState, which needs it
    // twice.
    return ProcessingStep{.label = "Normalize", .states = {sampleClipState(std::move(asset))}};
}

// The values differ from those in sampleClipState, which sits in this clip's history: start tick
// 1920 against 960, 700 frames against 500, fade curves 3 and 1 against 1 and 2. A restore from
// history therefore changes something that can be checked. The two types also declare some shared
// fields in a different order, groupId for one, so an initialiser list can't be pasted from one to
// the other.
inline AudioClip sampleAudioClip(std::shared_ptr<const AudioAsset> asset)
{
    return AudioClip{.id = "clip-1",
                     .name = "Vocal",
                     .startTick = 1920,
                     .sourceStartFrame = 7,
                     .frameCount = 700,
                     .gain = 0.8f,
                     .locked = true,
                     .asset = asset,
                     .fadeIn = 0.05,
                     .fadeOut = 0.25,
                     .muted = true,
                     .reversed = true,
                     .color = 0xabcdef,
                     .fadeInCurve = 3,
                     .fadeOutCurve = 1,
                     .groupId = "group-2",
                     .processingHistory = {sampleProcessingStep(asset)},
                     .tailFrames = 64,
                     .tempoFollow = sampleTempoFollow(asset),
                     .absoluteStartSeconds = 2.5,
                     .timingLinkId = "link-2"};
}

inline MidiPattern samplePattern()
{
    return MidiPattern{.id = "pattern-1",
                       .name = "Bass line",
                       .lengthTicks = 7680,
                       .revision = 4,
                       .notes = {sampleNote()},
                       .controllers = {sampleController()},
                       .meters = {sampleMeterPoint()}};
}

// The patternId matches samplePattern, so the clip resolves inside sampleSong. Its 7680 ticks
// equal the pattern's length, but it starts 960 ticks in, so 960 + 7680 = 8640 lies past the
// pattern's end and the looping flag matters.
inline MidiClip sampleMidiClip()
{
    return MidiClip{.id = "clip-m",
                    .patternId = "pattern-1",
                    .startTick = 3840,
                    .lengthTicks = 7680,
                    .sourceOffsetTicks = 960,
                    .looping = true,
                    .transpose = -12,
                    .muted = true,
                    .locked = true,
                    .sourceTrackId = "track-0",
                    .sourceClipId = "clip-0",
                    .placementName = "Intro bass"};
}

// Disabled on purpose of the sample values: sampleRoutingNode, whose id is bus-1, carries this
// send to bus-1, so enabling it there would make the bus feed itself.
inline Send sampleSend()
{
    return Send{
        .id = "send-1", .targetId = "bus-1", .gain = 0.4f, .preFader = true, .enabled = false, .sidechain = true};
}

inline RoutingNode sampleRoutingNode()
{
    return RoutingNode{.id = "bus-1",
                       .name = "Drums",
                       .kind = 1,
                       .outputId = "bus-2",
                       .gain = 1.5f,
                       .pan = 0.25f,
                       .muted = true,
                       .effects = {samplePluginState()},
                       .sends = {sampleSend()},
                       .kitMix = true,
                       .kitMixSoloed = true};
}

inline AutomationPoint sampleAutomationPoint()
{
    return AutomationPoint{.tick = 960, .value = 0.75, .curve = 2, .id = "point-1"};
}

inline AutomationLane sampleAutomationLane()
{
    return AutomationLane{.id = "automation-1",
                          .targetId = "track-1",
                          .target = 3,
                          .parameterId = "cutoff",
                          .slotId = "slot-1",
                          .controllerNumber = 11,
                          .readMode = 1,
                          .points = {sampleAutomationPoint()},
                          .revision = 9};
}

// The ids tie in with other samples: track-1 is sampleTrack and automation-1 is
// sampleAutomationLane. The copy automation-2 appears both in the cloned list and in the
// automation link, so rename it in both places.
inline FrozenTrackPair sampleFrozenPair()
{
    return FrozenTrackPair{.id = "freeze-1",
                           .sourceTrackId = "track-1",
                           .audioTrackId = "track-2",
                           .sourceMuted = true,
                           .sourceLocked = true,
                           .sourceSoloed = true,
                           .clonedAutomation = {"automation-2"},
                           .frozenSendTargets = {FrozenSendTarget{
                               .ownerId = "track-3", .sendId = "send-3", .originalTargetId = "track-1"}},
                           .frozenSendLinks = {FrozenLink{.sourceId = "send-4", .copyId = "send-5"}},
                           .frozenAutomationLinks = {FrozenLink{.sourceId = "automation-1", .copyId = "automation-2"}},
                           .releaseTailFrames = 4410};
}

inline Track sampleTrack(std::shared_ptr<const AudioAsset> asset)
{
    // Pad note 38 ties three entries together: kitPadNote, the step row key and the note in
    // samplePadOutput. The asset goes to the clip and to the sampler, so it is copied both times.
    return Track{.id = "track-1",
                 .name = "Lead",
                 .role = 2,
                 .midiChannel = 3,
                 .program = 12,
                 .gain = 0.9f,
                 .pan = -0.25f,
                 .muted = true,
                 .soloed = true,
                 .locked = true,
                 .revision = 17,
                 .notes = {sampleNote()},
                 .controllers = {sampleController()},
                 .phrases = {samplePhrase()},
                 .instrument = samplePluginState(),
                 .effects = {samplePluginState()},
                 .kind = 1,
                 .audioClips = {sampleAudioClip(asset)},
                 .midiClips = {sampleMidiClip()},
                 .sampler = sampleSampler(asset),
                 .outputId = "bus-1",
                 .sends = {sampleSend()},
                 .sharedKitOwnerId = "track-9",
                 .kitPadNote = 38,
                 .sharedKit = true,
                 .kitSourceBackups = {sampleMidiClip()},
                 .padOutputTrack = true,
                 .padOutputs = {samplePadOutput()},
                 .color = 0x445566,
                 .stepRows = {{38, sampleStepRow()}}};
}

inline Song sampleSong(std::shared_ptr<const AudioAsset> asset)
{
    // The length fits the sections: 12 bars of 3840 ticks make 46080, which is where sampleSection
    // ends. The kit bus is keyed by track-9, the shared kit owner named in sampleTrack.
    return Song{.title = "Night drive",
                .engineVersion = "1.5.0",
                .settings = sampleSettings(),
                .sections = {sampleSection()},
                .tracks = {sampleTrack(asset)},
                .chords = {sampleChord()},
                .tempos = {sampleTempoPoint()},
                .tempoMode = 0,
                .meters = {sampleMeterPoint()},
                .explicitLengthTicks = 46080,
                .generationHistory = {sampleGenerationRecord()},
                .harmonyLocked = true,
                .markers = {sampleMarker()},
                .loopRange = sampleLoopRange(),
                .arrangementBars = 12,
                .patterns = {samplePattern()},
                .routingNodes = {sampleRoutingNode()},
                .automationLanes = {sampleAutomationLane()},
                .frozenTracks = {sampleFrozenPair()},
                .masterGain = 1.25f,
                .masterPan = 0.1f,
                .masterMuted = true,
                .masterEffects = {samplePluginState()},
                .masterRevision = 3,
                .engineMasterId = "master-1",
                .kitMixBuses = {{"track-9", "bus-kit"}}};
}

} // namespace velmora::tests
