/*
 * Checks replacements for selected notes against locks, the arrangement and same-pitch overlaps,
 * and moves note starts onto a grid. The check only reads and throws, so a caller writes its edit
 * after it returns. Quantizing is such a caller: it edits a copy of the song, hands the original
 * song and the proposed values to the check, sorts, runs the song-wide validation and assigns the
 * copy back last. An exception on the way therefore leaves the caller's song as it was.
 */
#include "patterns/note_edits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "patterns/song_validation.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

void askCancel(const NoteEditCancelCheck& cancelled)
{
    if (cancelled && cancelled())
        refuse("Note edit cancelled; the original notes are unchanged.");
}

// Wide arithmetic: the notes a replacement is compared with were never range-checked.
std::int64_t overlapOf(const Note& a, const Note& b)
{
    using Wide = __int128;
    // A negative result is a gap: 0 to 240 against 480 to 720 gives 240 - 480 = -240, while 0 to
    // 480 against 240 to 720 gives 240.
    const Wide end = std::min(Wide{a.startTick} + a.lengthTicks, Wide{b.startTick} + b.lengthTicks);
    const Wide overlap = end - std::max(Wide{a.startTick}, Wide{b.startTick});
    return static_cast<std::int64_t>(std::clamp<Wide>(overlap, INT64_MIN, INT64_MAX));
}

// Notes of one pitch collide unless both belong to different, named placements.
bool sharesPlacement(const Note& a, const Note& b)
{
    return a.regionId == b.regionId || a.regionId.empty() || b.regionId.empty();
}

bool sameIdentity(const Note& a, const Note& b)
{
    return a.id == b.id && a.regionId == b.regionId;
}

} // namespace

void sortTrackNotes(std::vector<Note>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    });
}

void requireNoBlockingIssues(const Song& song)
{
    for (const auto& issue : validateSong(song))
        if (issue.blocking)
            refuse("The edit was not applied: " + issue.message);
}

void checkNoteReplacement(const Song& song, std::int32_t trackIndex, const std::vector<std::int32_t>& noteIndices,
                          const std::vector<Note>& replacements, const NoteEditCancelCheck& cancelled)
{
    askCancel(cancelled);
    const Track& track = song.requireMidiPart(trackIndex);
    if (noteIndices.size() != replacements.size())
        refuse("The replacement no longer matches the selected notes.");
    if (track.locked)
        refuse("Unlock this part before editing its notes.");

    const auto& notes = track.notes;
    // Null marks an unselected note, so a repeated index is caught by finding its slot already
    // filled. The pointers refer into the replacements argument.
    std::vector<const Note*> newValue(notes.size(), nullptr); // by note index, for selected notes
    std::vector<std::size_t> moved; // selection entries
    for (std::size_t k = 0; k < noteIndices.size(); ++k) {
        if (k % 128 == 0)
            askCancel(cancelled);
        const std::int32_t index = noteIndices[k];
        if (index < 0 || static_cast<std::size_t>(index) >= notes.size())
            refuse("The selected note no longer exists.");
        const auto i = static_cast<std::size_t>(index);
        if (newValue[i] != nullptr)
            refuse("The note selection contains duplicate indices.");
        newValue[i] = &replacements[k];
        const Note& original = notes[i];
        const Note& replacement = replacements[k];
        if (original.locked || song.noteTouchesLockedSection(original))
            refuse("This note or its original section is locked.");
        song.requireNoteInArrangement(replacement);
        if (song.noteTouchesLockedSection(replacement))
            refuse("The note's destination intersects a locked section.");
        // A change of velocity alone has passed the lock checks above but skips the overlap scan.
        // A changed id or region does not, because an existing overlap is tolerated only between
        // notes that keep both.
        const bool unchanged = replacement.id == original.id && replacement.regionId == original.regionId
            && replacement.startTick == original.startTick && replacement.lengthTicks == original.lengthTicks
            && replacement.pitch == original.pitch;
        if (!unchanged)
            moved.push_back(k);
    }

    // Only notes of the same pitch can conflict, and only those that start before the
    // moved note ends and less than the longest such note before it starts: a bucket per
    // pitch sorted by start keeps the scan short also for large drum parts.
    struct Candidate {
        std::int64_t start;
        std::size_t index;
    };
    std::array<std::vector<Candidate>, 128> byPitch;
    std::array<std::int64_t, 128> longest{};
    for (std::size_t j = 0; j < notes.size(); ++j) {
        // Selected notes enter at their new values, so notes moved together are tested against
        // where each will end up.
        const Note& x = newValue[j] != nullptr ? *newValue[j] : notes[j];
        if (x.pitch < 0 || x.pitch > 127 || x.lengthTicks <= 0)
            continue; // a note without positive length overlaps nothing
        const auto p = static_cast<std::size_t>(x.pitch);
        byPitch[p].push_back({x.startTick, j});
        longest[p] = std::max(longest[p], x.lengthTicks);
    }
    for (auto& bucket : byPitch)
        std::stable_sort(bucket.begin(), bucket.end(),
                         [](const Candidate& a, const Candidate& b) { return a.start < b.start; });

    std::size_t visited = 0;
    for (const std::size_t k : moved) {
        const auto self = static_cast<std::size_t>(noteIndices[k]);
        const Note& n = replacements[k];
        const Note& f = notes[self];
        const auto& bucket = byPitch[static_cast<std::size_t>(n.pitch)];
        const std::int64_t reach = longest[static_cast<std::size_t>(n.pitch)];
        const std::int64_t end = n.startTick + n.lengthTicks;
        const auto byStart = [](const Candidate& c, std::int64_t tick) { return c.start < tick; };
        // For a note at 960 and a longest note of 480, the search begins at 481: a note from 480
        // ends at 960 at the latest and merely touches. Notes starting at or after this one's end
        // are left out as well.
        const auto first = std::lower_bound(bucket.begin(), bucket.end(), n.startTick - reach + 1, byStart);
        const auto last = std::lower_bound(first, bucket.end(), end, byStart);
        for (auto it = first; it != last; ++it) {
            if (visited++ % 128 == 0)
                askCancel(cancelled);
            const std::size_t j = it->index;
            if (j == self)
                continue;
            const Note& g = notes[j];
            const Note& x = newValue[j] != nullptr ? *newValue[j] : g;
            if (!sharesPlacement(x, n))
                continue;
            const std::int64_t overlap = overlapOf(x, n);
            if (overlap <= 0)
                continue;
            // An overlap that was already there may stay, as long as it does not grow
            // and both notes keep who they are.
            const std::int64_t before =
                (f.pitch != g.pitch || (!f.regionId.empty() && !g.regionId.empty() && f.regionId != g.regionId))
                ? 0
                : std::max<std::int64_t>(overlapOf(f, g), 0);
            // With 100 ticks of overlap before, 60 now passes and 120 is refused. Notes that had
            // different pitches or placements count as 0 before, so a new collision is refused.
            if (sameIdentity(n, f) && sameIdentity(x, g) && overlap <= before)
                continue;
            refuse("This edit overlaps another note of the same pitch in " + track.name
                   + ". Move, shorten or remove the conflicting note first.");
        }
    }
    askCancel(cancelled);
}

void quantizeNotes(Song& song, std::int32_t trackIndex, std::int64_t firstTick, std::int64_t endTick, std::int64_t grid)
{
    const Track& track = song.requireMidiPart(trackIndex);
    const std::int64_t length = song.lengthTicks();
    if (!(firstTick >= 0 && firstTick < endTick && endTick <= length))
        refuse("Choose a nonempty range inside the arrangement.");
    if (!(grid > 0 && grid <= length))
        refuse("Quantization grid must be positive and fit the arrangement.");
    if (track.locked)
        refuse("Unlock this part before quantizing. Individual note and section locks are preserved.");

    // The track reference keeps reading the untouched song while notes belongs to the copy. Both
    // lists have the same order until the sort, which lets one index serve both.
    Song edited = song;
    auto& notes = edited.tracks[static_cast<std::size_t>(trackIndex)].notes;
    std::vector<std::int32_t> indices;
    std::vector<Note> replacements;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = track.notes[i];
        // The range tests the start only: a note that begins earlier and sounds into the range
        // stays put.
        if (note.startTick < firstTick || note.startTick >= endTick || note.locked
            || song.noteTouchesLockedSection(note))
            continue;
        song.requireNoteInArrangement(note);
        // The nearest grid line, exactly half way going up, kept inside the song.
        std::int64_t target = (note.startTick + grid / 2) / grid * grid;
        // The clamp can leave the grid: in a 3840-tick song with grid 960, a 300-tick note at 3500
        // rounds to 3840 and is set to 3540. The upper bound needs a note no longer than the song,
        // hence the arrangement check first.
        target = std::clamp<std::int64_t>(target, 0, length - note.lengthTicks);
        if (target == note.startTick)
            continue;
        Note moved = note;
        moved.startTick = target;
        if (song.noteTouchesLockedSection(moved))
            refuse("Quantizing would move a note into a locked section. Use a smaller range or grid.");
        notes[i] = moved;
        indices.push_back(static_cast<std::int32_t>(i));
        replacements.push_back(std::move(moved));
    }
    // Returning here skips the validation too, so a blocking issue already in the song causes no
    // refusal when nothing moves.
    if (indices.empty())
        return;
    // The indices refer to the original order, so the sort has to come later. Two notes of one
    // pitch and placement at 450 and 500, each 40 long, both land on 480 with grid 480; their
    // overlap grows from 0 to 40 and the whole call is refused.
    checkNoteReplacement(song, trackIndex, indices, replacements);
    sortTrackNotes(notes);
    requireNoBlockingIssues(edited);
    // This replaces the track storage, so references into the song's tracks taken before the call
    // no longer hold.
    song = std::move(edited);
}

} // namespace velmora
