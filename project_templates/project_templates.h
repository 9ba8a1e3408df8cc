#pragma once

// The factory templates a new project starts from: a blank song, five style
// songs (Trap, Boom-Bap, Lo-Fi, House, Techno) with five instrument tracks,
// factory sounds, one empty four-bar pattern each, two shared returns with
// sends and, on request, an editable demo; and the Loop Maker workspace
// (loop_maker_song.h). Every song is deterministic in its notes and settings and
// has passed checkProjectSerializable. Any thread; the table is read-only.

#include "model/note.h"
#include "model/song.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

struct ProjectTemplate {
    std::string id;
    std::string name; // also the style text and the start of default titles and demo prompts
    std::string description;
    double tempo = 120.0;
    std::int32_t keyRoot = 9; // pitch class, 0 = C
    std::int32_t scale = 1; // 0 major, 1 natural minor
    std::int32_t furtherField = 1; // 1 in every entry; read by nothing
    bool loopWorkspace = false;
};

// The seven templates in table order (the position is the style index).
const std::vector<ProjectTemplate>& projectTemplates();

// Exact, case-sensitive; std::invalid_argument "Choose an available Velmora project template.".
const ProjectTemplate& findProjectTemplate(const std::string& id);

// The new song of the template; the title may be empty.
Song createProjectFromTemplate(const std::string& id, bool demo, const std::string& title);

// A style's four-bar drum part, sorted by start tick, then pitch.
std::vector<Note> templateDrumNotes(std::int32_t styleIndex);

// The sound of a factory preset: sampler settings for an 808, else the instrument slot.
void applyFactoryPreset(Track& track, const std::string& presetId);

namespace template_detail {
// Without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string trimTitle(const std::string& title);

// A return bus whose one insert is a stock effect with the given parameters.
RoutingNode stockEffectReturn(const std::string& id, const std::string& name, float gain, const std::string& effect,
                              const std::map<std::string, double>& parameters);

// A post-fader send, switched on.
Send postFaderSend(const std::string& id, const std::string& target, float level);

// Adds `track` with one empty pattern "<prefix>-pattern-<number>" of `length`
// ticks and a clip "<prefix>-clip-<number>" that plays it once from the start.
void addTrackWithPattern(Song& song, Track track, const std::string& prefix, const std::string& number,
                         const std::string& patternName, std::int64_t length);
} // namespace template_detail

} // namespace velmora
