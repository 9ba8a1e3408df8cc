// The second stage: the stereo mix, the stems and the MIDI file through the
// workspace's own commands and options dialogs, read back; then Freeze, Unfreeze and
// a Bounce to project that mutes the keys, undone in one step.

#include <cmath>
#include <memory>
#include <string>

#include "desktop/delivery/audio_delivery_options.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/audio_clip_queries.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"

namespace velmora::selfchecks {

namespace {
bool isFile(const juce::File& file)
{
    return file.existsAsFile();
}

// Leaves in check.exportFolder the one folder the mix, stems and MIDI exports share, so it must
// run before them.
void makeExportFolder(SixtyBarCheck& check)
{
    juce::File parent = sixtyBarFolderParent();
    // With the fault on, the parent is a regular file, no folder can be made beneath it, and the
    // check has to stop at the expectation below.
    if (selfCheckFault("sixty.export-under-file")) {
        // A regular file where the folder's parent should be; the private temporary
        // root takes it away with everything else.
        parent = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Velmora-sixty-export-parent");
        parent.replaceWithText("not a folder");
    }
    check.exportFolder = makeUniqueFolder(parent, "Velmora-sixty-export-");
    // A default juce::File stands for no folder made; going on with it would give the exports no
    // real place to write.
    expectSixtyBar(check.exportFolder != juce::File(), "could not create a folder to export into.");
}

// Exports the whole song as one WAV file, then judges its length and the peaks of three sections
// against the song as it stood before delivery.
void exportStereoMix(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const Song& reference = check.beforeDelivery;
    // The length comes from the song's own tempo, so the check holds at any BPM: 60 bars at 120
    // BPM in 4/4 last 120 seconds, and the file should then last 122.
    const double expected = reference.secondsAtTick(reference.lengthTicks()) + 2.0;
    const juce::File mixFile = check.exportFolder.getChildFile("Sixty bars.wav");
    // The file choice has to be in place before the options button is pressed, since pressing it
    // is what leads on to saving.
    w.syntheticFileChoice = mixFile;
    w.exportAudioDelivery(false, false, 0, desktop::AudioExportPreset::none, false);
    pressFirstOptionsButton(requireOptionsDialog("Export audio"), "Choose where to save...");
    waitForSixtyBarJob(
        check, [&] { return isFile(mixFile); }, "Export audio");

    const MixReading mix = readExportedMix(check.formats, reference, mixFile);
    // Ten milliseconds of slack cover rounding to whole frames; at 48 kHz that is 480 frames, far
    // less than a missing beat.
    expectSixtyBar(std::abs(mix.seconds - expected) < 0.01,
                   "the stereo mix is " + std::to_string(mix.seconds)
                       + " seconds long, not the 60 bars plus a two-second tail (" + std::to_string(expected) + ").");
    // A peak above 0.01 (-40 dBFS) counts as sound, and the extra 0.0001 over full scale forgives
    // rounding without letting real clipping pass.
    const auto fine = [](float peak) { return peak > 0.01f && peak <= 1.0001f; };
    expectSixtyBar(fine(mix.intro) && fine(mix.hook) && fine(mix.end),
                   "the stereo mix is silent or clipping somewhere (intro " + std::to_string(double{mix.intro})
                       + ", hook " + std::to_string(double{mix.hook}) + ", end " + std::to_string(double{mix.end})
                       + ").");
    expectSixtyBar(w.statusLine().getText().startsWith("Saved") && check.song() == reference,
                   "Export audio changed the project or reported no file.");
}

// Exports one WAV per stem and uses the arrangement as the test: each named stem must sound, or
// stay silent, in the sections where its track does.
void exportStems(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const Song& reference = check.beforeDelivery;
    // Lists the folder afresh on each call, so the wait below can poll it. The mix saved earlier
    // is a file, not a folder, and so is not counted.
    const auto folders = [&] { return check.exportFolder.findChildFiles(juce::File::findDirectories, false); };
    w.syntheticFileChoice = check.exportFolder;
    w.exportAudioDelivery(false, true, 0, desktop::AudioExportPreset::none, false);
    pressFirstOptionsButton(requireOptionsDialog("Export audio"), "Choose folder for stems...");
    waitForSixtyBarJob(
        check, [&] { return !folders().isEmpty(); }, "Export stems");

    const juce::Array<juce::File> found = folders();
    expectSixtyBar(found.size() == 1 && found.getFirst().getFileName().endsWith("Stems"),
                   "the stems are not in one folder named after the project.");
    const juce::Array<juce::File> files = found.getFirst().findChildFiles(juce::File::findFiles, false, "*.wav");
    const MixReading drum = readExportedMix(check.formats, reference, findStemFile(files, "Drum"));
    const MixReading bass = readExportedMix(check.formats, reference, findStemFile(files, "Bass"));
    const MixReading keys = readExportedMix(check.formats, reference, findStemFile(files, "Keys"));
    const MixReading lead = readExportedMix(check.formats, reference, findStemFile(files, "Lead"));
    // One millionth of a second is shorter than a single frame (about 21 millionths at 48 kHz), so
    // the stems must match to the frame and line up when loaded together.
    for (const juce::File& file : files)
        expectSixtyBar(std::abs(readExportedMix(check.formats, reference, file).seconds - drum.seconds) <= 0.000001,
                       "the stems are not all the same length.");
    // Silence here means a peak below 0.0001, or -80 dBFS. The intro is bars 1 to 8 and the end is
    // bars 57 to 60, so a stem holding the wrong track or the full mix fails.
    expectSixtyBar(drum.intro < 0.0001f && drum.end > 0.01f && bass.intro < 0.0001f && bass.end > 0.01f,
                   "the drum or bass stem plays in the intro or is silent at the end.");
    expectSixtyBar(keys.intro > 0.01f && keys.end > 0.01f && lead.intro < 0.0001f && lead.hook > 0.01f
                       && lead.end > 0.01f,
                   "the keys or lead stem does not play where it was arranged.");
}

// Exports the MIDI file, reads it back with JUCE and counts the notes of named tracks within given
// bars, which catches both lost and shifted clips.
void exportMidi(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const Song& reference = check.beforeDelivery;
    const juce::File midiFile = check.exportFolder.getChildFile("Sixty bars.mid");
    w.exportMidiFile(midiFile);
    waitForSixtyBarJob(
        check, [&] { return isFile(midiFile); }, "Export MIDI");
    juce::MidiFile midi;
    {
        // The inner scope closes the file as soon as it is parsed; true asks JUCE to pair note-ons
        // with note-offs.
        juce::FileInputStream stream(midiFile);
        expectSixtyBar(stream.openedOk() && midi.readFrom(stream, true), "the exported MIDI file cannot be read.");
    }
    // countMidiTrackNotes compares times in seconds, so the file's ticks are converted first; left
    // as ticks, the notes would fall outside the expected ranges.
    midi.convertTimestampTicksToSeconds();
    struct Count {
        const char* word;
        std::int64_t from, to;
        int notes;
    };
    // Ranges are song ticks, 3,840 to a bar, with the end left out: 215,040 to 230,400 is bars 57
    // to 60, where 32 drum notes means eight a bar. The row expecting 0 also requires that a drum
    // track exists, since a missing track fails instead of counting as zero.
    const Count counts[] = {
        {"Drum", 0, 30'720, 0},        {"Drum", 215'040, 230'400, 32}, {"Bass", 215'040, 230'400, 4},
        {"Keys", 0, 30'720, 12},       {"Keys", 184'320, 215'040, 13}, {"Lead", 61'440, 92'160, 8},
        {"Lead", 215'040, 230'400, 4},
    };
    for (const Count& count : counts)
        expectSixtyBar(countMidiTrackNotes(midi, reference, count.word, count.from, count.to) == count.notes,
                       "the MIDI file's notes are not where the song plays them.");
    expectSixtyBar(check.song() == reference, "Export MIDI changed the project.");
}

// Freezes the keys to audio, checks that the audio really sounds, then unfreezes and compares the
// MIDI with the copy taken before delivery.
void freezeAndUnfreeze(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const Song& reference = check.beforeDelivery;
    const Track& keys = reference.tracks[static_cast<std::size_t>(check.keys)];
    w.selectTrack(check.keys);
    w.freezeSelectedTrack();
    waitForSixtyBarJob(
        check, [&] { return !check.song().frozenTracks.empty(); }, "Freeze");

    // A copy, so that pair and rendered keep pointing at valid data whatever happens to the live
    // song.
    const Song frozen = check.song();
    const FrozenTrackPair& pair = frozen.frozenTracks.front();
    const Track* rendered = frozen.findTrack(pair.audioTrackId);
    expectSixtyBar(pair.sourceTrackId == keys.id && rendered != nullptr && rendered->kind == 1
                       && rendered->audioClips.size() == 1 && rendered->audioClips.front().startTick == 0,
                   "Freeze did not replace the keys with one audio clip from bar 1.");
    // A clip can exist and still be silent, so the frozen track is played alone at bar 49 (48 x
    // 3,840 = 184,320) and at bar 57.
    const Song solo = soloedSong(frozen, rendered->id);
    expectSixtyBar(measureEnergyAt(solo, 184'320) > 0.2 && measureEnergyAt(solo, 215'040) > 0.2,
                   "the frozen keys are silent at bar 49 or 57.");

    // There is no wait after this call: the song is read at once, so Unfreeze has to finish before
    // it returns.
    w.unfreezeSelectedTrack();
    const Song& now = check.song();
    const Track* back = now.findTrack(keys.id);
    // The track is looked up by id and its position is not compared, because Unfreeze may put it
    // back in another place.
    expectSixtyBar(now.frozenTracks.empty() && now.tracks.size() == reference.tracks.size() && back != nullptr
                       && back->midiClips == keys.midiClips && back->notes == keys.notes && !back->muted,
                   "Unfreeze did not bring back the keys' MIDI exactly.");
}

// The "After bounce" choice: the last box met depth first whose first item keeps the originals.
juce::ComboBox* afterBounceBox(juce::Component& root)
{
    juce::ComboBox* found = nullptr;
    for (juce::Component* child : root.getChildren()) {
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
            if (box->getNumItems() > 0 && box->getItemText(0).startsWith("Keep originals"))
                found = box;
        // A child without such a box returns null, which must not wipe out a match already found.
        if (juce::ComboBox* inner = afterBounceBox(*child))
            found = inner;
    }
    return found;
}

// Bounces the keys to a new audio track with the originals muted, checks sound, view and Undo
// count, then undoes it and expects the earlier song back in full.
void bounceKeys(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const Song before = check.song();
    const std::size_t u = w.session().undoCount();
    // Unfreeze may have put the keys back anywhere: they are found by identity.
    const std::string& keysId = check.beforeDelivery.tracks[static_cast<std::size_t>(check.keys)].id;
    const Track* keysBefore = before.findTrack(keysId);
    expectSixtyBar(keysBefore != nullptr, "Unfreeze did not bring back the keys' MIDI exactly.");
    const Track& keys = *keysBefore;
    w.selectTrack(before.trackIndex(keysId));
    w.bounceSelectedTrack();
    juce::AlertWindow& dialog = requireOptionsDialog("Bounce / combine audio");
    juce::ComboBox* box = afterBounceBox(dialog);
    // indexOfItemId gives -1 for an absent id, so the choice must be both listed and enabled
    // before it is picked.
    expectSixtyBar(box != nullptr && box->indexOfItemId(3) >= 0 && box->isItemEnabled(3),
                   "the bounce options do not offer muting the original track.");
    // The synchronous notification lets the dialog react to the choice before its button is
    // pressed.
    box->setSelectedId(3, juce::sendNotificationSync);
    pressFirstOptionsButton(dialog, "Bounce to project");
    waitForSixtyBarJob(
        check, [&] { return check.song().tracks.size() == before.tracks.size() + 1; }, "Bounce to project");

    const Song bounced = check.song();
    const Track* added = nullptr;
    // The new track is the one whose id the earlier song lacks, so the check does not depend on
    // where it was inserted.
    for (const Track& track : bounced.tracks)
        if (before.findTrack(track.id) == nullptr) {
            added = &track;
            break;
        }
    expectSixtyBar(added != nullptr && added->kind == 1 && !added->muted && added->audioClips.size() == 1
                       && added->audioClips.front().startTick == 0,
                   "Bounce did not add one playing audio clip from bar 1.");
    const Track* kept = bounced.findTrack(keys.id);
    expectSixtyBar(kept != nullptr && kept->muted && kept->notes == keys.notes,
                   "Bounce did not keep the keys MIDI muted beside the new audio.");
    // Bar 60 ends at tick 230,400; asking only for more than 230,399 allows for less than one tick
    // of rounding between audio frames and ticks.
    expectSixtyBar(audioClipEndTick(bounced, added->audioClips.front()) > 230'399,
                   "the bounced audio stops before bar 60.");
    const Song solo = soloedSong(bounced, added->id);
    expectSixtyBar(measureEnergyAt(solo, 0) > 0.2 && measureEnergyAt(solo, 184'320) > 0.2
                       && measureEnergyAt(solo, 215'040) > 0.2,
                   "the bounced keys are silent at bar 1, 49 or 57.");
    expectSixtyBar(w.session().undoCount() == u + 1, "Bounce took more than one Undo step.");

    const int index = bounced.trackIndex(added->id);
    const juce::Viewport& viewport = timelineViewport(check);
    const auto& rows = w.timelineView().rows();
    const int top = viewport.getViewPositionY();
    // The whole row must lie within the visible part of the timeline, starting at least 28 pixels
    // below its top edge; a row cut off at either side fails.
    expectSixtyBar(index == w.selection().selectedTrackIndex && w.editorMode == 4 && rows.topOfTrack(index) >= top + 28
                       && rows.bottomOfTrack(index) <= top + viewport.getViewHeight(),
                   "after Bounce the new audio track is off screen or the Audio editor is not open.");

    // The picture is taken before Undo, while the bounced track is still there to be seen.
    writeSixtyBarReviewImage(w, "sixty-bar-bounced.png");
    w.toolbar().undoButton.onClick();
    check.wait();
    expectSixtyBar(check.song() == before, "Undo did not remove the bounce and unmute the keys.");
}
} // namespace

// The order matters. The exports come first because they require the song to equal beforeDelivery,
// and Freeze and Bounce change it; beforeDelivery must therefore hold the current song on entry.
// The bounce comes last and finds the keys by id, as Unfreeze may have moved them.
void deliverSixtyBarBeat(SixtyBarCheck& check)
{
    makeExportFolder(check);
    exportStereoMix(check);
    exportStems(check);
    exportMidi(check);
    freezeAndUnfreeze(check);
    bounceKeys(check);
}

} // namespace velmora::selfchecks
