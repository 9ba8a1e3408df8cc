/*
 * Maintains the undo and redo stacks, keeps them within a step count and a memory limit, and names
 * an edit by comparing the song before and after it. A stack is four parallel lists in which one
 * index describes one step, oldest first, so whatever adds or removes a step must do so in all
 * four. Pushing enforces the step count by itself, while the memory limit holds only when
 * trimDocumentHistory is called. The labels come from a fixed order of comparisons in which the
 * first difference found gives the name.
 */
#include "document/document_history.h"

#include <stdexcept>

#include "model/song.h"

namespace velmora {

void pushHistoryStep(DocumentHistoryStack& stack, SongSnapshot snapshot, RecordingSessionStatePointer recording,
                     FolderTreePointer folders, std::string label)
{
    // Reserve all four first so that a failed allocation leaves the lists alike.
    const std::size_t wanted = std::min(stack.size() + 1, maxHistorySteps);
    stack.snapshots.reserve(wanted);
    stack.labels.reserve(wanted);
    stack.recordings.reserve(wanted);
    stack.folders.reserve(wanted);
    // Dropping comes after the reserves, so a failed allocation costs no history, and before the
    // pushes, so a full stack stays at maxHistorySteps and the reserved room is enough.
    if (stack.size() >= maxHistorySteps)
        dropOldestHistoryStep(stack);
    stack.snapshots.push_back(std::move(snapshot));
    stack.labels.push_back(std::move(label));
    stack.recordings.push_back(std::move(recording));
    stack.folders.push_back(std::move(folders));
}

// The stack must not be empty, as erasing begin() of an empty vector is undefined. The callers
// here check the size first. Steps are pushed at the back, so the front is the oldest.
void dropOldestHistoryStep(DocumentHistoryStack& stack)
{
    stack.snapshots.erase(stack.snapshots.begin());
    stack.labels.erase(stack.labels.begin());
    stack.recordings.erase(stack.recordings.begin());
    stack.folders.erase(stack.folders.begin());
}

void clearHistoryStack(DocumentHistoryStack& stack)
{
    // Assigning a fresh stack also gives up the lists' buffers, which calling clear() on each
    // would keep.
    stack = DocumentHistoryStack{};
}

// Builds a stack from four separate lists and refuses them with std::logic_error unless their
// lengths agree, because a step is found by the same index in each.
DocumentHistoryStack copyHistoryStack(const std::vector<SongSnapshot>& snapshots,
                                      const std::vector<std::string>& labels,
                                      const std::vector<RecordingSessionStatePointer>& recordings,
                                      const std::vector<FolderTreePointer>& folders)
{
    DocumentHistoryStack copy{snapshots, labels, recordings, folders};
    if (copy.labels.size() != copy.snapshots.size() || copy.recordings.size() != copy.snapshots.size()
        || copy.folders.size() != copy.snapshots.size())
        throw std::logic_error("Document history snapshots are inconsistent.");
    return copy;
}

std::uint64_t historyMemoryBytes(const DocumentHistoryStack& undo, const DocumentHistoryStack& redo)
{
    // One counter runs over both stacks, so the result is an estimate for the two together.
    HistoryMemoryCounter counter;
    for (const auto* stack : {&undo, &redo}) {
        counter.estimate.addListStorage(stack->snapshots);
        counter.estimate.addListStorage(stack->recordings);
        counter.estimate.addTexts(stack->labels);
        for (const auto& snapshot : stack->snapshots)
            counter.addSong(snapshot);
        for (const auto& recording : stack->recordings)
            counter.addRecording(recording);
    }
    for (const auto* stack : {&undo, &redo}) {
        counter.estimate.addListStorage(stack->folders);
        for (const auto& folders : stack->folders)
            counter.addFolders(folders);
    }
    return counter.estimate.bytes;
}

// The order of the arguments decides what is lost. The second stack shrinks to one step, then the
// first does, then the second's last step goes; the first keeps its newest step even if that alone
// exceeds the limit. With 3 and 2 steps that never fit, the sizes go 3/1, 2/1, 1/1, 1/0 and the
// result is 4.
std::uint64_t trimDocumentHistory(DocumentHistoryStack& first, DocumentHistoryStack& second)
{
    std::uint64_t dropped = 0;
    // The total is measured afresh after each drop, so trimming stops as soon as the stacks fit.
    while (historyMemoryBytes(first, second) > historyMemoryLimit) {
        if (second.size() >= 2)
            dropOldestHistoryStep(second);
        else if (first.size() >= 2)
            dropOldestHistoryStep(first);
        else if (second.empty())
            break;
        else
            clearHistoryStack(second);
        // Clearing also counts as one, since that branch is reached only when the second stack
        // holds exactly one step.
        ++dropped;
    }
    return dropped;
}

const char* historyBudgetMessage(std::uint64_t trimmedSteps) noexcept
{
    return trimmedSteps != 0 ? "Older edits were released to stay within the budget."
                             : "Next action first. Undo and Redo work one edit at a time.";
}

namespace {

// Totals run over all tracks, so a note moved from one track to another leaves the count unchanged
// and reads as an edit, not as an addition.
std::size_t noteCount(const Song& song)
{
    std::size_t count = 0;
    for (const auto& track : song.tracks)
        count += track.notes.size();
    return count;
}

std::size_t audioClipCount(const Song& song)
{
    std::size_t count = 0;
    for (const auto& track : song.tracks)
        count += track.audioClips.size();
    return count;
}

// Compares only the totals: 10 to 12 is an addition and 12 to 10 a deletion, while replacing one
// item by another gives equal totals and the edited label.
const char* countLabel(std::size_t before, std::size_t after, const char* added, const char* deleted,
                       const char* edited)
{
    return after > before ? added : after < before ? deleted : edited;
}

} // namespace

std::string undoLabelFor(const Song& before, const Song& after)
{
    // This must come first: the loop further down indexes both track lists by the size of
    // `before`, which needs equal sizes.
    if (before.tracks.size() != after.tracks.size()) {
        std::string label = after.tracks.size() > before.tracks.size() ? "Add track" : "Delete track";
        // The sizes are unsigned, so the smaller is taken from the larger to avoid wrapping. Going
        // from 3 tracks to 5 gives 2 and the label "Add tracks".
        const auto difference = after.tracks.size() > before.tracks.size() ? after.tracks.size() - before.tracks.size()
                                                                           : before.tracks.size() - after.tracks.size();
        if (difference != 1)
            label += "s";
        return label;
    }
    if (before.frozenTracks != after.frozenTracks)
        return "Change track freeze";
    // Returns ahead of the track comparison, so an edit that changes the tempo and also alters
    // clips is named for the tempo.
    if (before.tempoMode != after.tempoMode || before.tempos != after.tempos
        || before.settings.baseTempo != after.settings.baseTempo)
        return "Change tempo";
    if (before.meters != after.meters)
        return "Change time signature";
    if (before.automationLanes != after.automationLanes)
        return "Edit automation";

    bool instrument = false, sampler = false, plugins = false, routing = before.routingNodes != after.routingNodes;
    bool audio = false, midi = false, notes = false, expression = false;
    bool name = false, gain = false, pan = false, mute = false, solo = false, lock = false;
    for (std::size_t i = 0; i < before.tracks.size(); ++i) {
        const Track& a = before.tracks[i];
        const Track& b = after.tracks[i];
        // With equal track counts, a different id at the same position means the tracks moved or
        // one was replaced. If every old track still has an equal somewhere in the new list, it is
        // a reorder: A, B to B, A. If one has none, as when A also changed on the way, the label
        // is "Edit tracks".
        if (a.id != b.id) {
            for (const auto& track : before.tracks) {
                bool found = false;
                for (const auto& candidate : after.tracks)
                    if (candidate == track) {
                        found = true;
                        break;
                    }
                if (!found)
                    return "Edit tracks";
            }
            return "Reorder tracks";
        }
        // Testing the flag first skips the comparison for the remaining tracks once a difference
        // is known.
        instrument = instrument || a.instrument != b.instrument || a.program != b.program || a.kind != b.kind
            || a.role != b.role;
        sampler = sampler || a.sampler != b.sampler;
        plugins = plugins || a.effects != b.effects;
        routing = routing || a.outputId != b.outputId || a.sends != b.sends || a.midiChannel != b.midiChannel
            || a.sharedKitOwnerId != b.sharedKitOwnerId || a.kitPadNote != b.kitPadNote || a.sharedKit != b.sharedKit;
        audio = audio || a.audioClips != b.audioClips;
        midi = midi || a.midiClips != b.midiClips || a.kitSourceBackups != b.kitSourceBackups;
        // The long lists last, and only while no change that names the edit first was found.
        const bool namedBeforeNotes = instrument || sampler || plugins || routing || audio || midi;
        // Skipping these comparisons cannot change the label, because a flag already set returns
        // before notes in the tests below. The flags cover only the tracks up to this one, so a
        // later track may still set one after notes is true, and it then wins by the same order.
        notes = notes || (!namedBeforeNotes && a.notes != b.notes);
        expression = expression || (!namedBeforeNotes && !notes && a.controllers != b.controllers);
        name = name || a.name != b.name;
        gain = gain || a.gain != b.gain;
        pan = pan || a.pan != b.pan;
        mute = mute || a.muted != b.muted;
        solo = solo || a.soloed != b.soloed;
        lock = lock || a.locked != b.locked;
    }

    // From here the order is the priority when one edit changes several things: a new instrument
    // together with a new gain is named "Change instrument". Moving a test changes the label of
    // such mixed edits.
    if (instrument)
        return "Change instrument";
    if (sampler)
        return "Edit sampler";
    if (plugins || before.masterEffects != after.masterEffects)
        return "Edit plug-ins";
    if (routing)
        return "Edit routing";
    if (audio)
        return countLabel(audioClipCount(before), audioClipCount(after), "Add audio clips", "Delete audio clips",
                          "Edit audio clips");
    if (midi)
        return "Edit MIDI clips";
    if (notes)
        return countLabel(noteCount(before), noteCount(after), "Add notes", "Delete notes", "Edit notes");
    if (expression)
        return "Edit MIDI expression";
    if (before.patterns != after.patterns)
        return "Edit patterns";
    // Master values have no track flag, so they are compared here, beside the track values that
    // share their label.
    if (gain || before.masterGain != after.masterGain)
        return "Change volume";
    if (pan || before.masterPan != after.masterPan)
        return "Change pan";
    if (mute || before.masterMuted != after.masterMuted)
        return "Change mute";
    if (solo)
        return "Change solo";
    if (lock)
        return "Change track lock";
    if (name)
        return "Rename track";
    if (before.sections != after.sections || before.arrangementBars != after.arrangementBars
        || before.explicitLengthTicks != after.explicitLengthTicks)
        return "Edit arrangement";
    if (before.markers != after.markers)
        return "Edit markers";
    if (before.loopRange != after.loopRange)
        return "Change loop range";
    if (before.settings.keyPitchClass != after.settings.keyPitchClass || before.settings.minor != after.settings.minor
        || before.settings.scale != after.settings.scale)
        return "Change key or scale";
    if (before.chords != after.chords || before.harmonyLocked != after.harmonyLocked)
        return "Edit harmony";
    // Base tempo, key and scale have returned their own labels by now, so this whole comparison
    // catches only the remaining settings.
    if (before.settings != after.settings)
        return "Change project settings";
    if (before.title != after.title)
        return "Rename project";
    // Reached when no comparison above found a difference, which includes two equal songs.
    return "Edit project";
}

} // namespace velmora
