// The template cards of the start page: the template's name, tempo and key, its
// two commands, and a preview of the first four bars of its demo.

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/scales.h"
#include "project_templates/project_templates.h"

namespace velmora::desktop {

namespace {

// Four bars in 15360 ticks make 3840 ticks a bar. Dividing a tick by this double gives a fraction
// of the preview's width: tick 7680 becomes 0.5.
constexpr double previewTicks = 15360.0; // four 4/4 bars

// The shortest decimal text of a tempo: 140 reads "140", 92.5 reads "92.5".
juce::String tempoText(double bpm)
{
    std::ostringstream text;
    // The classic locale keeps the decimal separator a point and adds no digit grouping, whatever
    // the program's global locale is.
    text.imbue(std::locale::classic());
    text << std::setprecision(15) << bpm;
    return juce::String(text.str());
}

} // namespace

StartPage::TemplateCard::TemplateCard(Workspace& workspace, const ProjectTemplate& entry, int index)
{
    const juce::String display = juce::String::fromUTF8(entry.name.c_str());
    setName(display + " template");
    styleStartPageLabel(title, display, 17.0f, true, false);
    styleStartPageLabel(detail,
                        tempoText(entry.tempo) + " BPM  |  "
                            + juce::String::fromUTF8(scaleName(entry.keyRoot, entry.scale).c_str()),
                        12.0f, false, true);
    detail.setJustificationType(juce::Justification::topRight);
    styleStartPageLabel(description, juce::String::fromUTF8(entry.description.c_str()), 12.5f, false, true);
    create.setTooltip("Create a " + display + " project with instruments and empty patterns");
    create.setTitle("Create " + display + " project");
    demo.setTooltip("Open the editable " + display + " factory demo with notes");
    demo.setTitle("Open " + display + " demo");
    // Both ids carry the template's index: index 2 gives 10002 for the new project and 11002 for
    // the demo. The two ranges stay apart while the index is below 1000.
    connectCommand(create, workspace, 10000 + index);
    connectCommand(demo, workspace, 11000 + index);
    for (juce::Component* child : {static_cast<juce::Component*>(&title), static_cast<juce::Component*>(&detail),
                                   static_cast<juce::Component*>(&description), static_cast<juce::Component*>(&create),
                                   static_cast<juce::Component*>(&demo)})
        addAndMakeVisible(child);

    try {
        // The song lives only inside this block; painting later needs just the reduced notes.
        const Song song = createProjectFromTemplate(entry.id, true, "");
        int row = 0;
        for (const auto& track : song.tracks) {
            bool any = false;
            // A track with clips holds their expansion (its performance) as its notes.
            for (const auto& note : track.notes) {
                // A note that starts exactly at tick 15360 belongs to bar five and is left out.
                // The loop goes on, so the notes need not be sorted.
                if (note.startTick >= static_cast<std::int64_t>(previewTicks))
                    continue;
                PreviewNote preview;
                preview.start = static_cast<float>(note.startTick / previewTicks);
                preview.length = std::max(static_cast<float>(note.lengthTicks / previewTicks),
                                          static_cast<float>(120.0 / previewTicks));
                // The raw pitch is stored for now, because the range for scaling it is known only
                // after the last track.
                preview.pitch = static_cast<float>(note.pitch);
                preview.row = row;
                previewNotes.push_back(preview);
                any = true;
            }
            // A track without notes in these bars uses up no row, so the row numbers have no gaps.
            if (any)
                ++row;
        }
        // Paint divides by this count, so it is never zero.
        previewRows = std::max(1, row);
        if (!previewNotes.empty()) {
            const auto [low, high] =
                std::minmax_element(previewNotes.begin(), previewNotes.end(),
                                    [](const auto& a, const auto& b) { return a.pitch < b.pitch; });
            // The lowest pitch is copied out first, since low points into the vector that the loop
            // below rewrites.
            const float lowest = low->pitch;
            const float range = high->pitch - lowest;
            // Ranges below 13 are divided by 12, so pitches 60 to 64 spread over 0 to 0.33 instead
            // of the full height, and a single repeated pitch gives 0 without a division by zero.
            const float divisor = range < 13.0f ? 12.0f : range;
            for (auto& note : previewNotes)
                note.pitch = (note.pitch - lowest) / divisor;
        }
    } catch (const std::exception&) {
        previewNotes.clear(); // the card still shows, without a preview
    }
}

} // namespace velmora::desktop
