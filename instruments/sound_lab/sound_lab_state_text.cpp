/*
 * Turns the saved text of a plug-in slot into a validated Sound Lab patch, and a patch back into
 * such text. With an empty state the sound comes from the XML descriptor, which picks a factory
 * patch and may override single values; otherwise the state is Base64 text holding a little-endian
 * patch record. The readers move forward through their input and throw at the first mismatch. Both
 * paths end in SoundLabPatch::validate, which makes the range and step checks that the readers
 * leave out.
 */
#include "instruments/sound_lab/sound_lab_state_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace velmora {
namespace {

// Never returns, so the code after a check may rely on what was checked, such as reading
// text_[pos_] after an atEnd() test.
[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_';
}

// Reads the descriptor mark-up byte by byte: no entities, no escapes, raw values.
class DescriptorReader {
public:
    explicit DescriptorReader(std::string_view text) : text_(text) {}

    // Accepts an optional XML header, one VELMORA element and then nothing but white space. Child
    // elements are laid over the chosen factory patch, so a value that is not mentioned keeps its
    // factory setting.
    SoundLabPatch read()
    {
        if (text_.empty() || text_.size() > soundLabMaxDescriptorBytes)
            refuse("Invalid Sound Lab descriptor size.");
        skipSpace();
        if (startsWith("<?xml")) {
            const std::size_t close = text_.find("?>", pos_ + 5);
            if (close == std::string_view::npos)
                refuse("Invalid Sound Lab XML header.");
            pos_ = close + 2;
        }
        skipSpace();
        if (atEnd() || text_[pos_] != '<')
            refuse("Invalid Sound Lab descriptor.");
        ++pos_;
        if (readName() != "VELMORA")
            refuse("Invalid Sound Lab descriptor.");

        // Attributes other than instrument and preset are accepted and have no effect.
        const auto attributes = readAttributes();
        const auto instrument = attributes.find("instrument");
        if (instrument == attributes.end() || instrument->second != "aisynth")
            refuse("Invalid Sound Lab instrument descriptor.");
        int factoryIndex = 2; // "Midnight Sub"
        // A missing or empty preset keeps index 2. "aisynth-4" has 9 characters and ends in '4',
        // which gives index 3, "Concrete 808".
        if (const auto preset = attributes.find("preset"); preset != attributes.end() && !preset->second.empty()) {
            const std::string& value = preset->second;
            if (value.size() != 9 || value.compare(0, 8, "aisynth-") != 0 || value[8] < '1' || value[8] > '8')
                refuse("Unknown Sound Lab preset.");
            factoryIndex = value[8] - '1';
        }
        SoundLabPatch patch = makeSoundLabFactoryPatch(factoryIndex);

        skipSpace();
        // readAttributes stops at "/" without looking further, so a "/" that lacks its ">" goes to
        // the other branch and is refused there.
        if (startsWith("/>")) {
            pos_ += 2;
        } else {
            if (atEnd() || text_[pos_] != '>')
                refuse("Invalid Sound Lab descriptor body.");
            ++pos_;
            readChildren(patch);
        }
        skipSpace();
        if (!atEnd())
            refuse("Unexpected Sound Lab descriptor data.");
        patch.validate();
        return patch;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    bool startsWith(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }

    void skipSpace()
    {
        while (!atEnd() && isSpace(text_[pos_]))
            ++pos_;
    }

    std::string_view readName()
    {
        skipSpace();
        const std::size_t start = pos_;
        while (!atEnd() && isNameChar(text_[pos_]))
            ++pos_;
        if (pos_ == start)
            refuse("Invalid Sound Lab descriptor name.");
        return text_.substr(start, pos_ - start);
    }

    // Stops at "/" (left for the caller), at ">" or at the end of the text.
    std::map<std::string, std::string> readAttributes()
    {
        std::map<std::string, std::string> attributes;
        skipSpace();
        if (atEnd() || text_[pos_] == '>')
            return attributes;
        // pos_ is inside the text at the start of each round, because the tests before the loop
        // and at its end return otherwise.
        for (;;) {
            if (text_[pos_] == '/')
                return attributes;
            std::string name(readName());
            skipSpace();
            if (atEnd() || text_[pos_] != '=')
                refuse("Invalid Sound Lab descriptor attribute.");
            ++pos_;
            skipSpace();
            if (atEnd() || (text_[pos_] != '"' && text_[pos_] != '\''))
                refuse("Invalid Sound Lab descriptor quote.");
            const char quote = text_[pos_];
            // Searches for the quote character that opened the value, so the other kind may appear
            // inside. There are no escapes: the first match ends the value.
            const std::size_t close = text_.find(quote, pos_ + 1);
            if (close == std::string_view::npos)
                refuse("Incomplete Sound Lab descriptor.");
            std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
            if (!attributes.emplace(std::move(name), std::move(value)).second)
                refuse("Duplicate Sound Lab descriptor attribute.");
            pos_ = close + 1;
            skipSpace();
            if (atEnd() || text_[pos_] == '>')
                return attributes;
        }
    }

    // Takes self-closing PARAM elements with exactly an id and a value, in either order, until the
    // closing tag. That tag must have no inner spaces.
    void readChildren(SoundLabPatch& patch)
    {
        std::set<std::string> seen;
        for (;;) {
            skipSpace();
            if (startsWith("</VELMORA>")) {
                pos_ += 10;
                return;
            }
            if (atEnd() || text_[pos_] != '<')
                refuse("Invalid Sound Lab parameter descriptor.");
            ++pos_;
            skipSpace();
            if (atEnd())
                refuse("Invalid Sound Lab descriptor name.");
            if (readName() != "PARAM")
                refuse("Invalid Sound Lab parameter descriptor.");
            const auto attributes = readAttributes();
            skipSpace();
            if (attributes.size() != 2 || !attributes.contains("id") || !attributes.contains("value")
                || !startsWith("/>"))
                refuse("Invalid Sound Lab initial parameter.");
            pos_ += 2;
            const std::string& id = attributes.at("id");
            // The factory patch already holds all 235 ids, so the lookup finds unknown ids but
            // cannot show a repeat; the seen set does that.
            const auto entry = patch.parameters.find(id);
            if (entry == patch.parameters.end() || !seen.insert(id).second)
                refuse("Unknown or repeated Sound Lab initial parameter.");
            entry->second = parseValue(attributes.at("value"));
        }
    }

    // A decimal number and nothing else; from_chars ignores the global locale. A
    // leading "+" is part of a decimal number too, though from_chars takes none.
    static float parseValue(const std::string& text)
    {
        double value = 0.0;
        const char* begin = text.data();
        const char* const end = text.data() + text.size();
        // The plus is skipped if a digit or point follows: "+0.5" parses as 0.5, while "+-5" keeps
        // its plus and from_chars refuses it.
        if (text.size() > 1 && text[0] == '+' && (std::isdigit(static_cast<unsigned char>(text[1])) || text[1] == '.'))
            ++begin;
        const auto parsed = std::from_chars(begin, end, value);
        // Parsing must reach the end, so "1.5x" is refused although 1.5 was read. 1e400 is beyond
        // double and fails through ec, while 1e39 fits a double and goes on to the float check.
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            refuse("Invalid Sound Lab initial value.");
        // Beyond the float range the value becomes infinite (converting it directly is
        // undefined), which validation then refuses.
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
            return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return static_cast<float>(value);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Gives 0 to 63, or -1 for other characters, "=" included, so the decoder must deal with padding
// before it calls this.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Walks through a decoded record and throws when the data runs out. It keeps a reference to the
// bytes, so the vector must outlive the reader.
class RecordReader {
public:
    explicit RecordReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // The lowest byte comes first, and size may be at most 8: EB 00 00 00 in hex gives 235. pos_
    // never passes the end, so the subtraction cannot wrap.
    std::uint64_t integer(std::size_t size)
    {
        if (bytes_.size() - pos_ < size)
            refuse("Incomplete Sound Lab state.");
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += size;
        return value;
    }

    std::string text()
    {
        std::string result;
        for (;;) {
            if (pos_ >= bytes_.size())
                refuse("Incomplete Sound Lab state text.");
            const char c = static_cast<char>(bytes_[pos_++]);
            if (c == '\0')
                return result;
            // Tested after the zero byte, so a text of exactly the maximum length is still
            // accepted.
            if (result.size() == soundLabMaxRecordText)
                refuse("Sound Lab state text is too long.");
            result.push_back(c);
        }
    }

    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

// Expects the field order of writeSoundLabPatchRecord: magic, version, tag, name, count, then
// pairs of id and value. The pairs may come in any order. Repeats are refused here, unknown ids by
// validate().
SoundLabPatch readPatchRecord(const std::vector<std::uint8_t>& bytes)
{
    RecordReader reader(bytes);
    if (reader.integer(4) != soundLabRecordMagic)
        refuse("Not a Sound Lab saved patch.");
    SoundLabPatch patch;
    patch.version = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.integer(4)));
    patch.tag = reader.integer(8);
    patch.name = reader.text();
    if (reader.integer(4) != soundLabParameterCount)
        refuse("Unresolved Sound Lab state parameters.");
    for (std::size_t i = 0; i < soundLabParameterCount; ++i) {
        std::string id = reader.text();
        const auto bits = static_cast<std::uint32_t>(reader.integer(4));
        float value = 0.0f;
        // Copies the bit pattern, so the value is exactly the stored one. It can be NaN at this
        // point, which validate() refuses.
        std::memcpy(&value, &bits, sizeof value);
        if (!patch.parameters.emplace(std::move(id), value).second)
            refuse("Duplicate Sound Lab saved parameter.");
    }
    if (!reader.atEnd())
        refuse("Unexpected Sound Lab state data.");
    patch.validate();
    return patch;
}

void appendInteger(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

SoundLabPatch readSoundLabState(const PluginState& slot)
{
    if (slot.format != "Velmora" || !slot.instrument || slot.identifier != soundLabPluginIdentity)
        refuse("Not a Velmora Sound Lab state.");
    if (slot.state.empty())
        return DescriptorReader(slot.descriptionXml).read();
    // The saved patch wins, but a damaged descriptor still refuses the slot.
    DescriptorReader(slot.descriptionXml).read();
    return readPatchRecord(decodeSoundLabBase64(slot.state));
}

// A bypassed slot answers false before its state is read, so a damaged one does not throw.
// Otherwise the complete state is parsed, and a bad slot throws as in readSoundLabState.
bool isSoundLabDrumMode(const PluginState& slot)
{
    if (slot.bypassed)
        return false;
    return readSoundLabState(slot).parameters.at("mode") == static_cast<float>(soundLabModeDrums);
}

// Turns each group of four characters into one to three bytes. "QUI=" has the values 16, 20 and 8:
// 16 << 2 with 20 >> 4 makes 65, and the low four bits of 20 with 8 >> 2 make 66. White space is
// refused.
std::vector<std::uint8_t> decodeSoundLabBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() > soundLabMaxStateText)
        refuse("Invalid Sound Lab encoded state.");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const bool padThird = text[i + 2] == '=';
        const bool padFourth = text[i + 3] == '=';
        const int a = base64Value(text[i]);
        const int b = base64Value(text[i + 1]);
        // Padding counts as 0 to pass the sign test below; a "=" in the first two places gives -1
        // and is refused.
        const int c = padThird ? 0 : base64Value(text[i + 2]);
        const int d = padFourth ? 0 : base64Value(text[i + 3]);
        // Padding may stand in the last group, at the fourth place alone or at the third and
        // fourth together.
        if (a < 0 || b < 0 || c < 0 || d < 0 || (padThird && !padFourth) || ((padThird || padFourth) && !last))
            refuse("Invalid Sound Lab base64.");
        // Canonical form: the bits that padding discards are zero.
        if ((padThird && (b & 0x0f) != 0) || (!padThird && padFourth && (c & 0x03) != 0))
            refuse("Invalid Sound Lab base64.");
        bytes.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
        if (!padThird)
            bytes.push_back(static_cast<std::uint8_t>(((b & 0x0f) << 4) | (c >> 2)));
        if (!padFourth)
            bytes.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | d));
    }
    return bytes;
}

std::string encodeSoundLabBase64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups: 4 bytes need 2 groups, so 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Bytes missing from the last group count as 0, which gives the zero spare bits that the
        // decoder insists on. The bytes 65 and 66 become "QUI=".
        const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16)
            | (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0u)
            | (left > 2 ? static_cast<std::uint32_t>(bytes[i + 2]) : 0u);
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(left > 1 ? alphabet[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? alphabet[group & 63] : '=');
    }
    return text;
}

// Validating first ensures that the name has no zero byte that would end it early, and that the
// count written is 235.
std::vector<std::uint8_t> writeSoundLabPatchRecord(const SoundLabPatch& patch)
{
    patch.validate();
    std::vector<std::uint8_t> out;
    appendInteger(out, soundLabRecordMagic, 4);
    appendInteger(out, static_cast<std::uint32_t>(patch.version), 4);
    appendInteger(out, patch.tag, 8);
    appendText(out, patch.name);
    appendInteger(out, patch.parameters.size(), 4);
    for (const auto& [id, value] : patch.parameters) {
        appendText(out, id);
        // Stores the float's bits, so nothing is lost to decimal rounding.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        appendInteger(out, bits, 4);
    }
    return out;
}

// The text is never empty, since a record has fixed fields at its start. An empty state would make
// readSoundLabState use the descriptor instead.
std::string writeSoundLabState(const SoundLabPatch& patch)
{
    return encodeSoundLabBase64(writeSoundLabPatchRecord(patch));
}

} // namespace velmora
