/*
 * Turns a finished bounce plan into a plain text report and writes it beside a manifest of the
 * rendered song. The report is built in memory from the plan alone, so its text can be had without
 * touching the disk. Writing needs a plan whose song is set and a folder that already exists,
 * since opening a file stream creates no directories.
 */
#include "delivery_services/bounce_report.h"

#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "delivery_services/bounce_plan.h"
#include "midi_files/midi_file_writers.h"
#include "model/song.h"

namespace velmora {
namespace {

std::string formatText(const MidiBouncePlan& plan)
{
    // Codes other than 0 and 2 read as 24-bit PCM. MP3 and Ogg ignore this text and show the
    // bitrate instead: format 2 at 320 gives "MP3 320 kbps CBR ...".
    const std::string depth = plan.encoding == 0 ? "16-bit PCM" : plan.encoding == 2 ? "32-bit float" : "24-bit PCM";
    switch (plan.format) {
    case 1:
        return depth + " AIFF";
    case 2:
        return "MP3 " + std::to_string(plan.bitrateKbps) + " kbps CBR (lossy, gapless timing metadata)";
    case 3:
        return depth + " FLAC (lossless)";
    case 4:
        return "OGG Vorbis about " + std::to_string(plan.bitrateKbps) + " kbps VBR (lossy)";
    default:
        return depth + " WAV";
    }
}

} // namespace

std::string bounceReportText(const MidiBouncePlan& plan)
{
    std::ostringstream out;
    // The classic locale keeps digits ungrouped and the decimal point a dot, whatever the global
    // locale: 44100 stays "44100", never "44,100".
    out.imbue(std::locale::classic());
    out << "Velmora audio bounce\n"
        << "All audio files begin at the same source position and contain the same number of frames.\n"
        << "Source start tick: " << plan.startTick << "\n"
        << "Source end tick: " << plan.endTick << "\n"
        << "Sample rate: " << plan.sampleRate << "\n"
        << "Frames per file: " << plan.totalFrames << "\n"
        << "Tail seconds: " << plan.tailSeconds << "\n"
        << "Format: stereo " << formatText(plan) << "\n"
        << "Processing: " << (plan.includeSourceEffects ? "wet" : "dry") << "\n"
        << "Shared returns: " << int(plan.includeSharedReturns) << "\n"
        << "Sidechain detectors: " << int(plan.keepSidechainDetectors) << "\n"
        << "Honor source Mute/Solo: " << int(plan.honorMuteSolo) << "\n"
        << "Include Master inserts and automation: " << int(plan.includeMasterProcessing) << "\n"
        << "Bus captures: post-fader, before downstream routing/master; upstream returns are retained.\n";
    if (!plan.selection.empty())
        out << "Captured MIDI clips: " << plan.selection.midiRegions.size() << "\n"
            << "Captured audio clips: " << plan.selection.audioClips.size() << "\n"
            << "Captured source notes: " << (plan.selection.notes ? plan.selection.notes->noteIndices.size() : 0)
            << "\n";
    // Without a mapped insertion tick the report falls back to the plan's start tick.
    if (plan.sourceSong)
        out << "Clock: source-local pattern\n"
            << "Reference arrangement origin: " << plan.arrangementOriginTick << "\n"
            << "Mapped project insertion tick: " << plan.projectInsertionTick.value_or(plan.startTick) << "\n";
    for (const MidiBouncePlan::Stem& stem : plan.stems) {
        out << "Stem: " << stem.name << "\n";
        for (const std::string& id : stem.trackIds)
            out << "  Track: " << id << "\n";
        for (const std::string& id : stem.busIds)
            out << "  Routing node: " << id << "\n";
    }
    return out.str();
}

void writeBounceMetadata(const MidiBouncePlan& plan, const std::filesystem::path& folder)
{
    writeMidiManifestFile(*plan.song, folder / "source-arrangement.json");
    const std::string text = bounceReportText(plan);
    // Binary mode keeps each "\n" as one byte on Windows too; trunc replaces an earlier report.
    std::ofstream file(folder / "Bounce.txt", std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the single check below catches a failed open, write or flush.
    // The manifest written before stays in the folder when this throws.
    file.close();
    if (!file)
        throw std::runtime_error("Could not write bounce metadata.");
}

} // namespace velmora
