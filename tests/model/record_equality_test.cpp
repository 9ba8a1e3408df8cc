// Equality of the song records: every field counts, floats compare as
// floating-point values, and shared audio compares by the asset rule.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "model/song.h"
#include "tests/model/record_samples.h"

namespace velmora {
namespace {

using tests::residentAsset;

// One row of a comparison table: a label that is printed when a check fails, and a function that
// edits a record in place. std::function lets a table mix the capture-free lambdas from CHANGE
// with hand-written ones that carry an asset pointer along.
template <class T>
struct FieldChange {
    // Not owned. The rows use string literals, which outlive the table; a pointer into a temporary
    // string would dangle by the time a failure prints it.
    const char* field;
    std::function<void(T&)> change;
};

// Every change of one field away from the sample makes the records unequal,
// in both directions; the unchanged copy stays equal.
template <class T>
void expectEveryFieldCounts(const T& sample, const std::vector<FieldChange<T>>& changes)
{
    // Plain copy construction, so a shared_ptr member points at the same asset in both records.
    // This baseline therefore covers equality with shared audio, not with two separately built
    // assets.
    const T copy = sample;
    // ASSERT rather than EXPECT: if the untouched copy already differs, the row checks below would
    // pass for the wrong reason, so the helper returns here. It returns only from this call; the
    // calling test goes on to its next record type.
    ASSERT_TRUE(copy == sample);
    for (const auto& c : changes) {
        // Each row starts from a fresh copy, so changes never pile up. That is why a table can
        // first reset an optional and in the next row write through it with an arrow.
        T changed = sample;
        // The new value has to differ from what the sample holds, or the row fails as equal. A row
        // that sets a flag to false thus needs a sample with true, and one that sets a string to
        // "" needs non-empty text. Changing a value in the samples can require a new value in
        // these tables.
        c.change(changed);
        // The record on the left supplies the operator's own side, so running both orders catches
        // a comparison that looks at a list, map or optional from one side only, such as walking
        // just the left one's items.
        EXPECT_FALSE(changed == sample) << c.field;
        EXPECT_FALSE(sample == changed) << c.field;
        // Checked separately because a hand-written operator!= could drift away from operator==.
        EXPECT_TRUE(changed != sample) << c.field;
    }
}

// Builds one FieldChange from a member path. The path is used twice: turned into text for the
// label and pasted after "r.", so nested paths such as tracks[0].name or ramp->endBpm work as well
// as plain names. The lambda captures nothing, so the value can't refer to a local variable; rows
// that need one are written by hand. The value also can't hold a bare comma, since the
// preprocessor would read it as a third argument. An index or arrow in the path needs a sample
// that has that element or optional.
#define CHANGE(field, value)                                                                                           \
    {                                                                                                                  \
#field, [](auto& r) { r.field = value; }                                                                       \
    }

// NaN is unequal to everything including itself, which is what tells a floating-point comparison
// apart from a comparison of bytes. This one is for double fields.
const auto nan = std::numeric_limits<double>::quiet_NaN();
// The same for float fields, so that no narrowing from double is involved.
const auto nanF = std::numeric_limits<float>::quiet_NaN();

// googletest builds a new fixture object for each test, so the two assets are created afresh and
// no test sees another's.
class RecordEquality : public ::testing::Test {
protected:
    // The asset that the samples are built with. It is held as pointer to const, so a row can swap
    // which asset a record points at but can't edit the audio itself through it.
    std::shared_ptr<const AudioAsset> asset = residentAsset("audio-1", {1, 2, 3, 4, 5, 6});
    // Same numbers as the first asset but another name and another object. Rows that swap it in
    // therefore show that equal audio data alone doesn't make two records equal.
    std::shared_ptr<const AudioAsset> other = residentAsset("audio-2", {1, 2, 3, 4, 5, 6});
};

// Covers the song's own fields and, for its lists, one field inside the first element. That single
// nested change shows that the comparison goes down into the elements; the remaining fields of
// those element types are covered by the tests further down. A field added to the song needs a row
// here.
TEST_F(RecordEquality, EverySongFieldCounts)
{
    // A local copy, because a lambda can't capture a fixture member by name without capturing
    // this. Capturing the local by value also gives each lambda its own share in the asset.
    auto o = other;
    // Values sit close to the sample where that matters: the title ends in a space, so trimmed
    // text would not do, and a row such as loopRange set to nullopt tells a present optional from
    // an absent one. The kitMixBuses rows cover two kinds of difference, an entry and the size.
    // The default Track appended in "tracks size" leaves the existing tracks alone, so only the
    // length differs. The last row changes nothing but an asset pointer two lists deep.
    expectEveryFieldCounts<Song>(tests::sampleSong(asset),
                                 {
                                     CHANGE(title, "Night drive "),
                                     CHANGE(engineVersion, "1.4.0"),
                                     CHANGE(settings.seed, 8),
                                     CHANGE(sections[0].name, "Verse"),
                                     CHANGE(tracks[0].name, "Bass"),
                                     CHANGE(chords[0].symbol, "F"),
                                     CHANGE(tempos[0].bpm, 98.25),
                                     CHANGE(tempoMode, 1),
                                     CHANGE(meters[0].numerator, 5),
                                     CHANGE(explicitLengthTicks, 46081),
                                     CHANGE(generationHistory[0].summary, ""),
                                     CHANGE(harmonyLocked, false),
                                     CHANGE(markers[0].tick, 15361),
                                     CHANGE(loopRange, std::nullopt),
                                     CHANGE(arrangementBars, 13),
                                     CHANGE(patterns[0].revision, 5),
                                     CHANGE(routingNodes[0].kitMix, false),
                                     CHANGE(automationLanes[0].revision, 10),
                                     CHANGE(frozenTracks[0].releaseTailFrames, 0),
                                     CHANGE(masterGain, 1.0f),
                                     CHANGE(masterPan, 0.0f),
                                     CHANGE(masterMuted, false),
                                     CHANGE(masterEffects[0].bypassed, false),
                                     CHANGE(masterRevision, 4),
                                     CHANGE(engineMasterId, ""),
                                     CHANGE(kitMixBuses["track-9"], "bus-other"),
                                     {"kitMixBuses size", [](Song& s) { s.kitMixBuses.clear(); }},
                                     {"tracks size", [](Song& s) { s.tracks.push_back(Track{}); }},
                                     {"track clip asset", [o](Song& s) { s.tracks[0].audioClips[0].asset = o; }},
                                 });
}

// Takes the song's smaller value records one at a time, each with its own sample. None of them
// holds audio, so no asset is needed here.
TEST_F(RecordEquality, EverySettingsAndArrangementFieldCounts)
{
    // The float rows use the same literal type as the fields, so a difference comes from the value
    // and not from rounding a double down to float.
    expectEveryFieldCounts<SongSettings>(tests::sampleSettings(),
                                         {
                                             CHANGE(seed, 8),
                                             CHANGE(baseTempo, 96.5),
                                             CHANGE(keyPitchClass, 3),
                                             CHANGE(minor, true),
                                             CHANGE(modeFlag, false),
                                             CHANGE(energy, 0.15f),
                                             CHANGE(density, 0.25f),
                                             CHANGE(variation, 0.35f),
                                             CHANGE(swing, 0.45f),
                                             CHANGE(tightness, 0.65f),
                                             CHANGE(melodicComplexity, 0.75f),
                                             CHANGE(harmonicComplexity, 0.85f),
                                             CHANGE(repetition, 0.95f),
                                             CHANGE(style, "ambient"),
                                             CHANGE(prompt, "Slow and wide."),
                                             CHANGE(scale, -1),
                                         });
    // The anchor fields are changed one by one, to -1 for the start and to 15361 for the length,
    // so neither can stand in for the other in the comparison.
    expectEveryFieldCounts<Section>(tests::sampleSection(),
                                    {
                                        CHANGE(id, "section-2"),
                                        CHANGE(name, "chorus"),
                                        CHANGE(kind, 4),
                                        CHANGE(startBar, 9),
                                        CHANGE(barCount, 5),
                                        CHANGE(energy, 0.8f),
                                        CHANGE(locked, false),
                                        CHANGE(anchorStartTick, -1),
                                        CHANGE(anchorLengthTicks, 15361),
                                    });
    // Writes the fourth pitch, so the sample chord has to keep at least four. Changing a late
    // entry shows that the pitches are compared past the first one.
    expectEveryFieldCounts<Chord>(tests::sampleChord(),
                                  {
                                      CHANGE(bar, 3),
                                      CHANGE(rootPitchClass, 6),
                                      CHANGE(symbol, "Fmaj9"),
                                      CHANGE(pitches[3], 65),
                                      CHANGE(anchorTick, -1),
                                  });
    // The ramp is an optional: one row removes it, and the next four change one of its values
    // each. Those four write through the arrow, which is only defined while the optional holds a
    // value, so the sample point must come with a ramp.
    expectEveryFieldCounts<TempoPoint>(tests::sampleTempoPoint(),
                                       {
                                           CHANGE(tick, 961),
                                           CHANGE(bpm, 98.0),
                                           CHANGE(curve, 1),
                                           CHANGE(ramp, std::nullopt),
                                           CHANGE(ramp->startTick, 0),
                                           CHANGE(ramp->endTick, 0),
                                           CHANGE(ramp->startBpm, 101.0),
                                           CHANGE(ramp->endBpm, 141.0),
                                       });
    // beatGroups gets two rows because a list can differ in two ways: in an element, here the
    // third, and in its length. A comparison that stopped at the shorter list would pass the first
    // and fail the second. The sample needs at least three groups.
    expectEveryFieldCounts<MeterPoint>(tests::sampleMeterPoint(),
                                       {
                                           CHANGE(tick, 0),
                                           CHANGE(numerator, 6),
                                           CHANGE(denominator, 16),
                                           CHANGE(beatGroups[2], 2),
                                           {"beatGroups size", [](MeterPoint& m) { m.beatGroups.pop_back(); }},
                                       });
    // Emptying a string counts as a change only because the sample fills all three of these texts.
    expectEveryFieldCounts<GenerationRecord>(tests::sampleGenerationRecord(),
                                             {
                                                 CHANGE(model, ""),
                                                 CHANGE(prompt, ""),
                                                 CHANGE(summary, ""),
                                             });
    // The color is an unsigned number compared exactly: a difference in the lowest byte alone is
    // already enough to make two markers unequal.
    expectEveryFieldCounts<Marker>(tests::sampleMarker(),
                                   {
                                       CHANGE(id, ""),
                                       CHANGE(name, "drop"),
                                       CHANGE(tick, 0),
                                       CHANGE(color, 0x336698u),
                                   });
    // The start moves to 0 and the end to 7681, each in its own row, so a range with the same
    // start but another end is unequal, and the other way round.
    expectEveryFieldCounts<TimelineLoopRange>(tests::sampleLoopRange(), {CHANGE(start, 0), CHANGE(end, 7681)});
}

// The track is the record with the most nesting: clips, effects, sends, step rows and a sampler
// with pads. As with the song, one nested change for each list shows that the comparison reaches
// the elements.
TEST_F(RecordEquality, EveryTrackFieldCounts)
{
    auto o = other;
    // The sample track needs its optionals filled, an instrument and a sampler with at least one
    // pad, and needs at least one element in each list that is indexed with 0. The two asset rows
    // at the end look at different places: the sampler's own source and the source of its first
    // pad.
    expectEveryFieldCounts<Track>(tests::sampleTrack(asset),
                                  {
                                      CHANGE(id, "track-2"),
                                      CHANGE(name, "lead"),
                                      CHANGE(role, 3),
                                      CHANGE(midiChannel, 4),
                                      CHANGE(program, 13),
                                      CHANGE(gain, 0.91f),
                                      CHANGE(pan, 0.25f),
                                      CHANGE(muted, false),
                                      CHANGE(soloed, false),
                                      CHANGE(locked, false),
                                      CHANGE(revision, 18),
                                      CHANGE(notes[0].pitch, 65),
                                      CHANGE(controllers[0].value, 34),
                                      CHANGE(phrases[0].name, "verse"),
                                      CHANGE(instrument, std::nullopt),
                                      CHANGE(effects[0].state, "AAAB"),
                                      CHANGE(kind, 0),
                                      CHANGE(audioClips[0].tailFrames, 0),
                                      CHANGE(midiClips[0].transpose, 0),
                                      CHANGE(sampler, std::nullopt),
                                      CHANGE(outputId, ""),
                                      CHANGE(sends[0].enabled, true),
                                      CHANGE(sharedKitOwnerId, ""),
                                      CHANGE(kitPadNote, -1),
                                      CHANGE(sharedKit, false),
                                      CHANGE(kitSourceBackups[0].placementName, ""),
                                      CHANGE(padOutputTrack, false),
                                      CHANGE(padOutputs[0].padNote, 36),
                                      CHANGE(color, 0u),
                                      CHANGE(stepRows[38].muted, false),
                                      {"stepRows key",
                                       [](Track& t) {
                                           // Copies the row to key 39 before key 38 goes. In the
                                           // other order, reading key 38 through the brackets
                                           // would create an empty default row instead of the one
                                           // to be moved.
                                           t.stepRows[39] = t.stepRows[38];
                                           // The map now has the same row content under another
                                           // key. With 39 unused in the sample the number of rows
                                           // is unchanged too, so only a comparison that includes
                                           // the keys notices the difference.
                                           t.stepRows.erase(38);
                                       }},
                                      {"sampler asset", [o](Track& t) { t.sampler->source.asset = o; }},
                                      {"pad asset", [o](Track& t) { t.sampler->pads[0].source.asset = o; }},
                                  });
}

// Covers the small records that sit in a track's lists and slots. They hold no audio, so their
// samples are built without an asset.
TEST_F(RecordEquality, EveryNoteAndSlotFieldCounts)
{
    // The id and regionId rows matter as much as the musical ones: two notes that sound alike but
    // carry different ids are unequal. The same goes for chanceSeed, even when the probability is
    // untouched.
    expectEveryFieldCounts<Note>(tests::sampleNote(),
                                 {
                                     CHANGE(startTick, 481),
                                     CHANGE(lengthTicks, 241),
                                     CHANGE(pitch, 65),
                                     CHANGE(velocity, 101),
                                     CHANGE(locked, false),
                                     CHANGE(regionId, ""),
                                     CHANGE(id, "note-2"),
                                     CHANGE(probability, 0.25f),
                                     CHANGE(ratchets, 1),
                                     CHANGE(swingDelayTicks, 20),
                                     CHANGE(chanceSeed, 0),
                                 });
    // Tick, controller number and value are changed separately, so two events at the same place
    // with the same value still differ by controller.
    expectEveryFieldCounts<ControllerEvent>(tests::sampleController(),
                                            {
                                                CHANGE(tick, 121),
                                                CHANGE(controller, 1),
                                                CHANGE(value, 0),
                                                CHANGE(regionId, ""),
                                                CHANGE(id, ""),
                                            });
    // Moves the start and the length to 1 in separate rows, then empties the two texts.
    expectEveryFieldCounts<Phrase>(tests::samplePhrase(),
                                   {
                                       CHANGE(startTick, 1),
                                       CHANGE(lengthTicks, 1),
                                       CHANGE(name, ""),
                                       CHANGE(id, ""),
                                   });
    // The state text is part of equality, so two slots with the same plugin identifier but another
    // saved state are different records.
    expectEveryFieldCounts<PluginState>(tests::samplePluginState(),
                                        {
                                            CHANGE(id, ""),
                                            CHANGE(name, ""),
                                            CHANGE(format, "VST3"),
                                            CHANGE(identifier, ""),
                                            CHANGE(descriptionXml, ""),
                                            CHANGE(state, ""),
                                            CHANGE(bypassed, false),
                                            CHANGE(instrument, false),
                                        });
    // Here the row's content is tested alone; the key it is stored under belongs to the track's
    // map and is tested with the track.
    expectEveryFieldCounts<StepRow>(tests::sampleStepRow(),
                                    {
                                        CHANGE(name, ""),
                                        CHANGE(muted, false),
                                        CHANGE(soloed, false),
                                    });
    // Two fields, one row each: the pad note to 0 and the track id to empty.
    expectEveryFieldCounts<PadOutput>(tests::samplePadOutput(), {CHANGE(padNote, 0), CHANGE(trackId, "")});
}

// Works from the inside out: the source, then a pad that contains a source, then the settings that
// contain both. The outer tables need only one nested source change each, since the source's own
// fields are covered first.
TEST_F(RecordEquality, EverySamplerFieldCounts)
{
    auto o = other;
    // The asset is tested in two ways: swapped for another one with equal data, and set to null.
    // The helper compares in both orders, so operator== meets the null once on its left and once
    // on its right, and has to answer unequal without reading through it. The other rows need a
    // sample whose values are away from the ones written here, for example a gain other than 1 and
    // a pan other than 0.
    expectEveryFieldCounts<SamplerSource>(tests::sampleSamplerSource(asset),
                                          {
                                              {"asset", [o](SamplerSource& s) { s.asset = o; }},
                                              CHANGE(asset, nullptr),
                                              CHANGE(startFrame, 0),
                                              CHANGE(endFrame, 0),
                                              CHANGE(loopStart, 0),
                                              CHANGE(loopEnd, 0),
                                              CHANGE(loop, false),
                                              CHANGE(reverse, false),
                                              CHANGE(rootNote, 60),
                                              CHANGE(gain, 1.0f),
                                              CHANGE(pan, 0.0f),
                                              CHANGE(tune, 0.0f),
                                              CHANGE(attack, 0.001f),
                                              CHANGE(decay, 0.05f),
                                              CHANGE(sustain, 1.0f),
                                              CHANGE(release, 0.08f),
                                              CHANGE(chokeGroup, 0),
                                              CHANGE(output, ""),
                                          });
    // source.rootNote stands in for the whole nested source; it shows that a pad compares its
    // source and not just its own note, name and oneShot.
    expectEveryFieldCounts<SamplerPad>(tests::samplePad(asset),
                                       {
                                           CHANGE(note, 37),
                                           CHANGE(name, "kick"),
                                           CHANGE(source.rootNote, 61),
                                           CHANGE(oneShot, false),
                                       });
    // source.loop and pads[0].note show that both the settings' own source and the pad list take
    // part.
    expectEveryFieldCounts<SamplerSettings>(tests::sampleSampler(asset),
                                            {
                                                CHANGE(type, 0),
                                                CHANGE(source.loop, false),
                                                CHANGE(pads[0].note, 35),
                                                CHANGE(mono, false),
                                                CHANGE(legato, false),
                                                CHANGE(portamento, 0.08f),
                                                CHANGE(voices, 64),
                                            });
}

// Covers the clip and the records it carries: the processing history, the saved clip states inside
// it and the tempo follow state. Each of the last three can reach an asset pointer of its own.
TEST_F(RecordEquality, EveryAudioClipFieldCounts)
{
    auto o = other;
    // The two optionals are tested both as missing and as holding another value: tempoFollow by
    // nullopt and by its offset, absoluteStartSeconds by nullopt and by 2.75. Comparing only
    // whether a value is present would pass the first kind and fail the second.
    expectEveryFieldCounts<AudioClip>(tests::sampleAudioClip(asset),
                                      {
                                          CHANGE(id, "clip-2"),
                                          CHANGE(name, "vocal"),
                                          CHANGE(startTick, 1921),
                                          CHANGE(sourceStartFrame, 8),
                                          CHANGE(frameCount, 701),
                                          CHANGE(gain, 0.81f),
                                          CHANGE(locked, false),
                                          {"asset", [o](AudioClip& c) { c.asset = o; }},
                                          CHANGE(asset, nullptr),
                                          CHANGE(fadeIn, 0.06),
                                          CHANGE(fadeOut, 0.26),
                                          CHANGE(muted, false),
                                          CHANGE(reversed, false),
                                          CHANGE(color, 0xabcdeeu),
                                          CHANGE(fadeInCurve, 0),
                                          CHANGE(fadeOutCurve, 0),
                                          CHANGE(groupId, ""),
                                          CHANGE(processingHistory[0].label, "normalize"),
                                          CHANGE(tailFrames, 0),
                                          CHANGE(tempoFollow, std::nullopt),
                                          CHANGE(tempoFollow->offsetTicks, 0),
                                          CHANGE(absoluteStartSeconds, std::nullopt),
                                          CHANGE(absoluteStartSeconds, 2.75),
                                          CHANGE(timingLinkId, ""),
                                      });
    // The appended state is a copy of the first one, so the items that were there before still
    // match one by one and the length is the only difference.
    expectEveryFieldCounts<ProcessingStep>(
        tests::sampleProcessingStep(asset),
        {
            CHANGE(label, ""),
            CHANGE(states[0].gain, 0.75f),
            {"states size", [](ProcessingStep& p) { p.states.push_back(p.states[0]); }},
        });
    // Besides the state's own asset, one row swaps the asset inside its tempoFollow. The two
    // pointers are separate, so matching one of them says nothing about the other.
    expectEveryFieldCounts<AudioClipState>(
        tests::sampleClipState(asset),
        {
            CHANGE(id, ""),
            CHANGE(name, ""),
            CHANGE(groupId, ""),
            CHANGE(startTick, 0),
            CHANGE(sourceStartFrame, 0),
            CHANGE(frameCount, 0),
            CHANGE(gain, 1.0f),
            CHANGE(locked, false),
            CHANGE(muted, false),
            CHANGE(reversed, false),
            CHANGE(color, 0u),
            CHANGE(fadeIn, 0.0),
            CHANGE(fadeOut, 0.0),
            CHANGE(fadeInCurve, 0),
            CHANGE(fadeOutCurve, 0),
            {"asset", [o](AudioClipState& c) { c.asset = o; }},
            CHANGE(asset, nullptr),
            CHANGE(tempoFollow, std::nullopt),
            {"tempoFollow asset", [o](AudioClipState& c) { c.tempoFollow->asset = o; }},
            CHANGE(absoluteStartSeconds, std::nullopt),
            CHANGE(timingLinkId, ""),
        });
    // Warp markers are held in two lists, the current and the rendered one, and both take part in
    // equality. The rendered row writes the second marker, so the sample needs at least two there.
    // In the current list each field of the first marker gets its own row, its pinned flag
    // included.
    expectEveryFieldCounts<TempoFollowState>(tests::sampleTempoFollow(asset),
                                             {
                                                 {"asset", [o](TempoFollowState& t) { t.asset = o; }},
                                                 CHANGE(asset, nullptr),
                                                 CHANGE(sourceStartFrame, 0),
                                                 CHANGE(sourceFrameCount, 0),
                                                 CHANGE(sourceLengthTicks, 0),
                                                 CHANGE(offsetTicks, 0),
                                                 CHANGE(lengthTicks, 0),
                                                 CHANGE(renderedOffsetTicks, 0),
                                                 CHANGE(renderedLengthTicks, 0),
                                                 CHANGE(renderedReversed, false),
                                                 CHANGE(tempoAnchors[0].tick, 0),
                                                 CHANGE(tempoAnchors[0].frame, 0u),
                                                 CHANGE(warpMarkers[0].id, "beat-1"),
                                                 CHANGE(warpMarkers[0].sourceFrame, 0u),
                                                 CHANGE(warpMarkers[0].tick, 0),
                                                 CHANGE(warpMarkers[0].pinned, false),
                                                 CHANGE(renderedWarpMarkers[1].pinned, false),
                                                 CHANGE(renderedContext, 0u),
                                                 CHANGE(warpDownbeat, 0),
                                             });
}

// Covers patterns and their placements, sends and routing nodes, automation lanes and the freeze
// records. None of these samples takes an asset.
TEST_F(RecordEquality, EveryPatternRoutingAutomationAndFreezeFieldCounts)
{
    // A pattern's revision counts like its content: two patterns with the same notes but different
    // revisions are unequal.
    expectEveryFieldCounts<MidiPattern>(tests::samplePattern(),
                                        {
                                            CHANGE(id, ""),
                                            CHANGE(name, ""),
                                            CHANGE(lengthTicks, 15360),
                                            CHANGE(revision, 0),
                                            CHANGE(notes[0].velocity, 1),
                                            CHANGE(controllers[0].tick, 0),
                                            CHANGE(meters[0].denominator, 4),
                                        });
    // patternId, sourceTrackId and sourceClipId are compared as plain text. The clip alone is
    // enough to decide equality; no pattern or track is passed in to look them up.
    expectEveryFieldCounts<MidiClip>(tests::sampleMidiClip(),
                                     {
                                         CHANGE(id, ""),
                                         CHANGE(patternId, ""),
                                         CHANGE(startTick, 0),
                                         CHANGE(lengthTicks, 0),
                                         CHANGE(sourceOffsetTicks, 0),
                                         CHANGE(looping, false),
                                         CHANGE(transpose, 0),
                                         CHANGE(muted, false),
                                         CHANGE(locked, false),
                                         CHANGE(sourceTrackId, ""),
                                         CHANGE(sourceClipId, ""),
                                         CHANGE(placementName, ""),
                                     });
    // enabled is the one flag changed to true here, so the sample send has to be a disabled one,
    // while preFader and sidechain start as true.
    expectEveryFieldCounts<Send>(tests::sampleSend(),
                                 {
                                     CHANGE(id, ""),
                                     CHANGE(targetId, ""),
                                     CHANGE(gain, 1.0f),
                                     CHANGE(preFader, false),
                                     CHANGE(enabled, true),
                                     CHANGE(sidechain, false),
                                 });
    // One nested change each for effects and sends shows that both lists are compared by element.
    // kitMix and kitMixSoloed are independent flags with a row each.
    expectEveryFieldCounts<RoutingNode>(tests::sampleRoutingNode(),
                                        {
                                            CHANGE(id, ""),
                                            CHANGE(name, ""),
                                            CHANGE(kind, 0),
                                            CHANGE(outputId, ""),
                                            CHANGE(gain, 1.0f),
                                            CHANGE(pan, 0.0f),
                                            CHANGE(muted, false),
                                            CHANGE(effects[0].name, ""),
                                            CHANGE(sends[0].gain, 0.5f),
                                            CHANGE(kitMix, false),
                                            CHANGE(kitMixSoloed, false),
                                        });
    // The first point is changed field by field, its id included, so points at the same tick with
    // the same value and curve still differ when their ids do.
    expectEveryFieldCounts<AutomationLane>(tests::sampleAutomationLane(),
                                           {
                                               CHANGE(id, ""),
                                               CHANGE(targetId, ""),
                                               CHANGE(target, 0),
                                               CHANGE(parameterId, ""),
                                               CHANGE(slotId, ""),
                                               CHANGE(controllerNumber, 0),
                                               CHANGE(readMode, 0),
                                               CHANGE(points[0].tick, 0),
                                               CHANGE(points[0].value, 0.5),
                                               CHANGE(points[0].curve, 0),
                                               CHANGE(points[0].id, ""),
                                               CHANGE(revision, 0),
                                           });
    // frozenSendLinks and frozenAutomationLinks both have a copyId, and each list has its own row,
    // so a comparison that looked at one list twice would fail.
    expectEveryFieldCounts<FrozenTrackPair>(tests::sampleFrozenPair(),
                                            {
                                                CHANGE(id, ""),
                                                CHANGE(sourceTrackId, ""),
                                                CHANGE(audioTrackId, ""),
                                                CHANGE(sourceMuted, false),
                                                CHANGE(sourceLocked, false),
                                                CHANGE(sourceSoloed, false),
                                                CHANGE(clonedAutomation[0], ""),
                                                CHANGE(frozenSendTargets[0].ownerId, ""),
                                                CHANGE(frozenSendTargets[0].sendId, ""),
                                                CHANGE(frozenSendTargets[0].originalTargetId, ""),
                                                CHANGE(frozenSendLinks[0].sourceId, ""),
                                                CHANGE(frozenSendLinks[0].copyId, ""),
                                                CHANGE(frozenAutomationLinks[0].copyId, ""),
                                                CHANGE(releaseTailFrames, 0u),
                                            });
}

// Pins down the comparison at the values where floating-point equality and equality of bytes
// disagree: NaN and signed zero. It also checks that shared note lists and repeated comparisons
// give the same answers as a plain walk over the items.
TEST_F(RecordEquality, FloatsCompareAsFloatingPointValues)
{
    // equalToItself is the result expected both for the song against itself and for the song
    // against its copy.
    struct Case {
        const char* what;
        std::function<void(Song&)> set;
        bool equalToItself;
    };
    // The NaN rows are spread over different depths, from a master field to an optional ramp
    // inside a tempo point, and use nanF or nan to match the field type. The two negative zero
    // rows compare -0 with -0, which any method calls equal; -0 against +0 is tested at the end.
    const std::vector<Case> cases = {
        {"negative zero master pan", [](Song& s) { s.masterPan = -0.0f; }, true},
        {"negative zero track gain", [](Song& s) { s.tracks[0].gain = -0.0f; }, true},
        {"NaN master gain", [](Song& s) { s.masterGain = nanF; }, false},
        {"NaN base tempo", [](Song& s) { s.settings.baseTempo = nan; }, false},
        {"NaN automation value", [](Song& s) { s.automationLanes[0].points[0].value = nan; }, false},
        {"NaN clip fade", [](Song& s) { s.tracks[0].audioClips[0].fadeIn = nan; }, false},
        {"NaN absolute start", [](Song& s) { s.tracks[0].audioClips[0].absoluteStartSeconds = nan; }, false},
        {"NaN sampler tune", [](Song& s) { s.tracks[0].sampler->source.tune = nanF; }, false},
        {"NaN tempo ramp", [](Song& s) { s.tempos[0].ramp->endBpm = nan; }, false},
    };
    // A new song for each case keeps a NaN from one case out of the next, where it would turn an
    // expected true into false.
    for (const auto& c : cases) {
        Song song = tests::sampleSong(asset);
        c.set(song);
        // Copied after the change, so both songs hold the same special value.
        const Song copy = song;
        // Both sides are the same object. For the NaN cases the answer must be false, so
        // operator== can't return true early just because the addresses match.
        EXPECT_EQ(song == song, c.equalToItself) << c.what;
        // The same expectation for two objects, which an address check would not affect.
        EXPECT_EQ(copy == song, c.equalToItself) << c.what;
    }

    // A note list holds floats too: a NaN in it makes the song unequal to itself,
    // whether its copy has items of its own or shares them, and however often the
    // shared items are compared.
    {
        Song song = tests::sampleSong(asset);
        // Probability is a float inside the note list, the kind of list that can share its items
        // between copies.
        song.tracks[0].notes[0].probability = nanF;
        const Song copy = song; // the list was just changed, so the copy has its own items
        EXPECT_FALSE(copy == song);
        // Asks the list's own operator== as well, so a failure shows whether the wrong answer
        // comes from the list or from the song around it.
        EXPECT_FALSE(copy.tracks[0].notes == song.tracks[0].notes);
        // Has to come before the next copy: once settled, the list lets a copy use the same items
        // instead of making its own.
        settleSharedLists(song);
        const Song sharing = song;
        // Confirms the setup. If the two lists didn't share their items, the checks below would
        // test separate copies again and say nothing about sharing.
        EXPECT_TRUE(sharing.tracks[0].notes.sharesWith(song.tracks[0].notes));
        // Pointing at the same items is not enough for equality, as one of them holds a NaN.
        EXPECT_FALSE(sharing == song);
        // Repeated on purpose: the first call may leave a remembered result behind, and the second
        // must still answer false.
        EXPECT_FALSE(sharing == song);
        // Covers the last combination, the same song object with settled lists.
        EXPECT_FALSE(song == song);
    }
    // Shared items without a NaN stay equal, also when the comparison is remembered.
    {
        Song song = tests::sampleSong(asset);
        settleSharedLists(song);
        const Song sharing = song;
        // The first comparison of shared items, with nothing remembered from earlier calls on this
        // new song.
        EXPECT_TRUE(sharing == song);
        // The second call may use the remembered result and has to agree with the first.
        EXPECT_TRUE(sharing == song);
    }

    // +0 and -0 are one value wherever they sit.
    Song positive = tests::sampleSong(asset);
    // Copied before either song is edited, so the two differ only in the signs of the zeros set
    // below.
    Song negative = positive;
    // One float and one double field are set on both songs explicitly, so the test doesn't depend
    // on what the sample holds there.
    positive.masterPan = 0.0f;
    negative.masterPan = -0.0f;
    positive.tracks[0].audioClips[0].fadeOut = 0.0;
    negative.tracks[0].audioClips[0].fadeOut = -0.0;
    // Under floating-point rules 0.0 == -0.0 is true, though the sign bit differs, so a comparison
    // of raw bytes would fail here. EXPECT_EQ uses operator== and so tests the same operator as
    // the checks above.
    EXPECT_EQ(positive, negative);
}

// Checks the kit mix map and the master id with small edits of their own, apart from the big song
// table.
TEST_F(RecordEquality, EngineOnlyFieldsCount)
{
    const Song plain = tests::sampleSong(asset);
    Song withKitMix = plain;
    // Cleared before the next copy is taken, so both songs start with an empty map whatever the
    // sample had in it.
    withKitMix.kitMixBuses.clear();
    Song emptied = withKitMix;
    // Added only after the copy: one song now has a single entry and the other none, and nothing
    // else differs.
    withKitMix.kitMixBuses["track-1"] = "bus-kit";
    EXPECT_NE(withKitMix, emptied);

    Song noMaster = plain;
    // Counts as a change because the sample song has a master id that is not empty.
    noMaster.engineMasterId.clear();
    EXPECT_NE(noMaster, plain);
}

// Tempo points belong to the record even when tempoMode is 0. Leaving them out of equality in that
// mode would make a song with stored points look the same as one without.
TEST_F(RecordEquality, TempoPointsCountInFixedTempoMode)
{
    // Starts from a default song rather than the sample, so the one tempo point set below is what
    // the last check turns on.
    Song fixed;
    fixed.tempoMode = 0;
    fixed.tempos = {tests::sampleTempoPoint()};
    const Song copy = fixed;
    EXPECT_EQ(copy, fixed);
    Song withoutPoints = fixed;
    // The mode stays 0 in both songs; only the number of points differs, none against one.
    withoutPoints.tempos.clear();
    EXPECT_NE(withoutPoints, fixed);
}

} // namespace
} // namespace velmora
