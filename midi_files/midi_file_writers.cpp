/*
 * Checks a song for MIDI export, builds the MIDI bytes and the JSON manifest in memory, then saves
 * them. Single exports and stems both go through one helper that validates the range, makes both
 * outputs and saves them as a pair. That helper leaves the project limit check to its callers,
 * which run it once per export. The stems path also inspects the target folder before creating
 * anything and ends with a manifest of the whole song.
 */
#include "midi_files/midi_file_writers.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "midi_files/midi_manifest.h"
#include "model/song.h"
#include "project_format/atomic_file.h"
#include "project_format/project_limits.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Changes only A to Z, so the result does not depend on the locale and the bytes of multi-byte
// characters stay as they are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The song has passed validateProjectLimits.
void writeCheckedMidiWithManifest(const Song& song, const fs::path& midiPath, MidiExportRange range)
{
    range = validateMidiExportRange(song, range);
    requireMidiTracks(song, range);
    checkNestedSamePitchNotes(song, range);
    const MidiBytes bytes = writeStandardMidiFile(song, range);
    const std::string manifest = writeMidiManifest(song, range);
    const fs::path manifestPath = midiManifestPath(midiPath);
    // Both outputs are measured before the first save, so an oversized manifest cannot leave a
    // lone MIDI file behind.
    if (bytes.size() > midiFileLimit || manifest.size() > midiFileLimit)
        throw std::runtime_error("MIDI or companion manifest exceeds the 64 MiB safety limit.");
    saveFileAtomically(midiPath, bytes);
    saveFileAtomically(manifestPath, manifest, midiFileLimit);
}

} // namespace

fs::path midiManifestPath(const fs::path& midiPath)
{
    fs::path manifest = midiPath;
    if (midiPath.filename().has_extension())
        manifest.replace_extension(".json");
    else
        manifest += ".json";
    return manifest;
}

// Works byte by byte: a run of bytes outside letters, digits and '-' becomes one underscore, so
// "Lead  Synth" gives "Lead_Synth". The index prefix keeps tracks with equal names apart.
std::string midiStemFileName(std::size_t trackIndex, const std::string& trackName)
{
    std::string name;
    for (const char c : trackName) {
        if (name.size() >= 80)
            break;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (plain)
            name += c;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    if (name.empty())
        name = "Part";
    char number[32];
    std::snprintf(number, sizeof number, "%02zu", trackIndex + 1);
    return std::string(number) + "_" + name + ".mid";
}

void writeMidiWithManifest(const Song& song, const fs::path& midiPath, MidiExportRange range)
{
    // The manifest path would equal a ".json" MIDI path, and the second save would replace the
    // first. Lower-casing also catches "song.JSON", which is the same file as "song.json" on a
    // case-insensitive file system.
    if (lowerAscii(midiPath.filename().extension().string()) == ".json")
        throw std::runtime_error("Use a .mid or .midi file name, not .json.");
    validateProjectLimits(song, true, true);
    writeCheckedMidiWithManifest(song, midiPath, range);
}

void writeMidiStems(const Song& song, const fs::path& folder)
{
    const std::string& native = folder.native();
    if (native.empty() || native.find('\0') != std::string::npos)
        throw std::runtime_error("Choose a stems folder without NUL bytes in its path.");
    validateProjectLimits(song, true, true);
    MidiExportRange whole = validateMidiExportRange(song, {-1, 0, -1, false});
    requireMidiTracks(song, whole);
    checkNestedSamePitchNotes(song, whole);

    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // These three errors fall through, so that create_directories either makes the missing folder
    // or reports the failure.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::invalid_argument
        && error != std::errc::not_a_directory)
        throw std::runtime_error("Cannot inspect stems folder: " + error.message());
    if (!error && fs::exists(status)) {
        if (!fs::is_directory(status))
            throw std::runtime_error("Choose a folder for MIDI stems, not an existing file.");
        const bool empty = fs::is_empty(folder, error);
        if (error)
            throw std::runtime_error("Cannot inspect stems folder contents: " + error.message());
        if (!empty)
            throw std::runtime_error(
                "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    }
    MidiExportRange manifestRange{-1, 0, -1, false};
    // Built before the folder is created, so a refusal here leaves the disk untouched.
    const std::string arrangement = writeMidiManifest(song, manifestRange);
    if (arrangement.size() > midiFileLimit)
        throw std::runtime_error("The stem arrangement manifest exceeds the 64 MiB safety limit.");
    fs::create_directories(folder, error);
    if (error)
        throw std::runtime_error("Cannot create stems folder: " + error.message());

    // The index counts every track, so MIDI, audio, MIDI gives the prefixes 01 and 03.
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].kind == 0)
            writeCheckedMidiWithManifest(song, folder / midiStemFileName(i, song.tracks[i].name),
                                         {static_cast<std::int32_t>(i), 0, -1, false});
    saveFileAtomically(folder / "arrangement.json", arrangement, midiFileLimit);
}

void writeMidiManifestFile(const Song& song, const fs::path& path)
{
    validateProjectLimits(song, false, false);
    MidiExportRange whole{-1, 0, -1, false};
    saveFileAtomically(path, writeMidiManifest(song, whole), midiFileLimit);
}

} // namespace velmora
