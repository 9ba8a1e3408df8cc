#pragma once

// Small saveable songs for the document session tests.

#include <cstdint>
#include <memory>
#include <string>

#include "document/document_session.h"
#include "model/song.h"

namespace velmora::session_tests {

inline Song sessionSong(int tracks = 3)
{
    Song song;
    song.title = "Session";
    song.arrangementBars = 16;
    song.tempos.push_back(TempoPoint{});
    for (int i = 0; i < tracks; ++i) {
        Track track;
        track.id = "track-" + std::to_string(i);
        track.name = "Track " + std::to_string(i + 1);
        song.tracks.push_back(track);
    }
    return song;
}

inline Note noteAt(std::int64_t tick, std::int32_t pitch = 60)
{
    Note note;
    note.startTick = tick;
    note.lengthTicks = 240;
    note.pitch = pitch;
    note.velocity = 100;
    return note;
}

// A session opened unsaved on the given song.
inline DocumentSession openSession(Song song = sessionSong())
{
    return DocumentSession(std::move(song), std::nullopt, false, nullptr, nullptr);
}

// Commits one changed note on track 0 through the whole transaction.
inline bool commitNoteEdit(DocumentSession& session, std::int64_t tick, std::string label = {})
{
    Song copy = session.document();
    copy.tracks[0].notes.push_back(noteAt(tick));
    const auto context = session.beginEdit();
    return session.commit(std::move(copy), context, std::move(label));
}

} // namespace velmora::session_tests

namespace velmora {
// Reaches the counters that take 2^64 steps to exhaust.
struct DocumentSessionTestAccess {
    static void setRevision(DocumentSession& session, std::uint64_t revision) { session.documentRevision = revision; }
    static std::uint64_t identityCounter() { return DocumentSession::identityCounter.load(); }
    static void setIdentityCounter(std::uint64_t value) { DocumentSession::identityCounter.store(value); }
};
} // namespace velmora
