// The MIDI controller links model: the file's reader and writer, the add rule, the
// binding of links to projects, the engine's reserved table and the controller value maps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/workflow/midi_links.h"

namespace velmora::desktop {
namespace {

// A text that does not parse is reported with EXPECT, which does not stop the caller, and the
// whole text is printed with the failure.
juce::var parse(const std::string& text)
{
    juce::var document;
    EXPECT_TRUE(juce::JSON::parse(juce::String::fromUTF8(text.c_str()), document).wasOk()) << text;
    return document;
}

// The shared fields come first, so a caller can override one by naming it again:
// entry("\"number\":2") holds number 7 and then 2, and the object ends up with 2. The caller's
// fields must not be empty, as a comma is always put before them.
std::string entry(const std::string& fields)
{
    return "{\"device\":\"dev\",\"channel\":1,\"number\":7,\"action\":\"volume\"," + fields + "}";
}

// The version is pasted in as raw JSON, so "1" and "1.0" reach the reader as different kinds of
// number.
std::string file(const std::vector<std::string>& entries, const std::string& version = "1")
{
    std::string text = "{\"version\":" + version + ",\"links\":[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i > 0 ? "," : "") + entries[i];
    return text + "]}";
}

// Channel and note keep their defaults, which the engine table below shows to be channel 1 and a
// controller. The label is built from owner and action, as in "track-1 volume".
MidiLink link(const std::string& device, int number, MidiLearnAction action, const std::string& owner = {},
              const std::string& project = {})
{
    MidiLink made;
    made.device = device;
    made.number = number;
    made.target.action = action;
    made.target.owner = owner;
    made.target.project = project;
    made.target.label = owner + " " + midiLearnActionName(action);
    return made;
}

TEST(MidiLinks, TheReaderDropsWhatCannotBeALink)
{
    // One file text and the number of links that must come out of it; the description is printed
    // when the count is wrong.
    struct Case {
        const char* what;
        std::string text;
        std::size_t loaded;
    };
    // The limits are tried just outside their ends: channels 0 and 17, number 128. A version must
    // be present and be the integer 1, so 1.0 is refused as well. A bad entry costs only itself:
    // in "not an object" the 3 and the text are skipped and the good link after them still loads.
    // The parameter cases name the action twice, and the second one replaces "volume".
    const Case cases[] = {
        {"a good link", file({entry("\"owner\":\"t\"")}), 1},
        {"channel 0", file({"{\"device\":\"d\",\"channel\":0,\"number\":7,\"action\":\"volume\"}"}), 0},
        {"channel 17", file({"{\"device\":\"d\",\"channel\":17,\"number\":7,\"action\":\"volume\"}"}), 0},
        {"a key on pan", file({"{\"device\":\"d\",\"channel\":1,\"note\":true,\"number\":7,\"action\":\"pan\"}"}), 0},
        {"a key on mute", file({"{\"device\":\"d\",\"channel\":1,\"note\":true,\"number\":7,\"action\":\"mute\"}"}), 1},
        {"version 2", file({entry("\"owner\":\"t\"")}, "2"), 0},
        {"no version", "{\"links\":[" + entry("\"owner\":\"t\"") + "]}", 0},
        {"version 1.0", file({entry("\"owner\":\"t\"")}, "1.0"), 0},
        {"links as an object", "{\"version\":1,\"links\":{\"a\":" + entry("\"owner\":\"t\"") + "}}", 0},
        {"an unknown key", file({entry("\"colour\":\"red\"")}), 1},
        {"no device", file({"{\"channel\":1,\"number\":7,\"action\":\"volume\"}"}), 0},
        {"number 128", file({"{\"device\":\"d\",\"channel\":1,\"number\":128,\"action\":\"volume\"}"}), 0},
        {"no number", file({"{\"device\":\"d\",\"channel\":1,\"action\":\"volume\"}"}), 0},
        {"channel as text", file({"{\"device\":\"d\",\"channel\":\"1\",\"number\":7,\"action\":\"volume\"}"}), 0},
        {"action in upper case", file({"{\"device\":\"d\",\"channel\":1,\"number\":7,\"action\":\"Volume\"}"}), 0},
        {"parameter without slot", file({entry("\"action\":\"plugin-parameter\",\"parameter\":\"p\"")}), 0},
        {"parameter with slot", file({entry("\"action\":\"plugin-parameter\",\"plugin\":\"s\",\"parameter\":\"p\"")}),
         1},
        {"not an object", file({"3", "\"text\"", entry("\"owner\":\"t\"")}), 1},
        {"a root array", "[1,2]", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readMidiLinks(parse(c.text)).size(), c.loaded) << c.what;
}

// Two links clash when they share a control or a target, and the reader settles it by file order.
// The project counts on both sides, so equal controls in two saved projects do not clash.
TEST(MidiLinks, ALaterEntryWinsOverAnEarlierOneWithItsControlOrTarget)
{
    // Same control, other targets: the later one stays.
    auto links = readMidiLinks(parse(file({entry("\"owner\":\"first\""), entry("\"owner\":\"second\"")})));
    // ASSERT stops the test here, because indexing an empty list below would be undefined.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target.owner, "second");
    // Same target, other controls: the later one stays.
    links = readMidiLinks(parse(file({entry("\"owner\":\"t\",\"number\":1"), entry("\"owner\":\"t\",\"number\":2")})));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].number, 2);
    // A note and a controller of the same number are two controls; the label is no part of a target.
    links = readMidiLinks(parse(file({entry("\"action\":\"mute\",\"owner\":\"a\",\"label\":\"x\""),
                                      entry("\"action\":\"mute\",\"note\":true,\"owner\":\"b\""),
                                      entry("\"action\":\"mute\",\"owner\":\"a\",\"number\":9,\"label\":\"y\"")})));
    // The third entry has the target of the first, since only label and number differ, so the
    // first is dropped. What remains is the note link of "b" and then number 9 of "a", in file
    // order.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].target.owner, "b");
    EXPECT_EQ(links[1].number, 9);
    // One control in two saved projects: both stay; a global link on it replaces both.
    links = readMidiLinks(parse(
        file({entry("\"owner\":\"t\",\"project\":\"/a.vlmp\""), entry("\"owner\":\"t\",\"project\":\"/b.vlmp\"")})));
    EXPECT_EQ(links.size(), 2u);
    links = readMidiLinks(parse(file({entry("\"owner\":\"t\",\"project\":\"/a.vlmp\""),
                                      entry("\"owner\":\"t\",\"project\":\"/b.vlmp\""), entry("\"owner\":\"\"")})));
    ASSERT_EQ(links.size(), 1u);
    // An empty project marks a global link, which is why the one survivor must be the third entry.
    EXPECT_TRUE(links[0].target.project.empty());
}

// A list of up to 32 needs no submenus, which the empty result says. Above that each title covers
// 32 and the last ends at the count: 70 gives 32, 32 and 6, while 33 leaves a range of one,
// "33-33".
TEST(MidiLinks, LongParameterListsAreSplitIntoSubmenusOf32)
{
    EXPECT_TRUE(parameterSubmenuTitles(32).empty());
    EXPECT_EQ(parameterSubmenuTitles(70),
              (std::vector<std::string>{"Parameters 1-32", "Parameters 33-64", "Parameters 65-70"}));
    EXPECT_EQ(parameterSubmenuTitles(33), (std::vector<std::string>{"Parameters 1-32", "Parameters 33-33"}));
}

// Every entry has its own device and its own owner, so no two clash and only the size limit can
// shorten the list.
TEST(MidiLinks, SixHundredLinksLoadAsTheFirst512)
{
    std::vector<std::string> entries;
    for (int i = 0; i < 600; ++i)
        entries.push_back("{\"device\":\"d" + std::to_string(i)
                          + "\",\"channel\":1,\"number\":1,\"action\":\"mute\","
                            "\"owner\":\"t"
                          + std::to_string(i) + "\"}");
    const auto links = readMidiLinks(parse(file(entries)));
    // At the limit the earliest entries win, d0 to d511, unlike a clash, where the later one does.
    ASSERT_EQ(links.size(), 512u);
    EXPECT_EQ(links.front().device, "d0");
    EXPECT_EQ(links.back().device, "d511");
}

TEST(MidiLinks, TheWrittenTextRoundTripsInKeyOrderWithCrLfAndNoBom)
{
    std::vector<MidiLink> links = {link("keys", 7, MidiLearnAction::volume, "track-1", "/songs/a.vlmp"),
                                   link("pads", 36, MidiLearnAction::pluginParameter, "", "/songs/a.vlmp")};
    // The two bytes are one accented letter in UTF-8, so the round trip also covers text outside
    // ASCII.
    links[0].deviceName = "Studio Keys \xC3\xA9";
    links[1].note = false;
    links[1].channel = 10;
    links[1].target.plugin = "eq";
    links[1].target.parameter = "gain";
    links.push_back(link("pads", 40, MidiLearnAction::metronome));
    links.back().note = true;
    const std::string text = midiLinksText(links);
    // Searching backwards from position 0 can match only at position 0, so this holds only if the
    // brace is the very first byte.
    EXPECT_NE(text.rfind("{", 0), std::string::npos); // no byte-order mark before the object
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    // Finding one CR LF above does not rule out a bare line feed elsewhere, so each one is checked
    // for the carriage return before it.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at " << i;
    const char* keys[] = {"\"device\"", "\"deviceName\"", "\"channel\"",   "\"note\"",    "\"number\"", "\"action\"",
                          "\"owner\"",  "\"plugin\"",     "\"parameter\"", "\"project\"", "\"label\""};
    // Each search starts where the key before it was found, so a key written too early is missed
    // and fails the check. The quotes belong to the pattern, which keeps "device" from matching
    // "deviceName".
    std::size_t at = text.find("\"links\"");
    for (const char* key : keys) {
        const std::size_t next = text.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
    // The file's word for this action differs from its display name, which is only "parameter".
    EXPECT_NE(text.find("\"action\": \"plugin-parameter\""), std::string::npos);
    EXPECT_NE(text.find("\"note\": true"), std::string::npos);
    // Comparing whole lists means the order of the links has to survive as well as their values.
    EXPECT_EQ(readMidiLinks(parse(text)), links);
}

// The device name is shown only when there is one: the pad has none, so its text ends after the
// channel and does not fall back on the device id "pads".
TEST(MidiLinks, LinkTextAndTheEngineTable)
{
    MidiLink studio = link("keys", 7, MidiLearnAction::volume);
    studio.deviceName = "Studio Keys";
    EXPECT_EQ(midiLinkText(studio), "CC 7 \xC2\xB7 Ch 1 \xC2\xB7 Studio Keys");
    MidiLink pad = link("pads", 36, MidiLearnAction::mute);
    pad.note = true;
    pad.channel = 10;
    EXPECT_EQ(midiLinkText(pad), "Note 36 \xC2\xB7 Ch 10");

    // One address per control, first occurrence first, links of other projects included.
    MidiLink copy = studio;
    copy.target.project = "/other.vlmp";
    // The copy differs from the first link only in its project, which is no part of an address, so
    // three links give two triggers.
    const auto table = engineMidiLinks({studio, pad, copy});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], (MidiLinkTrigger{"keys", 1, false, 7}));
    EXPECT_EQ(table[1], (MidiLinkTrigger{"pads", 10, true, 36}));
}

// A saved project is known by its path and an unsaved one by its document number. The unsaved test
// looks at the start of the key only, so a path that merely contains "unsaved:" counts as saved.
TEST(MidiLinks, ProjectKeysFollowTheDocument)
{
    EXPECT_EQ(midiLinkProjectKey(std::nullopt, 42), "unsaved:42");
    EXPECT_EQ(midiLinkProjectKey(std::filesystem::path("/songs/a.vlmp"), 42), "/songs/a.vlmp");
    EXPECT_TRUE(isUnsavedProjectKey("unsaved:42"));
    EXPECT_FALSE(isUnsavedProjectKey("/unsaved:42"));

    std::vector<MidiLink> links = {link("d", 1, MidiLearnAction::volume, "t", "unsaved:5"),
                                   link("d", 2, MidiLearnAction::tempo)};
    // The binding carries the last key and document number from call to call, so the calls below
    // build on each other and must keep their order. Each result tells whether the list was
    // changed.
    MidiLinkBinding binding;
    EXPECT_FALSE(rekeyMidiLinks(links, binding, "unsaved:5", 5)); // the first look only remembers
    // A first save moves the unsaved project's links to the file.
    EXPECT_TRUE(rekeyMidiLinks(links, binding, "/a.vlmp", 5));
    // The document number is still 5 while the key went from unsaved to a path, so the link is
    // moved and not copied.
    EXPECT_EQ(links[0].target.project, "/a.vlmp");
    EXPECT_FALSE(rekeyMidiLinks(links, binding, "/a.vlmp", 5));
    // Save as: the old file keeps its link and the new one gets a copy, even on the same control.
    EXPECT_TRUE(rekeyMidiLinks(links, binding, "/b.vlmp", 5));
    // The copy is added at the end, after the global tempo link at index 1, so the new project's
    // link is at index 2.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].target.project, "/a.vlmp");
    EXPECT_EQ(links[2].target.project, "/b.vlmp");
    EXPECT_TRUE(links[2].sameAddress(links[0]));
    // Another document keeps saved projects' links.
    EXPECT_FALSE(rekeyMidiLinks(links, binding, "unsaved:6", 6));
    EXPECT_EQ(links.size(), 3u);
    // Replacing an unsaved project erases its links; global ones stay.
    links.push_back(link("d", 3, MidiLearnAction::mute, "u", "unsaved:6"));
    // The document number changes from 6 to 7 while the binding still holds "unsaved:6", so the
    // link just added goes and the list falls from four back to three.
    EXPECT_TRUE(rekeyMidiLinks(links, binding, "/c.vlmp", 7));
    EXPECT_EQ(links.size(), 3u);
    EXPECT_EQ(links[1].target.action, MidiLearnAction::tempo);
}

TEST(MidiLinks, ControllerValuesAndPresses)
{
    struct Case {
        int value;
        float trackLevel, busLevel, pan;
        double tempo;
    };
    // Values outside 0 to 127 are clamped: -5 acts as 0 and 300 as 127. Volume is value / 127
    // times the maximum, so 64 on a bus gives 128/127. Tempo is 60 plus the value, 124 at 64. Pan
    // has an exact centre at 64, where a straight line would give about 0.008.
    const Case cases[] = {
        {0, 0.0f, 0.0f, -1.0f, 60.0},   {64, 64.0f / 127.0f, 128.0f / 127.0f, 0.0f, 124.0},
        {127, 1.0f, 2.0f, 1.0f, 187.0}, {-5, 0.0f, 0.0f, -1.0f, 60.0},
        {300, 1.0f, 2.0f, 1.0f, 187.0},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(midiVolumeValue(c.value, 1.0f), c.trackLevel) << c.value;
        EXPECT_FLOAT_EQ(midiVolumeValue(c.value, 2.0f), c.busLevel) << c.value;
        EXPECT_FLOAT_EQ(midiPanValue(c.value), c.pan) << c.value;
        EXPECT_DOUBLE_EQ(midiTempoValue(c.value), c.tempo) << c.value;
    }
    // 0, 127, 127, 0, 127 on a button: two presses.
    std::optional<int> previous;
    int presses = 0;
    for (const int value : {0, 127, 127, 0, 127}) {
        // A press is a rise, so the previous value is updated only after the check. The repeated
        // 127 has 127 before it and does not count.
        presses += isMidiButtonPress(false, value, previous) ? 1 : 0;
        previous = value;
    }
    EXPECT_EQ(presses, 2);
    // With no earlier value the number alone decides, and 64 is the lowest that presses.
    EXPECT_TRUE(isMidiButtonPress(false, 64, std::nullopt));
    EXPECT_FALSE(isMidiButtonPress(false, 63, std::nullopt));
    EXPECT_TRUE(isMidiButtonPress(true, 1, 100)); // every key strike presses
    // The letter, c for a controller and n for a note, keeps the two apart when device, channel
    // and number are equal.
    EXPECT_EQ(midiControllerKey("d", 1, false, 7), "d|1c7");
    EXPECT_EQ(midiControllerKey("d", 10, true, 36), "d|10n36");
}

TEST(MidiLinks, ActionNamesAndKinds)
{
    EXPECT_EQ(midiLearnActionName(MidiLearnAction::pluginParameter), "parameter");
    // A number outside the enum gets a fallback text and not an error, and the two functions fall
    // back differently: "control" for display, "volume" for the file.
    EXPECT_EQ(midiLearnActionName(static_cast<MidiLearnAction>(11)), "control");
    EXPECT_EQ(midiLearnActionFileText(static_cast<MidiLearnAction>(-1)), "volume");
    EXPECT_EQ(midiLearnKind(MidiLearnAction::tempo), "move a knob or fader");
    EXPECT_EQ(midiLearnKind(MidiLearnAction::loop), "press a button or pad");
    // The actions run from 0 to 10, and each one's file text must read back as the same action, or
    // saved links would change their meaning.
    for (int i = 0; i <= 10; ++i) {
        const auto action = static_cast<MidiLearnAction>(i);
        EXPECT_EQ(midiLearnActionFromFileText(midiLearnActionFileText(action)), action) << i;
    }
}

// The temporary file's unique path is used as a folder name. Each member is built from the one
// above it, so their order matters. A folder with content is not removed by juce::TemporaryFile,
// so each test ends by deleting it recursively.
struct LinksFolder {
    juce::TemporaryFile folder{"midi-links"};
    juce::File dir = folder.getFile();
    juce::File target = dir.getChildFile("Velmora").getChildFile("MidiControllerLinks.json");
};

TEST(MidiLinksFile, AFileThatDoesNotParseIsKeptAsDamagedAndReadsAsNone)
{
    LinksFolder f;
    ASSERT_TRUE(f.target.create().wasOk());
    ASSERT_TRUE(f.target.replaceWithText("{\"version\":1,\"links\":[")); // cut short
    EXPECT_TRUE(readMidiLinksFile(f.target).empty());
    const juce::File damaged = f.target.getSiblingFile("MidiControllerLinks.damaged.json");
    ASSERT_TRUE(damaged.existsAsFile());
    // The copy keeps the broken text unchanged, so nothing the user had is lost when the original
    // is next replaced.
    EXPECT_EQ(damaged.loadFileAsString(), "{\"version\":1,\"links\":[");
    EXPECT_TRUE(f.target.existsAsFile()); // the original stays until the next change
    EXPECT_TRUE(readMidiLinksFile(f.dir.getChildFile("missing.json")).empty());
    f.dir.deleteRecursively();
}

TEST(MidiLinksFile, WritingReplacesTheFileOrLeavesItWhole)
{
    LinksFolder f;
    const std::vector<MidiLink> links = {link("keys", 7, MidiLearnAction::tempo)};
    ASSERT_TRUE(writeMidiLinksFile(f.target, midiLinksText(links))); // creates the folder
    EXPECT_EQ(readMidiLinksFile(f.target), links);
    // The raw bytes are compared, because loading the file as a string could hide a byte-order
    // mark or a changed encoding.
    const juce::MemoryBlock bytes = [&] {
        juce::MemoryBlock block;
        f.target.loadFileAsData(block);
        return block;
    }();
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), midiLinksText(links));
    // Only the file itself is left in the folder: no temporary beside it.
    EXPECT_EQ(f.target.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    // A folder that cannot be made leaves nothing written.
    const juce::File blocked = f.dir.getChildFile("plain-file");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    // The parent of this path is a plain file, so no folder can be made there and the writer must
    // return false.
    EXPECT_FALSE(writeMidiLinksFile(blocked.getChildFile("MidiControllerLinks.json"), midiLinksText(links)));
    f.dir.deleteRecursively();
}

} // namespace
} // namespace velmora::desktop
