#pragma once

// An undo history filled to its limits, as a long session fills it: after the fill,
// each commit drops the oldest step, so the undo count no longer grows with an edit.
// By count: 300 small edits keep the newest 256 steps. By bytes: three songs that each
// hold an estimated 100 MiB, so the next step passes the 256 MiB budget and the oldest
// steps go. The big note lists are only reserved: untouched pages cost no real memory.
// A pattern that no clip plays carries the changes, so the song sounds as before.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "document/document_history.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"

namespace velmora::tests {

enum class HistoryFill { none, byCount, byBytes };

inline const char* historyFillName(HistoryFill fill)
{
    switch (fill) {
    case HistoryFill::byCount:
        return "history full by count";
    case HistoryFill::byBytes:
        return "history full by bytes";
    case HistoryFill::none:
        break;
    }
    return "fresh history";
}

inline constexpr HistoryFill historyFills[] = {HistoryFill::none, HistoryFill::byCount, HistoryFill::byBytes};

// Commits straight to the workspace's session, then lets the workspace show the result.
inline void fillHistory(desktop::Workspace& ws, HistoryFill fill)
{
    const int commits = fill == HistoryFill::byCount ? 300 : fill == HistoryFill::byBytes ? 3 : 0;
    for (int i = 0; i < commits; ++i) {
        DocumentSession& session = ws.session();
        Song song = session.document();
        MidiPattern* spare = song.findPattern("history-fill");
        if (spare == nullptr) {
            MidiPattern added;
            added.id = "history-fill";
            added.name = "Spare";
            added.lengthTicks = 3840;
            song.patterns.push_back(std::move(added));
            spare = &song.patterns.back();
        }
        CopyOnWriteList<Note> notes;
        if (fill == HistoryFill::byBytes)
            notes.reserve(100 * 1024 * 1024 / sizeof(Note));
        notes.push_back(Note{i, 10, 60});
        spare->notes = std::move(notes);
        session.commit(std::move(song), session.beginEdit(), "Fill the history");
    }
    ws.refresh();
    pumpFor(20);
}

// Taken before a command: afterwards, checks that the command recorded one step, and
// that with the history full the step made the oldest go (the count stayed at the
// limit, or the byte budget dropped steps), which is what the command must not miss.
struct HistoryWatch {
    HistoryFill fill;
    std::uint64_t revisionBefore;
    std::size_t undoBefore;
    std::uint64_t trimmedBefore;

    HistoryWatch(desktop::Workspace& ws, HistoryFill f)
        : fill(f),
          revisionBefore(ws.session().revision()),
          undoBefore(ws.session().undoCount()),
          trimmedBefore(ws.session().trimmedSteps())
    {}
    void expectOneStep(desktop::Workspace& ws) const
    {
        const DocumentSession& session = ws.session();
        EXPECT_EQ(session.revision(), revisionBefore + 1) << "one commit";
        switch (fill) {
        case HistoryFill::none:
            EXPECT_EQ(session.undoCount(), undoBefore + 1);
            break;
        case HistoryFill::byCount:
            EXPECT_EQ(undoBefore, maxHistorySteps);
            EXPECT_EQ(session.undoCount(), maxHistorySteps);
            break;
        case HistoryFill::byBytes:
            EXPECT_GT(session.trimmedSteps(), trimmedBefore) << "the byte budget dropped the oldest steps";
            EXPECT_LE(session.undoCount(), undoBefore);
            break;
        }
    }
};

} // namespace velmora::tests
