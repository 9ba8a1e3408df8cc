// Texts of older versions, written by hand as those versions stored them: every
// field a version lacks keeps the default of a new song.

#include "project_format/project_text.h"

#include "model/song.h"
#include "storage/media/audio_asset.h"
#include "tests/project_format/project_text_fixtures.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {
using tests::failureOf;

// Records come in a fixed order and each list is preceded by its count, so a line added here must
// also raise the count above it. The neighbouring settings 0.5, 0.25 and 0.75 differ, so a reader
// that is off by one field fails the density check. The version 2 text is made from this one by
// replacing its first line, "harmonyLocked 1" and "chords 1", so those must keep their wording.
const char* const versionOne = R"(VELMORA_PROJECT 1
title "Old song"
engine "0.1"
settings 7 100 2 0 1 0.5 0.25 0.75 0 1 "Style" "Prompt"
harmonyLocked 1
sections 1
section "s1" "Intro" 1 0 8 0.5 0
tracks 1
track "t1" "Lead" 3 2 81 0.5 -0.5 0 1 0 4
notes 1
note 0 960 60 100 1
controllers 1
controller 480 7 100
phrases 1
phrase 0 3840 "Phrase"
chords 1
chord 0 9 "Am" 3 57 60 64
tempos 1
tempo 0 100
END
)";

TEST(ProjectTextVersions, VersionOneKeepsEveryLaterFieldAtItsDefault)
{
    const Song song = readProjectText(versionOne, {});
    // A default-constructed song is the reference for tempoMode at the end of the test: the
    // literal 1 and this object must agree, so a changed default shows up there.
    const Song fresh;
    EXPECT_EQ(song.title, "Old song");
    EXPECT_EQ(song.engineVersion, "0.1");
    EXPECT_EQ(song.settings.seed, 7u);
    EXPECT_EQ(song.settings.baseTempo, 100.0);
    EXPECT_EQ(song.settings.keyPitchClass, 2);
    EXPECT_FALSE(song.settings.minor);
    EXPECT_TRUE(song.settings.modeFlag);
    EXPECT_EQ(song.settings.density, 0.25f);
    EXPECT_EQ(song.settings.style, "Style");
    EXPECT_EQ(song.settings.prompt, "Prompt");
    EXPECT_TRUE(song.harmonyLocked);
    // Composition controls (from 2), scale (from 9).
    EXPECT_EQ(song.settings.melodicComplexity, 0.5f);
    EXPECT_EQ(song.settings.harmonicComplexity, 0.5f);
    EXPECT_EQ(song.settings.repetition, 0.5f);
    // -1 marks a scale that the text did not store, because 0 and 1 are both in use as scales, for
    // instance by the lo-fi and house templates.
    EXPECT_EQ(song.settings.scale, -1);
    EXPECT_TRUE(song.generationHistory.empty());

    // Fatal on a wrong count, since tracks[0] below would otherwise read past the end of an empty
    // vector.
    ASSERT_EQ(song.tracks.size(), 1u);
    const Track& track = song.tracks[0];
    EXPECT_EQ(track.role, 3);
    EXPECT_EQ(track.midiChannel, 2);
    EXPECT_EQ(track.program, 81);
    EXPECT_EQ(track.pan, -0.5f);
    EXPECT_TRUE(track.soloed);
    EXPECT_EQ(track.revision, 4u);
    // Without a trackKind record the kind is 0, the value later texts store for the track that
    // holds notes; 1 belongs to the track with audio clips.
    EXPECT_EQ(track.kind, 0);
    EXPECT_FALSE(track.instrument.has_value());
    EXPECT_TRUE(track.effects.empty());
    EXPECT_TRUE(track.audioClips.empty());
    ASSERT_EQ(track.notes.size(), 1u);
    const Note& note = track.notes[0];
    EXPECT_TRUE(note.locked);
    EXPECT_EQ(note.regionId, "");
    EXPECT_EQ(note.id, "");
    // The defaults of a note are not all zero: probability and ratchets both start at 1, so a
    // reader that zero-fills the missing fields fails here.
    EXPECT_EQ(note.probability, 1.0f);
    EXPECT_EQ(note.ratchets, 1);
    EXPECT_EQ(note.swingDelayTicks, 0);
    EXPECT_EQ(note.chanceSeed, 0);
    ASSERT_EQ(track.controllers.size(), 1u);
    EXPECT_EQ(track.controllers[0].regionId, "");
    EXPECT_EQ(track.controllers[0].id, "");
    ASSERT_EQ(track.phrases.size(), 1u);
    EXPECT_EQ(track.phrases[0].name, "Phrase");
    EXPECT_EQ(track.phrases[0].id, "");
    EXPECT_EQ(track.color, 0u);
    EXPECT_TRUE(track.midiClips.empty());
    EXPECT_FALSE(track.sampler.has_value());
    EXPECT_FALSE(track.sharedKit);
    EXPECT_EQ(track.sharedKitOwnerId, "");
    // Pad notes are MIDI pitches, where 0 is valid, so -1 stands for no pad.
    EXPECT_EQ(track.kitPadNote, -1);
    EXPECT_TRUE(track.kitSourceBackups.empty());
    EXPECT_TRUE(track.stepRows.empty());

    EXPECT_TRUE(song.markers.empty());
    EXPECT_FALSE(song.loopRange.has_value());
    EXPECT_EQ(song.arrangementBars, 0);
    EXPECT_TRUE(song.patterns.empty());
    EXPECT_TRUE(song.routingNodes.empty());
    EXPECT_TRUE(song.frozenTracks.empty());
    EXPECT_EQ(song.masterGain, 1.0f);
    EXPECT_EQ(song.masterPan, 0.0f);
    EXPECT_FALSE(song.masterMuted);
    EXPECT_EQ(song.masterRevision, 0u);
    EXPECT_TRUE(song.masterEffects.empty());
    EXPECT_EQ(song.tempoMode, 1u);
    EXPECT_EQ(song.explicitLengthTicks, 0);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].curve, 0);
    EXPECT_FALSE(song.tempos[0].ramp.has_value());
    EXPECT_TRUE(song.meters.empty());
    // Tick 0 is a real position, so a missing anchor is -1, while the length that goes with it can
    // rest at 0.
    EXPECT_EQ(song.sections[0].anchorStartTick, -1);
    EXPECT_EQ(song.sections[0].anchorLengthTicks, 0);
    EXPECT_EQ(song.chords[0].anchorTick, -1);
    // The 3 after the chord's name counts the pitches that follow on the same line.
    EXPECT_EQ(song.chords[0].pitches, (std::vector<std::int32_t>{57, 60, 64}));
    EXPECT_EQ(fresh.tempoMode, song.tempoMode);
}

// Version 6: composition, plug-in slots, generation history, an embedded 16-bit
// asset, track kinds, clip fades, flags and history, and clip identities of
// notes, controllers and phrases; no markers yet.
const char* const versionSix = R"(VELMORA_PROJECT 6
title "Six"
engine "0.6"
settings 1 120 0 1 0 0.5 0.5 0.5 0.5 0.5 "" ""
composition 0.25 0.5 0.75
generationHistory 1
generation "model" "prompt" "summary"
audioAssets 1
audioAsset "a1" "Hit" 8000 1 4 "AQACAAMABAA="
harmonyLocked 0
sections 1
section "s1" "Intro" 0 0 8 0.5 0
tracks 2
track "t1" "Keys" 5 0 0 0.5 0 0 0 0 0
trackKind 0
notes 1
note 0 960 60 100 0 "phrase-1"
controllers 1
controller 0 7 100 "phrase-1"
phrases 1
phrase 0 3840 "Verse" "phrase-1"
instrument 1
plugin "i1" "Synth" "Velmora" "velmora.synth" 0 1 "<PLUGIN/>" "c3RhdGU="
effects 0
audioClips 0
track "t2" "Audio" 5 0 0 1 0 0 0 0 0
trackKind 1
notes 0
controllers 0
phrases 0
instrument 0
effects 0
audioClips 1
audioClip "c1" "Hit" 3840 0 4 0.5 1 "a1" 0.0001 0.0002 1 0 16711680 1 2 "group"
sourceHistory 1
processing "Reverse" 1
sourceClip "c1" "Hit" 3840 0 4 0.5 0 "a1" 0 0 0 0 0 0 0 ""
chords 0
tempos 1
tempo 0 120
END
)";

TEST(ProjectTextVersions, VersionSixReadsEmbeddedMediaClipsAndHistory)
{
    const Song song = readProjectText(versionSix, {});
    // The line "composition 0.25 0.5 0.75" fills the melodic, harmonic and repetition values in
    // that order; the first and the last are checked here.
    EXPECT_EQ(song.settings.melodicComplexity, 0.25f);
    EXPECT_EQ(song.settings.repetition, 0.75f);
    ASSERT_EQ(song.generationHistory.size(), 1u);
    EXPECT_EQ(song.generationHistory[0].summary, "summary");
    ASSERT_EQ(song.tracks.size(), 2u);
    const Track& keys = song.tracks[0];
    ASSERT_TRUE(keys.instrument.has_value());
    EXPECT_TRUE(keys.instrument->instrument);
    // One identity ties three records together: the phrase keeps it as its own id, while the note
    // and the controller name it as their region.
    EXPECT_EQ(keys.notes[0].regionId, "phrase-1");
    EXPECT_EQ(keys.controllers[0].regionId, "phrase-1");
    EXPECT_EQ(keys.phrases[0].id, "phrase-1");

    const Track& audio = song.tracks[1];
    EXPECT_EQ(audio.kind, 1);
    ASSERT_EQ(audio.audioClips.size(), 1u);
    const AudioClip& clip = audio.audioClips[0];
    EXPECT_TRUE(clip.locked);
    // The literal is a double, so equality holds only if the fade is parsed and kept in double
    // precision. Four frames at 8000 Hz last 0.0005 s, and the two stored fades of 0.0001 s and
    // 0.0002 s fit inside that.
    EXPECT_EQ(clip.fadeIn, 0.0001);
    EXPECT_TRUE(clip.muted);
    // Colours are stored in decimal: 16711680 is 255 * 65536, which is 0xFF0000.
    EXPECT_EQ(clip.color, 0xFF0000u);
    EXPECT_EQ(clip.fadeOutCurve, 2);
    EXPECT_EQ(clip.groupId, "group");
    // The version 6 clip has no tempoFollow line, so the optional stays empty instead of holding a
    // zero value; the version 10 text has that line under its clip.
    EXPECT_FALSE(clip.tempoFollow.has_value());
    EXPECT_FALSE(clip.absoluteStartSeconds.has_value());
    // sourceHistory gives the number of processing steps, and each step then gives its own count
    // of states. "Reverse" has one, stored as the sourceClip line below it.
    ASSERT_EQ(clip.processingHistory.size(), 1u);
    EXPECT_EQ(clip.processingHistory[0].label, "Reverse");
    ASSERT_NE(clip.asset, nullptr);
    const AudioAsset& asset = *clip.asset;
    EXPECT_EQ(asset.sampleRate, 8000);
    EXPECT_EQ(asset.channels, 1);
    // One channel times four frames gives four samples. 16-bit data lands in pcm16 and leaves
    // pcmFloat empty.
    EXPECT_EQ(asset.pcm16, (std::vector<std::int16_t>{1, 2, 3, 4}));
    EXPECT_TRUE(asset.pcmFloat.empty());
    // The clip and its history state both name "a1" and must end up with the same asset object,
    // not with two equal copies.
    EXPECT_EQ(clip.processingHistory[0].states[0].asset, clip.asset);
    EXPECT_TRUE(song.markers.empty());

    // The song writes as version 14 and reads back unchanged.
    const std::string text = tests::projectText(song);
    // Comparing text with text covers the fields the writer puts out without listing them one by
    // one; a field the writer omits would not be noticed by this line.
    EXPECT_EQ(tests::projectText(readProjectText(text, {})), text);
}

TEST(ProjectTextVersions, AssetAndMarkerRecordsFollowTheirVersion)
{
    // Version 2 has composition and plug-in slots but neither kinds nor clips.
    std::string two = tests::replaceOnce(versionOne, "VELMORA_PROJECT 1", "VELMORA_PROJECT 2");
    // The reader takes records in order, so the composition line has to sit between settings and
    // harmonyLocked.
    two = tests::replaceOnce(two, "harmonyLocked 1", "composition 0.1 0.2 0.3\nharmonyLocked 1");
    // Slot records close a track, which puts them after the phrases and directly before the song's
    // chords. Counts of 0 are written out too, because the reader expects the record itself.
    two = tests::replaceOnce(two, "chords 1", "instrument 0\neffects 0\nchords 1");
    const Song song = readProjectText(two, {});
    // 0.2 is the second of the three composition values; 0.1 or 0.3 here would mean that fields
    // were swapped.
    EXPECT_EQ(song.settings.harmonicComplexity, 0.2f);
    EXPECT_EQ(song.tracks[0].kind, 0);

    // Version 7 adds markers and the loop range after the tempos.
    std::string seven = tests::replaceOnce(versionSix, "VELMORA_PROJECT 6", "VELMORA_PROJECT 7");
    // The match includes the newline, so the new records start on a line of their own, after the
    // last tempo and before END.
    seven = tests::replaceOnce(seven, "tempo 0 120\n",
                               "tempo 0 120\nmarkers 1\nmarker \"m1\" \"Drop\" 960 16777215\nloopRange 1 0 3840\n");
    const Song marked = readProjectText(seven, {});
    ASSERT_EQ(marked.markers.size(), 1u);
    // 16777215 is 2^24 - 1, the largest colour accepted. The failing case below raises it by one
    // to 16777216.
    EXPECT_EQ(marked.markers[0].color, 16777215u);
    // loopRange starts with a presence flag, and start and end follow only when it is 1, so "1 0
    // 3840" is a loop from tick 0 to tick 3840.
    ASSERT_TRUE(marked.loopRange.has_value());
    EXPECT_EQ(marked.loopRange->end, 3840);
    EXPECT_EQ(failureOf([&] { readProjectText(tests::replaceOnce(seven, "16777215", "16777216"), {}); }),
              "Timeline marker color must be a 24-bit RGB value.");
    // A loop flag of 0 followed by two numbers: the next record is expected.
    EXPECT_EQ(failureOf([&] { readProjectText(tests::replaceOnce(seven, "loopRange 1", "loopRange 0"), {}); }),
              "Damaged project: expected 'END'.");
}

// Version 10: scale, asset formats, the explicit bar count, patterns with their
// placements, per-note details, sampler, routing and frozen sections, and the
// tempo-follow line of clips; no master channel, chance seeds or colours.
const char* const versionTen = R"(VELMORA_PROJECT 10
title "Ten"
engine "1.0"
settings 1 120 0 1 0 0.5 0.5 0.5 0.5 0.5 "" ""
scale 1
composition 0.5 0.5 0.5
generationHistory 0
audioAssets 1
audioAsset "a1" "Hit" 8000 1 4 0 0 "AQACAAMABAA="
harmonyLocked 0
sections 1
section "s1" "Intro" 0 0 8 0.5 0
tracks 2
track "t1" "Keys" 5 0 0 0.5 0 0 0 0 0
trackKind 0
notes 1
note 0 480 60 100 0 "clip-1"
controllers 0
phrases 0
instrument 0
effects 0
audioClips 0
track "t2" "Audio" 5 0 0 1 0 0 0 0 0
trackKind 1
notes 0
controllers 0
phrases 0
instrument 0
effects 0
audioClips 1
audioClip "c1" "Hit" 3840 0 4 1 0 "a1" 0 0 0 0 0 0 0 ""
tempoFollow 0
sourceHistory 0
chords 1
chord 2 0 "C" 0
tempos 1
tempo 0 120
markers 0
loopRange 0
arrangementBars 8
patterns 1
pattern "p1" "Pattern" 3840 2
patternNotes 1
patternNote 0 480 60 100 0 "pn-1" 0.5 2 10
patternControllers 0
clipTracks 2
clipTrack "t1" 1
midiClip "clip-1" "p1" 0 3840 0 1 0 0 0
clipTrack "t2" 0
eventTracks 2
eventTrack "t1" 1 0 "n-1" 0.25 3 -5
eventTrack "t2" 0 0
samplerTracks 2
samplerTrack "t1" 0
samplerTrack "t2" 0
routingTracks 2
routingTrack "t1" ""
sends 0
routingTrack "t2" ""
sends 0
routingNodes 0
automationLanes 0
frozenTracks 0
END
)";

TEST(ProjectTextVersions, VersionTenReadsPatternsWithoutLaterDetails)
{
    const Song song = readProjectText(versionTen, {});
    EXPECT_EQ(song.settings.scale, 1);
    EXPECT_EQ(song.arrangementBars, 8);
    ASSERT_EQ(song.patterns.size(), 1u);
    // The last three values of the patternNote line are probability 0.5, two ratchets and a delay
    // of 10 ticks. Chance seeds come with the performance records of the version 12 text, so this
    // one stays 0.
    const Note& source = song.patterns[0].notes.at(0);
    EXPECT_EQ(source.probability, 0.5f);
    EXPECT_EQ(source.ratchets, 2);
    EXPECT_EQ(source.swingDelayTicks, 10);
    EXPECT_EQ(source.chanceSeed, 0);
    EXPECT_TRUE(song.patterns[0].meters.empty());
    const Track& keys = song.tracks[0];
    ASSERT_EQ(keys.midiClips.size(), 1u);
    EXPECT_TRUE(keys.midiClips[0].looping);
    // The origin and name of a placement also arrive with the version 12 records, so both are
    // empty strings here.
    EXPECT_EQ(keys.midiClips[0].sourceTrackId, "");
    EXPECT_EQ(keys.midiClips[0].placementName, "");
    // The track's note line holds only timing, pitch, velocity, lock and region. The id and the
    // playing details come later, from the eventTrack record of the same track: "n-1", 0.25, 3 and
    // -5, so a delay may be negative.
    EXPECT_EQ(keys.notes[0].id, "n-1");
    EXPECT_EQ(keys.notes[0].ratchets, 3);
    EXPECT_EQ(keys.notes[0].swingDelayTicks, -5);
    EXPECT_EQ(keys.color, 0u);
    EXPECT_EQ(song.masterGain, 1.0f);
    // The clip finds its sound by the id "a1" among the assets read earlier in the text.
    EXPECT_EQ(song.tracks[1].audioClips.at(0).asset->pcm16.size(), 4u);
    EXPECT_EQ(song.chords[0].anchorTick, -1);
}

// Version 12: master channel, chance seeds, placement origins, shared kits and
// track colours with placement names; timing still implicit.
std::string versionTwelve()
{
    // Building on the version 10 text means that an edit there reaches this one too.
    std::string text = tests::replaceOnce(versionTen, "VELMORA_PROJECT 10", "VELMORA_PROJECT 12");
    // frozenTracks is the last record before END, so the replacement writes it again and appends
    // the new sections behind it. The per-track sections list both tracks, even t2, which has
    // nothing to add.
    return tests::replaceOnce(text, "frozenTracks 0\n", R"(frozenTracks 0
masterChannel 0.5 0.25 1 9
masterEffects 0
performancePatterns 1
performancePattern "p1" 1 4294967295
performanceTracks 2
performanceTrack "t1" 1 77 1 "clip-1" "t9" "clip-9"
performanceTrack "t2" 0 0
sharedKitTracks 2
sharedKitTrack "t1" 0 "" -1 0
sharedKitTrack "t2" 0 "" -1 0
presentationTracks 2
presentationTrack "t1" 255
placementNames 1
placementName "clip-1" "Named"
placementNames 0
presentationTrack "t2" 0
placementNames 0
placementNames 0
)");
}

TEST(ProjectTextVersions, VersionTwelveReadsWithImplicitTiming)
{
    const Song song = readProjectText(versionTwelve(), {});
    EXPECT_EQ(song.masterGain, 0.5f);
    EXPECT_TRUE(song.masterMuted);
    EXPECT_EQ(song.masterRevision, 9u);
    // 2^32 - 1 does not fit a signed 32-bit seed and wraps to -1; it is neither refused nor
    // clamped.
    EXPECT_EQ(song.patterns[0].notes[0].chanceSeed, -1); // stored as 4294967295
    const Track& keys = song.tracks[0];
    EXPECT_EQ(keys.notes[0].chanceSeed, 77);
    // The origin names track "t9" and clip "clip-9", which this song does not have, so an origin
    // is kept as written and need not resolve.
    EXPECT_EQ(keys.midiClips[0].sourceTrackId, "t9");
    EXPECT_EQ(keys.midiClips[0].sourceClipId, "clip-9");
    EXPECT_EQ(keys.midiClips[0].placementName, "Named");
    EXPECT_FALSE(keys.sharedKit); // a kit needs a drum instrument, which this text has not
    EXPECT_EQ(keys.color, 255u);
    // Timing of version 13 keeps its defaults.
    EXPECT_EQ(song.tempoMode, 1u);
    EXPECT_EQ(song.explicitLengthTicks, 0);
    EXPECT_TRUE(song.meters.empty());
    EXPECT_EQ(song.tempos[0].curve, 0);
    EXPECT_EQ(song.sections[0].anchorStartTick, -1);
    EXPECT_EQ(song.chords[0].anchorTick, -1);
    EXPECT_TRUE(keys.stepRows.empty());
}

TEST(ProjectTextVersions, OlderAssetLimitsApply)
{
    // Below version 13 an asset lasts at most 600 seconds.
    const std::string tooLong = tests::replaceOnce(versionTen, "8000 1 4 0 0", "8000 1 4800001 0 0");
    // 8000 Hz * 600 s is 4,800,000 frames, so 4,800,001 is one too many. The embedded data still
    // holds four samples, so the refusal rests on the declared count.
    EXPECT_EQ(failureOf([&] { readProjectText(tooLong, {}); }),
              "Audio asset exceeds its duration or media size limit.");
    // Zero frames are refused with the same message as too many.
    const std::string none = tests::replaceOnce(versionTen, "8000 1 4 0 0", "8000 1 0 0 0");
    EXPECT_EQ(failureOf([&] { readProjectText(none, {}); }), "Audio asset exceeds its duration or media size limit.");
    // 7999 is one below the lowest rate, while the unchanged text with 8000 is accepted in the
    // tests above.
    const std::string rate = tests::replaceOnce(versionTen, "8000 1 4 0 0", "7999 1 4 0 0");
    EXPECT_EQ(failureOf([&] { readProjectText(rate, {}); }), "Audio assets require 8–192 kHz mono or stereo PCM.");
    // The last number tells how the sound is stored. The cases below use 0 for embedded and 1 for
    // package media, and 2 is unknown.
    const std::string storage = tests::replaceOnce(versionTen, "8000 1 4 0 0", "8000 1 4 0 2");
    EXPECT_EQ(failureOf([&] { readProjectText(storage, {}); }), "Unknown audio storage format.");

    // Two hours of 48 kHz stereo float may be package media, never embedded.
    std::string fourteen = tests::projectText(tests::richSong(96));
    // 48,000 Hz * 7,200 s is 345,600,000 frames, and two channels of 4-byte floats make that
    // 2,764,800,000 bytes. The final 0 marks the sound as embedded, which is why it is refused.
    EXPECT_EQ(failureOf([&] {
                  readProjectText(tests::replaceOnce(fourteen, "\"asset-kick\" \"Ramp\" 48000 1 4 0 0",
                                                     "\"asset-kick\" \"Ramp\" 48000 2 345600000 1 0"),
                                  {});
              }),
              "Audio asset exceeds its duration or media size limit.");
    // Only the final number differs from the case above. rfind with position 0 tests the start of
    // the message alone and returns npos when it does not begin with these words, so a failure
    // with another text passes.
    EXPECT_EQ(failureOf([&] {
                  readProjectText(tests::replaceOnce(fourteen, "\"asset-kick\" \"Ramp\" 48000 1 4 0 0",
                                                     "\"asset-kick\" \"Ramp\" 48000 2 345600000 1 1"),
                                  {});
              }).rfind("Audio asset exceeds", 0),
              std::string::npos); // passes the record checks, then fails to find its media
}
} // namespace
} // namespace velmora
