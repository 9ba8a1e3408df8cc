/*
 * Checks how a Sound Lab patch is kept in a plug-in slot: as an XML descriptor that picks a
 * factory patch and adjusts parameters, and as a base64 text holding a binary record. A saved
 * record takes the place of the descriptor's patch, yet the descriptor must still be valid.
 * Refusals are compared by their full sentence, which also pins down which check speaks first when
 * an input has several faults. The helpers build a valid slot or record, and each case then
 * damages one part of it. The last test asks whether a slot holds a drum kit, which goes through
 * the same reading rules.
 */
#include "instruments/sound_lab/sound_lab_state_text.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills every field so the slot is accepted as a Sound Lab instrument. With the default empty
// state, the patch comes from the descriptor alone.
PluginState soundLabSlot(std::string description, std::string state = {})
{
    PluginState slot;
    slot.id = "builtin-1";
    slot.name = "Velmora Sound Lab";
    slot.format = "Velmora";
    slot.identifier = "velmora.instrument.aisynth";
    slot.descriptionXml = std::move(description);
    slot.state = std::move(state);
    slot.instrument = true;
    return slot;
}

// Names no preset, so it stands for factory patch 2. It is 31 bytes long, the number used in the
// descriptor size cases.
const char* const plainDescriptor = "<VELMORA instrument=\"aisynth\"/>";

// Success gives "accepted", so a case table can list accepted and refused inputs in one column.
template <typename Action>
std::string refusal(Action action)
{
    return tests::refusalOf<std::invalid_argument>(action, "accepted");
}

// The patch that was read is dropped; only the outcome matters here.
std::string readRefusal(const PluginState& slot)
{
    return refusal([&] { readSoundLabState(slot); });
}

// A saved record assembled field by field, so a test can damage any one of them.
struct Record {
    // The defaults form a valid record. Nothing ties the fields together, so a test can make them
    // disagree on purpose.
    std::uint32_t magic = soundLabRecordMagic;
    std::uint32_t version = 1;
    std::uint64_t tag = 7;
    std::string name = "Saved";
    // Kept apart from the number of entries, so the count can be wrong while the entries stay
    // whole.
    std::uint32_t count = 235;
    // A vector instead of a map, so that a record can repeat an id or hold its entries in any
    // order.
    std::vector<std::pair<std::string, float>> entries;

    explicit Record(const SoundLabPatch& patch) : entries(patch.parameters.begin(), patch.parameters.end()) {}

    // Writes the fields as they stand and checks nothing, unlike the real writer, which refuses
    // invalid patches.
    Bytes bytes() const
    {
        Bytes out;
        // Lowest byte first by shifting, whatever the byte order of the machine: 235 in four bytes
        // becomes 235, 0, 0, 0.
        const auto integer = [&](std::uint64_t value, int size) {
            for (int i = 0; i < size; ++i)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        // No length is stored; the zero byte alone marks the end of a text.
        const auto text = [&](const std::string& value) {
            out.insert(out.end(), value.begin(), value.end());
            out.push_back(0);
        };
        integer(magic, 4);
        integer(version, 4);
        integer(tag, 8);
        text(name);
        integer(count, 4);
        for (const auto& [id, value] : entries) {
            text(id);
            // The float's bits are copied unchanged, so no rounding can creep in. A value of 0.25
            // has the bits 0x3E800000 and is written as 00 00 80 3E.
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, 4);
            integer(bits, 4);
        }
        return out;
    }
};

// The base64 layer is always valid here, so a refusal comes from the record itself or from the
// given descriptor.
PluginState slotWithRecord(const Bytes& bytes, const char* description = plainDescriptor)
{
    return soundLabSlot(description, encodeSoundLabBase64(bytes));
}

TEST(SoundLabStateText, RoundTripIsByteIdentical)
{
    std::vector<SoundLabPatch> patches;
    for (int index = 0; index < 8; ++index)
        patches.push_back(makeSoundLabFactoryPatch(index));
    SoundLabPatch edited = makeSoundLabFactoryPatch(5);
    // The first part takes 12 bytes, as ö and ß need two each and the dash three; 12 + 148 = 160.
    // The length is counted in bytes, not in characters.
    edited.name = "Größe — " + std::string(148, 'x'); // 160 bytes of UTF-8
    // With every bit set, a tag that passed through a signed or floating-point number would come
    // back changed.
    edited.tag = 0xFFFFFFFFFFFFFFFFull;
    edited.parameters["cutoff"] = 25.0f;
    edited.parameters["fine"] = -0.37f;
    edited.parameters["pad15.pitchDecay"] = 1.0f;
    patches.push_back(edited);
    ASSERT_EQ(edited.name.size(), 160u);
    SoundLabPatch unnamed = makeSoundLabFactoryPatch(0);
    // An empty name is valid and must survive as an empty name.
    unnamed.name.clear();
    patches.push_back(unnamed);

    for (const SoundLabPatch& patch : patches) {
        SCOPED_TRACE(patch.name);
        const std::string text = writeSoundLabState(patch);
        // The descriptor stands for factory patch 2, so for the other patches a result taken from
        // it instead of the text would not match.
        const SoundLabPatch read = readSoundLabState(soundLabSlot(plainDescriptor, text));
        EXPECT_EQ(read, patch);
        // Writing the patch again must give the same text, which rules out two spellings of one
        // patch.
        EXPECT_EQ(writeSoundLabState(read), text);
    }
}

TEST(SoundLabStateText, RecordLayout)
{
    const SoundLabPatch patch = makeSoundLabFactoryPatch(3);
    const Bytes record = writeSoundLabPatchRecord(patch);
    // The first eight bytes are the magic and version 1, the last eight the patch's tag, lowest
    // byte first.
    const Bytes head{0x59, 0x53, 0x49, 0x41, 1, 0, 0, 0, 0x03, 0x48, 0x54, 0x4E, 0x59, 0x53, 0x49, 0x41};
    ASSERT_GT(record.size(), head.size());
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 16), head);
    const std::string name = "Concrete 808";
    EXPECT_EQ(std::string(record.begin() + 16, record.begin() + 16 + static_cast<long>(name.size())), name);
    // The 12-byte name fills bytes 16 to 27 and its zero is byte 28, so the count starts at 17 +
    // 12 = 29 and the entries at 33.
    const std::size_t count = 17 + name.size();
    EXPECT_EQ(record[count - 1], 0);
    EXPECT_EQ(Bytes(record.begin() + static_cast<long>(count), record.begin() + static_cast<long>(count) + 4),
              (Bytes{235, 0, 0, 0}));
    // Entries in byte order of their ids: "attack" is first, "width" last.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[count + 4])), "attack");
    // Adds up every entry, so padding or an extra field anywhere in the record would show in the
    // total.
    std::size_t expectedSize = count + 4;
    for (const auto& [id, value] : patch.parameters)
        expectedSize += id.size() + 1 + 4;
    EXPECT_EQ(record.size(), expectedSize);
    // The last entry ends the record: five letters, a zero and four value bytes put its id ten
    // bytes before the end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[record.size() - 4 - 6])), "width");

    // A writer never emits what the reader refuses.
    SoundLabPatch broken = patch;
    broken.parameters["mode"] = 9.0f;
    EXPECT_EQ(refusal([&] { writeSoundLabState(broken); }), "Invalid Sound Lab parameter value.");
}

TEST(SoundLabStateText, SavedPatchWinsButDescriptorIsStillChecked)
{
    const SoundLabPatch synth = makeSoundLabFactoryPatch(6);
    const std::string text = writeSoundLabState(synth);
    // The descriptor asks for the first factory patch while the state holds the one at index 6, so
    // the result shows which of them wins.
    const char* drums = "<VELMORA instrument=\"aisynth\" preset=\"aisynth-1\"/>";
    EXPECT_EQ(readSoundLabState(soundLabSlot(drums, text)), synth);
    // The state alone would be readable; the unknown preset still refuses the slot.
    EXPECT_EQ(readRefusal(soundLabSlot("<VELMORA instrument=\"aisynth\" preset=\"aisynth-9\"/>", text)),
              "Unknown Sound Lab preset.");
    EXPECT_EQ(readRefusal(soundLabSlot("", text)), "Invalid Sound Lab descriptor size.");
}

TEST(SoundLabStateText, OnlyVelmoraSoundLabInstrumentSlots)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a single field of an otherwise valid slot.
        void (*change)(PluginState&);
    };
    const Case cases[] = {
        {"other format", [](PluginState& s) { s.format = "VST3"; }},
        {"effect slot", [](PluginState& s) { s.instrument = false; }},
        {"drum synth", [](PluginState& s) { s.identifier = "velmora.instrument.drumsynth"; }},
        {"identity case", [](PluginState& s) { s.identifier = "velmora.instrument.AISynth"; }},
    };
    for (const Case& c : cases) {
        PluginState slot = soundLabSlot(plainDescriptor);
        c.change(slot);
        EXPECT_EQ(readRefusal(slot), "Not a Velmora Sound Lab state.") << c.what;
    }
}

TEST(SoundLabDescriptor, AcceptedForms)
{
    // Preset numbers in descriptors start at 1 and factory indexes at 0: "aisynth-3" and a missing
    // preset both mean index 2, which is the base of this patch.
    SoundLabPatch cutoff = makeSoundLabFactoryPatch(2);
    cutoff.parameters["cutoff"] = 1800.0f;
    SoundLabPatch drums = makeSoundLabFactoryPatch(0);
    drums.parameters["pad3.gain"] = 0.25f;
    drums.parameters["mode"] = 0.0f;
    struct Case {
        const char* what;
        std::string descriptor;
        SoundLabPatch expected;
    };
    // The parser is lenient about layout: blanks after the opening bracket and around the equals
    // sign, either kind of quote, and attributes without a blank between them. It also lets extra
    // attributes such as "note" pass on the root element. The comparison is exact, so "1.8e3" and
    // "+1800" must give the very same float as 1800.
    const Case cases[] = {
        {"instrument only", "<VELMORA instrument=\"aisynth\"/>", makeSoundLabFactoryPatch(2)},
        {"empty preset", "<VELMORA instrument=\"aisynth\" preset=\"\"/>", makeSoundLabFactoryPatch(2)},
        {"factory attributes", "<VELMORA soundVersion=\"2\" instrument=\"aisynth\" preset=\"aisynth-8\"/>",
         makeSoundLabFactoryPatch(7)},
        {"xml header and layout",
         "  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<\tVELMORA instrument = 'aisynth' preset='aisynth-3' >\n"
         "  <PARAM id=\"cutoff\" value=\"1800\"/>\n</VELMORA>\r\n",
         cutoff},
        {"exponent value", "<VELMORA instrument=\"aisynth\"><PARAM id=\"cutoff\" value=\"1.8e3\"/></VELMORA>", cutoff},
        {"signed value", "<VELMORA instrument=\"aisynth\"><PARAM id=\"cutoff\" value=\"+1800\"/></VELMORA>", cutoff},
        {"no blank between attributes",
         "<VELMORA instrument=\"aisynth\"preset=\"aisynth-1\"><PARAM id='pad3.gain'value='0.25'/></VELMORA>", drums},
        {"no children", "<VELMORA instrument=\"aisynth\"></VELMORA>", makeSoundLabFactoryPatch(2)},
        {"quote of the other kind inside", "<VELMORA instrument=\"aisynth\" note='say \"hi\"'/>",
         makeSoundLabFactoryPatch(2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readSoundLabState(soundLabSlot(c.descriptor)), c.expected) << c.what;
}

TEST(SoundLabDescriptor, RefusalsInOrder)
{
    struct Case {
        std::string descriptor;
        const char* expected;
    };
    // An open root element. Whatever follows has to be a PARAM element or the closing tag, so the
    // text alone is already refused.
    const std::string open = "<VELMORA instrument=\"aisynth\">";
    // Number texts fail in two stages. "1e999" does not fit a double and is an invalid initial
    // value, while "-1e300" and "nan" can be read as numbers and are only refused by the
    // parameter's range. The first oversized text is 31 + 65505 = 65536 bytes; its trailing blanks
    // are not the fault, since one blank fewer is accepted at the end of this test.
    const Case cases[] = {
        {"", "Invalid Sound Lab descriptor size."},
        {"<VELMORA instrument=\"aisynth\"/>" + std::string(65536 - 31, ' '), "Invalid Sound Lab descriptor size."},
        {"<?xml version=\"1.0\"<VELMORA instrument=\"aisynth\"/>", "Invalid Sound Lab XML header."},
        {"VELMORA instrument=\"aisynth\"/>", "Invalid Sound Lab descriptor."},
        {"<VELMORAX instrument=\"aisynth\"/>", "Invalid Sound Lab descriptor."},
        {"<velmora instrument=\"aisynth\"/>", "Invalid Sound Lab descriptor."},
        {"< ", "Invalid Sound Lab descriptor name."},
        {"<!VELMORA/>", "Invalid Sound Lab descriptor name."},
        {"<VELMORA/>", "Invalid Sound Lab instrument descriptor."},
        {"<VELMORA instrument=\"drumsynth\"/>", "Invalid Sound Lab instrument descriptor."},
        {"<VELMORA instrument=\"aisynth \"/>", "Invalid Sound Lab instrument descriptor."},
        {"<VELMORA instrument=\"aisynth\" preset=\"aisynth-0\"/>", "Unknown Sound Lab preset."},
        {"<VELMORA instrument=\"aisynth\" preset=\"aisynth-9\"/>", "Unknown Sound Lab preset."},
        {"<VELMORA instrument=\"aisynth\" preset=\"aisynth-10\"/>", "Unknown Sound Lab preset."},
        {"<VELMORA instrument=\"aisynth\" preset=\"polysynth-1\"/>", "Unknown Sound Lab preset."},
        {"<VELMORA instrument=\"aisynth\" ?>", "Invalid Sound Lab descriptor name."},
        {"<VELMORA instrument \"aisynth\"/>", "Invalid Sound Lab descriptor attribute."},
        {"<VELMORA instrument=aisynth/>", "Invalid Sound Lab descriptor quote."},
        {"<VELMORA instrument=", "Invalid Sound Lab descriptor quote."},
        {"<VELMORA instrument=\"aisynth/>", "Incomplete Sound Lab descriptor."},
        {"<VELMORA instrument=\"aisynth\" instrument=\"aisynth\"/>", "Duplicate Sound Lab descriptor attribute."},
        {"<VELMORA instrument=\"aisynth\"", "Invalid Sound Lab descriptor body."},
        {"<VELMORA instrument=\"aisynth\" /x", "Invalid Sound Lab descriptor body."},
        {open, "Invalid Sound Lab parameter descriptor."},
        {open + "text</VELMORA>", "Invalid Sound Lab parameter descriptor."},
        {open + "< ", "Invalid Sound Lab descriptor name."},
        {open + "<PARAMS id=\"cutoff\" value=\"1\"/></VELMORA>", "Invalid Sound Lab parameter descriptor."},
        {open + "<PARAM id=\"cutoff\" value=\"1800\" extra=\"1\"/></VELMORA>", "Invalid Sound Lab initial parameter."},
        {open + "<PARAM id=\"cutoff\"/></VELMORA>", "Invalid Sound Lab initial parameter."},
        {open + "<PARAM id=\"cutoff\" val=\"1800\"/></VELMORA>", "Invalid Sound Lab initial parameter."},
        {open + "<PARAM id=\"cutoff\" value=\"1800\"></PARAM></VELMORA>", "Invalid Sound Lab initial parameter."},
        {open + "<PARAM id=\"cutof\" value=\"1800\"/></VELMORA>", "Unknown or repeated Sound Lab initial parameter."},
        {open + "<PARAM id=\"cutoff\" value=\"1800\"/><PARAM id=\"cutoff\" value=\"1900\"/></VELMORA>",
         "Unknown or repeated Sound Lab initial parameter."},
        {open + "<PARAM id=\"cutoff\" value=\" 1800\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"1800 \"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"18,5\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"+-1800\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"++1800\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"+\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"1e999\"/></VELMORA>", "Invalid Sound Lab initial value."},
        {open + "<PARAM id=\"cutoff\" value=\"30000\"/></VELMORA>", "Invalid Sound Lab parameter value."},
        {open + "<PARAM id=\"mode\" value=\"0.5\"/></VELMORA>", "Invalid Sound Lab parameter value."},
        {open + "<PARAM id=\"output\" value=\"nan\"/></VELMORA>", "Invalid Sound Lab parameter value."},
        {open + "<PARAM id=\"fine\" value=\"-1e300\"/></VELMORA>", "Invalid Sound Lab parameter value."},
        {"<VELMORA instrument=\"aisynth\"/> x", "Unexpected Sound Lab descriptor data."},
        {"<VELMORA instrument=\"aisynth\"/><VELMORA instrument=\"aisynth\"/>", "Unexpected Sound Lab descriptor data."},
    };
    // The descriptor serves as its own label, since these cases have no names.
    for (const Case& c : cases)
        EXPECT_EQ(readRefusal(soundLabSlot(c.descriptor)), c.expected) << c.descriptor;
    // The largest accepted descriptor is one byte under 64 KiB.
    EXPECT_EQ(readRefusal(soundLabSlot("<VELMORA instrument=\"aisynth\"/>" + std::string(65535 - 31, ' '))),
              "accepted");
}

TEST(SoundLabSavedRecord, RefusalsInOrder)
{
    const SoundLabPatch patch = makeSoundLabFactoryPatch(4);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* expected;
    };
    std::vector<Case> cases;
    const Bytes whole = Record(patch).bytes();
    // Cuts the valid record at a byte position. The name "Saved" is at 16 to 20 with its zero at
    // 21, and the count at 22 to 25. So 18 bytes end inside the name and 24 end halfway through
    // the count. Dropping the last six bytes removes the final value, the zero before it and one
    // letter of the id.
    const auto truncated = [&](std::size_t size) {
        return Bytes(whole.begin(), whole.begin() + static_cast<long>(size));
    };
    // The undamaged record must pass, or the refusals below would not be due to the damage.
    cases.push_back({"whole", whole, "accepted"});
    cases.push_back({"three bytes", truncated(3), "Incomplete Sound Lab state."});
    {
        Record r(patch);
        // One less than the real magic, so only the first byte of the record differs.
        r.magic = 0x41495358;
        cases.push_back({"magic", r.bytes(), "Not a Sound Lab saved patch."});
    }
    cases.push_back({"short version", truncated(6), "Incomplete Sound Lab state."});
    cases.push_back({"short tag", truncated(15), "Incomplete Sound Lab state."});
    cases.push_back({"name without NUL", truncated(18), "Incomplete Sound Lab state text."});
    cases.push_back({"short count", truncated(16 + 6 + 2), "Incomplete Sound Lab state."});
    cases.push_back({"short last value", truncated(whole.size() - 1), "Incomplete Sound Lab state."});
    cases.push_back({"last id without NUL", truncated(whole.size() - 6), "Incomplete Sound Lab state text."});
    {
        Record r(patch);
        // Two limits meet here. A text of 257 bytes is too long for the reader itself, while 256
        // bytes can be read but are then refused as a patch name.
        r.name = std::string(257, 'n');
        cases.push_back({"257-byte name", r.bytes(), "Sound Lab state text is too long."});
        r.name = std::string(256, 'n');
        cases.push_back({"256-byte name", r.bytes(), "Invalid Sound Lab patch name."});
    }
    {
        Record r(patch);
        // All 235 entries are still present, so the count alone causes the refusal, whether it is
        // too low or too high.
        r.count = 234;
        cases.push_back({"count 234", r.bytes(), "Unresolved Sound Lab state parameters."});
        r.count = 236;
        cases.push_back({"count 236", r.bytes(), "Unresolved Sound Lab state parameters."});
    }
    {
        Record r(patch);
        // Overwriting the last entry with the first keeps the count right at 235, which leaves the
        // repeated id as the fault.
        r.entries.back() = r.entries.front();
        cases.push_back({"one id twice", r.bytes(), "Duplicate Sound Lab saved parameter."});
    }
    {
        Bytes extra = whole;
        extra.push_back(0);
        cases.push_back({"trailing byte", extra, "Unexpected Sound Lab state data."});
    }
    {
        Record r(patch);
        // The rest of the record is valid and complete, so a newer version is refused by its
        // number alone.
        r.version = 2;
        cases.push_back({"version 2", r.bytes(), "Unsupported Sound Lab patch version."});
    }
    {
        Record r(patch);
        // One byte over the text limit, so the reader stops before it compares the id with the
        // known ones.
        r.entries.front().first = std::string(257, 'a');
        cases.push_back({"257-byte id", r.bytes(), "Sound Lab state text is too long."});
        // Replaces the long id from the case before. The count still fits and no id repeats, but
        // one id is unknown and a real one is therefore missing.
        r.entries.front().first = "attackk";
        cases.push_back({"unknown id", r.bytes(), "Unknown or missing Sound Lab parameter."});
    }
    {
        Record r(patch);
        // Picked by position in the patch's own order. If parameters are added or renamed, the
        // fourth entry must still be one that does not allow -1, or this case stops testing the
        // range.
        r.entries[3].second = -1.0f;
        cases.push_back({"value out of range", r.bytes(), "Invalid Sound Lab parameter value."});
    }
    for (const Case& c : cases)
        EXPECT_EQ(readRefusal(slotWithRecord(c.bytes)), c.expected) << c.what;

    // The reader takes the entries in any order and keeps the record's own tag and name.
    Record reversed(patch);
    std::reverse(reversed.entries.begin(), reversed.entries.end());
    const SoundLabPatch read = readSoundLabState(slotWithRecord(reversed.bytes()));
    // Only the parameters can be compared with the factory patch, because the record carries its
    // own tag and name.
    EXPECT_EQ(read.parameters, patch.parameters);
    EXPECT_EQ(read.tag, 7u);
    EXPECT_EQ(read.name, "Saved");
}

TEST(SoundLabBase64, CanonicalEncoding)
{
    // Lengths 1 to 6 go twice through the three possible endings: two padding signs, one and none.
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const Bytes bytes(plain, plain + std::strlen(plain));
        EXPECT_EQ(encodeSoundLabBase64(bytes), encoded);
        EXPECT_EQ(decodeSoundLabBase64(encoded), bytes);
    }
    // Every byte value once. As 256 is 3 * 85 + 1, the text also ends with two padding signs.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(decodeSoundLabBase64(encodeSoundLabBase64(all)), all);

    struct Case {
        std::string text;
        const char* expected;
    };
    // The first four texts fail on length: empty, 5 and 9 characters, and 1398108, which divides
    // by four but is too long. The others have a valid length and fail on content. "Zh==" and
    // "Zm9=" would decode if the leftover bits were ignored: "h" is 33, whose low four bits are
    // not zero, whereas "g" in "Zg==" is 32. Refusing them leaves one spelling for each byte
    // sequence. The "-" and "_" of the URL alphabet are refused as well.
    const Case cases[] = {
        {"", "Invalid Sound Lab encoded state."},
        {"Zm9vY", "Invalid Sound Lab encoded state."},
        {"Zm9v Zm9v", "Invalid Sound Lab encoded state."},
        {std::string(1'398'108, 'A'), "Invalid Sound Lab encoded state."},
        {"Zm=a", "Invalid Sound Lab base64."},
        {"Zm 9vZm9", "Invalid Sound Lab base64."},
        {"Zm9v\nZm9", "Invalid Sound Lab base64."},
        {"Zg==Zm9v", "Invalid Sound Lab base64."},
        {"Zm8=Zm9v", "Invalid Sound Lab base64."},
        {"Zh==", "Invalid Sound Lab base64."},
        {"Zm9=", "Invalid Sound Lab base64."},
        {"Z===", "Invalid Sound Lab base64."},
        {"=Zm9", "Invalid Sound Lab base64."},
        {"Zm8-", "Invalid Sound Lab base64."},
        {"Zm8_", "Invalid Sound Lab base64."},
    };
    // Only the first 16 characters go into the message, as one text is over a million long.
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { decodeSoundLabBase64(c.text); }), c.expected) << c.text.substr(0, 16);
    // The longest accepted text: 1398104 / 4 * 3 = 1048578 bytes, two more than 1 MiB, because the
    // limit applies to the text length and this text has no padding.
    EXPECT_EQ(decodeSoundLabBase64(std::string(1'398'104, 'A')).size(), 1'048'578u);

    // A damaged state text refuses the slot.
    EXPECT_EQ(readRefusal(soundLabSlot(plainDescriptor, "Zm9vY")), "Invalid Sound Lab encoded state.");
}

TEST(SoundLabDrumMode, DetectionAndFailures)
{
    const std::string drumState = writeSoundLabState(makeSoundLabFactoryPatch(1));
    const std::string bassState = writeSoundLabState(makeSoundLabFactoryPatch(4));
    // The preset is not a drum kit; the PARAM alone turns the mode to 0.
    const std::string drumsByParam =
        "<VELMORA instrument=\"aisynth\" preset=\"aisynth-7\"><PARAM id=\"mode\" value=\"0\"/></VELMORA>";
    struct Case {
        const char* what;
        PluginState slot;
        const char* expected; // "true", "false" or the refusal
    };
    // Neither the descriptor nor the state can be read. The expected answer is still "false", so
    // bypass has to be looked at before anything is parsed.
    PluginState bypassedDamaged = soundLabSlot("<broken", "!!");
    bypassedDamaged.bypassed = true;
    // A bypassed slot counts as no drum kit even when its patch is a valid one.
    PluginState bypassedDrums = soundLabSlot(plainDescriptor, drumState);
    bypassedDrums.bypassed = true;
    PluginState drumSynth = soundLabSlot("<VELMORA instrument=\"drumsynth\"/>");
    drumSynth.identifier = "velmora.instrument.drumsynth";
    PluginState outside = soundLabSlot("");
    outside.format = "VST3";
    // The word "Drums" in a foreign identifier must not count; the slot is refused by its format
    // and identity.
    outside.identifier = "VST3-Drums-1a2b3c4d-00000001";
    Record noMode(makeSoundLabFactoryPatch(0));
    // With the count lowered to match, the record is consistent in itself and is refused because
    // 235 parameters are required.
    std::erase_if(noMode.entries, [](const auto& entry) { return entry.first == "mode"; });
    ASSERT_EQ(noMode.entries.size(), 234u);
    noMode.count = 234;
    Record modeRenamed(makeSoundLabFactoryPatch(0));
    // The new id has the same length and the count stays 235, so this gets past the count check
    // and fails on the unknown id.
    for (auto& entry : modeRenamed.entries)
        if (entry.first == "mode")
            entry.first = "mood";

    // The saved state decides in both directions: a drum state over the default descriptor gives
    // "true", a bass state over a drum descriptor "false". The damaged state loses four
    // characters, one whole base64 group, so it still decodes and is only found short while its
    // last value is read.
    const Case cases[] = {
        {"drum factory by descriptor", soundLabSlot("<VELMORA instrument=\"aisynth\" preset=\"aisynth-1\"/>"), "true"},
        {"808 by default", soundLabSlot(plainDescriptor), "false"},
        {"mode set by PARAM", soundLabSlot(drumsByParam), "true"},
        {"saved drum patch", soundLabSlot(plainDescriptor, drumState), "true"},
        {"saved bass patch over a drum descriptor",
         soundLabSlot("<VELMORA instrument=\"aisynth\" preset=\"aisynth-2\"/>", bassState), "false"},
        {"bypassed, damaged", bypassedDamaged, "false"},
        {"bypassed drums", bypassedDrums, "false"},
        {"drum synth", drumSynth, "Not a Velmora Sound Lab state."},
        {"outside plug-in", outside, "Not a Velmora Sound Lab state."},
        {"damaged descriptor", soundLabSlot("<VELMORA instrument=\"aisynth\" preset=\"aisynth-1\""),
         "Invalid Sound Lab descriptor body."},
        {"damaged state", soundLabSlot(plainDescriptor, drumState.substr(0, drumState.size() - 4)),
         "Incomplete Sound Lab state."},
        {"no mode entry", slotWithRecord(noMode.bytes()), "Unresolved Sound Lab state parameters."},
        {"mode renamed", slotWithRecord(modeRenamed.bytes()), "Unknown or missing Sound Lab parameter."},
    };
    for (const Case& c : cases) {
        std::string answer;
        // Unreadable slots must raise the error to the caller, not answer "false". Only
        // std::invalid_argument is caught, so any other exception fails the test.
        try {
            answer = isSoundLabDrumMode(c.slot) ? "true" : "false";
        } catch (const std::invalid_argument& error) {
            answer = error.what();
        }
        EXPECT_EQ(answer, c.expected) << c.what;
    }

    // Takes each mode from 0 to 3 through a written state on the same 808 patch, so the mode value
    // alone decides. Only 0 counts as drums.
    for (int mode = 0; mode <= 3; ++mode) {
        SoundLabPatch patch = makeSoundLabFactoryPatch(2);
        patch.parameters["mode"] = static_cast<float>(mode);
        EXPECT_EQ(isSoundLabDrumMode(soundLabSlot(plainDescriptor, writeSoundLabState(patch))), mode == 0) << mode;
    }
}

} // namespace
} // namespace velmora
