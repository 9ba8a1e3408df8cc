/*
 * Turns MIDI links between memory, their JSON form and the live engine, and holds the arithmetic
 * that maps controller values to targets. Reading runs from file text through a parsed document to
 * field checks, and each accepted entry goes in through addMidiLink, so a loaded list obeys the
 * same clash rules as a learned one. Writing goes the other way: writeMidiLinks builds the
 * document, midiLinksText renders it and writeMidiLinksFile replaces the file. The functions keep
 * no state of their own; rekeyMidiLinks works on a binding that its caller keeps between calls.
 */
#include "desktop/workflow/midi_links.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/files/files.h"
#include "platform/files/user_folder.h"

namespace velmora::desktop {

namespace {

// fileText is the stored form and name the displayed one. Changing a fileText makes entries
// already saved with the old text fail the lookup, so they are skipped on reading; a name can
// change freely.
struct ActionRow {
    const char* fileText;
    const char* name;
    bool continuous;
};

// A row's position is the numeric value of its MidiLearnAction: tempo is 5 and sits in the sixth
// row. Both lookup directions rely on this, so rows and enum values must be added or moved
// together.
constexpr std::array<ActionRow, 11> actionRows{{
    {"volume", "volume", true},
    {"pan", "pan", true},
    {"mute", "mute", false},
    {"solo", "solo", false},
    {"plugin-parameter", "parameter", true},
    {"tempo", "Tempo", true},
    {"play", "Play / pause", false},
    {"stop", "Stop", false},
    {"record", "Record", false},
    {"loop", "Loop on / off", false},
    {"metronome", "Metronome on / off", false},
}};

// Null for a value outside the table, which a cast integer can produce. Callers test for it and
// supply their own fallback.
const ActionRow* rowOf(MidiLearnAction action)
{
    const int index = static_cast<int>(action);
    return index >= 0 && index < static_cast<int>(actionRows.size()) ? &actionRows[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}

// A missing property and one of another type both come back as an empty string, so callers need
// only one check for a required text.
std::string textOf(const juce::var& object, const char* key)
{
    const juce::var value = object.getProperty(key, juce::var());
    return value.isString() ? value.toString().toStdString() : std::string();
}

// An integer property; `fallback` when missing or of another type (1.0 is not an integer).
int integerOf(const juce::var& object, const char* key, int fallback)
{
    const juce::var value = object.getProperty(key, juce::var());
    if (value.isInt())
        return static_cast<int>(value);
    if (value.isInt64()) {
        // The range is tested at 64 bits before narrowing. Without that, 4294967297 could wrap to
        // 1 and pass as a valid channel or version.
        const auto wide = static_cast<juce::int64>(value);
        return wide >= -1'000'000 && wide <= 1'000'000 ? static_cast<int>(wide) : fallback;
    }
    return fallback;
}

int clampValue(int value)
{
    return std::clamp(value, 0, 127);
}

} // namespace

std::string midiLearnActionName(MidiLearnAction action)
{
    const ActionRow* row = rowOf(action);
    return row != nullptr ? row->name : "control";
}

std::string midiLearnActionFileText(MidiLearnAction action)
{
    const ActionRow* row = rowOf(action);
    return row != nullptr ? row->fileText : "volume";
}

// The match is exact and case-sensitive, and the row index found is cast straight back to the
// action.
std::optional<MidiLearnAction> midiLearnActionFromFileText(std::string_view text)
{
    for (std::size_t i = 0; i < actionRows.size(); ++i)
        if (text == actionRows[i].fileText)
            return static_cast<MidiLearnAction>(i);
    return std::nullopt;
}

bool isContinuousMidiLearnAction(MidiLearnAction action)
{
    const ActionRow* row = rowOf(action);
    return row != nullptr && row->continuous;
}

bool isChannelMidiLearnAction(MidiLearnAction action)
{
    return action == MidiLearnAction::volume || action == MidiLearnAction::pan || action == MidiLearnAction::mute
        || action == MidiLearnAction::solo;
}

std::string midiLearnKind(MidiLearnAction action)
{
    return isContinuousMidiLearnAction(action) ? "move a knob or fader" : "press a button or pad";
}

// The link is taken by value, so a caller may pass an element of the same list: the erase below
// cannot disturb the copy.
void addMidiLink(std::vector<MidiLink>& links, MidiLink link)
{
    const auto clashes = [&](const MidiLink& old) {
        // An empty project key means every project, so it overlaps with any key. With CC 7 linked
        // in project A, a new CC 7 link for project B leaves it alone, while one with an empty key
        // removes it.
        const bool sameProject =
            old.target.project == link.target.project || old.target.project.empty() || link.target.project.empty();
        return (old.sameAddress(link) && sameProject) || old.target == link.target;
    };
    // The predicate reads link by reference, so the move into the list has to come after the
    // erase.
    links.erase(std::remove_if(links.begin(), links.end(), clashes), links.end());
    links.push_back(std::move(link));
}

// A bad entry is skipped on its own and the rest are still read. When two entries clash, the later
// one wins because addMidiLink removes the earlier.
std::vector<MidiLink> readMidiLinks(const juce::var& document)
{
    std::vector<MidiLink> links;
    if (!document.isObject() || integerOf(document, "version", 0) != 1)
        return links;
    const juce::var list = document.getProperty("links", juce::var());
    const juce::Array<juce::var>* entries = list.getArray();
    if (entries == nullptr)
        return links;
    for (const juce::var& entry : *entries) {
        // Counts accepted links, not entries read, so skipped and replaced entries use up none of
        // the limit.
        if (links.size() >= midiLinkLimit)
            break;
        if (!entry.isObject())
            continue;
        MidiLink link;
        link.device = textOf(entry, "device");
        link.deviceName = textOf(entry, "deviceName");
        // The fallbacks 0 here and -1 for the number lie outside the valid ranges, so a missing or
        // mistyped value is rejected by the range check below.
        link.channel = integerOf(entry, "channel", 0);
        const juce::var note = entry.getProperty("note", juce::var());
        // Only a real boolean true makes a key or pad; a missing value or the number 1 reads as a
        // controller.
        link.note = note.isBool() && static_cast<bool>(note);
        link.number = integerOf(entry, "number", -1);
        const auto action = midiLearnActionFromFileText(textOf(entry, "action"));
        if (link.device.empty() || link.channel < 1 || link.channel > 16 || link.number < 0 || link.number > 127
            || !action.has_value())
            continue;
        // Keys and pads only drive buttons.
        if (link.note && isContinuousMidiLearnAction(*action))
            continue;
        link.target.action = *action;
        link.target.owner = textOf(entry, "owner");
        link.target.plugin = textOf(entry, "plugin");
        link.target.parameter = textOf(entry, "parameter");
        link.target.project = textOf(entry, "project");
        link.target.label = textOf(entry, "label");
        // Both parts are needed to identify a plug-in parameter. The owner may stay empty, since
        // that stands for the master.
        if (*action == MidiLearnAction::pluginParameter
            && (link.target.plugin.empty() || link.target.parameter.empty()))
            continue;
        addMidiLink(links, std::move(link));
    }
    return links;
}

juce::var writeMidiLinks(const std::vector<MidiLink>& links)
{
    juce::Array<juce::var> list;
    for (const MidiLink& link : links) {
        // The raw object passes to the reference-counted var made at the end of the loop body,
        // which then frees it.
        auto* object = new juce::DynamicObject();
        const auto text = [](const std::string& value) { return juce::var(juce::String::fromUTF8(value.c_str())); };
        object->setProperty("device", text(link.device));
        object->setProperty("deviceName", text(link.deviceName));
        object->setProperty("channel", link.channel);
        object->setProperty("note", link.note);
        object->setProperty("number", link.number);
        object->setProperty("action", text(midiLearnActionFileText(link.target.action)));
        object->setProperty("owner", text(link.target.owner));
        object->setProperty("plugin", text(link.target.plugin));
        object->setProperty("parameter", text(link.target.parameter));
        object->setProperty("project", text(link.target.project));
        object->setProperty("label", text(link.target.label));
        list.add(juce::var(object));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty("version", 1);
    root->setProperty("links", list);
    return juce::var(root);
}

std::string midiLinksText(const std::vector<MidiLink>& links)
{
    const juce::String text = juce::JSON::toString(writeMidiLinks(links), false, 15);
    // Line ends are first reduced to LF and then expanded, so an existing CR LF does not become CR
    // CR LF.
    return text.replace("\r\n", "\n").replace("\n", "\r\n").toStdString();
}

// Links of different projects may share a control, and the engine needs that address once. CC 7 on
// channel 1 linked in two projects gives one trigger.
std::vector<MidiLinkTrigger> engineMidiLinks(const std::vector<MidiLink>& links)
{
    std::vector<MidiLinkTrigger> table;
    for (const MidiLink& link : links) {
        MidiLinkTrigger trigger{link.device, link.channel, link.note, link.number};
        if (std::find(table.begin(), table.end(), trigger) == table.end())
            table.push_back(std::move(trigger));
    }
    return table;
}

std::string midiLinkText(const MidiLink& link)
{
    // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
    // escape, which would otherwise take in a following hex digit.
    std::string text =
        (link.note ? "Note " : "CC ") + std::to_string(link.number) + " \xC2\xB7 Ch " + std::to_string(link.channel);
    if (!link.deviceName.empty())
        text += " \xC2\xB7 " + link.deviceName;
    return text;
}

std::string midiLinkProjectKey(const std::optional<std::filesystem::path>& projectPath, std::uint64_t sessionIdentity)
{
    if (projectPath.has_value() && !projectPath->empty()) {
        // The bytes are copied one by one because u8string returns a char8_t string from C++20 on,
        // which does not convert to std::string.
        const auto utf8 = projectPath->u8string();
        return std::string(utf8.begin(), utf8.end());
    }
    return std::string(unsavedProjectPrefix) + std::to_string(sessionIdentity);
}

bool isUnsavedProjectKey(std::string_view key)
{
    // substr clips a key shorter than the prefix, so such a key compares unequal instead of
    // failing.
    return key.substr(0, unsavedProjectPrefix.size()) == unsavedProjectPrefix;
}

// The session identity tells the cases apart: the same identity with a new key is a save, another
// identity is another document. An unchanged pair returns at once, so repeated calls are harmless.
bool rekeyMidiLinks(std::vector<MidiLink>& links, MidiLinkBinding& binding, const std::string& currentKey,
                    std::uint64_t sessionIdentity)
{
    if (sessionIdentity == binding.sessionIdentity) {
        if (currentKey == binding.projectKey)
            return false;
        bool matched = false;
        // An empty remembered key must not be matched, because links with an empty project belong
        // to every project and would be tied to this one.
        if (!binding.projectKey.empty()) {
            const bool firstSave = isUnsavedProjectKey(binding.projectKey);
            // Copies are collected apart because appending to links inside the loop could
            // reallocate it and invalidate the iteration.
            std::vector<MidiLink> copies;
            for (MidiLink& link : links) {
                if (link.target.project != binding.projectKey)
                    continue;
                matched = true;
                if (firstSave) {
                    link.target.project = currentKey;
                } else {
                    // Saved under a new name: the old file keeps its links, the new one gets its own.
                    MidiLink copy = link;
                    copy.target.project = currentKey;
                    copies.push_back(std::move(copy));
                }
            }
            links.insert(links.end(), copies.begin(), copies.end());
        }
        binding.projectKey = currentKey;
        return matched;
    }
    // Taken as a copy because the binding is overwritten before the erase compares against the old
    // key. Going from session 3, never saved, to session 4 erases the links keyed "unsaved:3".
    const std::string previous = binding.projectKey;
    binding.sessionIdentity = sessionIdentity;
    binding.projectKey = currentKey;
    if (!isUnsavedProjectKey(previous))
        return false;
    // The replaced unsaved project can never be opened again.
    const auto before = links.size();
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const MidiLink& link) { return link.target.project == previous; }),
                links.end());
    return links.size() != before;
}

std::string midiControllerKey(const std::string& device, int channel, bool note, int number)
{
    // The letter keeps note 7 and controller 7 on the same channel apart.
    return device + "|" + std::to_string(channel) + (note ? "n" : "c") + std::to_string(number);
}

std::vector<std::string> parameterSubmenuTitles(std::size_t count)
{
    constexpr std::size_t perMenu = 32;
    std::vector<std::string> titles;
    if (count <= perMenu)
        return titles;
    // For 70 parameters the starts are 0, 32 and 64, giving 1-32, 33-64 and 65-70; min cuts the
    // last title to the real count.
    for (std::size_t first = 0; first < count; first += perMenu)
        titles.push_back("Parameters " + std::to_string(first + 1) + "-"
                         + std::to_string(std::min(count, first + perMenu)));
    return titles;
}

float midiVolumeValue(int value, float maximum)
{
    return static_cast<float>(clampValue(value)) * maximum / 127.0f;
}

float midiPanValue(int value)
{
    // Centre is 64, so there are 63 steps above it and 64 below. 127 gives 1, 1 gives -1, and 0
    // would give about -1.016, which the outer clamp brings back to -1.
    return std::clamp(static_cast<float>(clampValue(value) - 64) / 63.0f, -1.0f, 1.0f);
}

double midiTempoValue(int value)
{
    // One step is one beat per minute, from 60 at value 0 to 187 at 127.
    return static_cast<double>(clampValue(value)) + 60.0;
}

float midiParameterValue(int value)
{
    return static_cast<float>(clampValue(value)) / 127.0f;
}

// A note with value 0 is not a press, as MIDI uses velocity 0 for a release. For a controller the
// sequence 0, 127, 127, 0, 64 presses twice, at the first 127 and at 64, so the caller must pass
// on the last value seen.
bool isMidiButtonPress(bool note, int value, std::optional<int> previous)
{
    if (note)
        return value > 0;
    return value >= 64 && (!previous.has_value() || *previous < 64);
}

std::vector<MidiLink> readMidiLinksFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    const juce::String text = file.loadFileAsString();
    juce::var document;
    if (juce::JSON::parse(text, document).failed()) {
        // Kept for the user before the next change of the list overwrites it.
        file.copyFileTo(file.getSiblingFile("MidiControllerLinks.damaged.json"));
        return {};
    }
    return readMidiLinks(document);
}

bool writeMidiLinksFile(const juce::File& file, const std::string& text)
{
    const juce::File folder = file.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;
    const std::filesystem::path target = file.getFullPathName().toStdString();
    // The temporary file sits beside the target, so the rename stays within one folder. Its
    // destructor removes it when a step below fails and returns early.
    const juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    const std::filesystem::path temporaryPath = temporary.getFile().getFullPathName().toStdString();
    {
        UniqueDescriptor out(openRegularFile(
            temporaryPath, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow,
            0644));
        if (out.get() < 0 || writeAll(out.get(), text.data(), text.size()) != 0)
            return false;
        // Flush and close are both checked before the rename, since a write error may show up only
        // there. Releasing the descriptor leaves the close to the checked call, so it is not
        // closed twice.
        if (flushDescriptor(out.get()) != 0 || closeReportingErrors(out.release()) != 0)
            return false;
    }
    // The rename syncs the folder; the temporary name is then gone.
    return replaceFile(temporaryPath, target) == 0;
}

juce::File userMidiLinksFile()
{
    return userVelmoraFile("MidiControllerLinks.json");
}

} // namespace velmora::desktop
