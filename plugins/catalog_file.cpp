#include "plugins/catalog_file.h"

#include "model/utf8.h"
#include "platform/text/hex_digits.h"

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace velmora {

namespace {

const char* const sizeLimitMessage = "Plug-in catalog exceeds its size limit.";
const char* const textMessage = "Invalid plug-in catalog text.";
const char* const fieldsMessage = "Invalid plug-in catalog fields.";
const char* const descriptorTextMessage = "Invalid plug-in descriptor size or text.";

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// The sixteen keys in field order.
const char* const keyNames[] = {"name",          "format",          "identifier",     "bundled",
                                "kind",          "classIdentifier", "descriptionXml", "manufacturer",
                                "version",       "architecture",    "location",       "fingerprint",
                                "statusMessage", "status",          "favorite",       "lastUsed"};

void checkEntryFields(const PluginCatalogEntry& entry)
{
    // kind and status are compared as unsigned numbers, so negative values fail.
    if (entry.name.empty() || entry.name.size() > 4096 || entry.identifier.empty() || entry.identifier.size() > 32768
        || entry.descriptionXml.size() > pluginDescriptionByteLimit || static_cast<std::uint32_t>(entry.kind) > 2u
        || static_cast<std::uint32_t>(entry.status) > 4u)
        refuse(fieldsMessage);
}

// A text the writer can store so that the reader gives it back unchanged.
bool isStorableText(const std::string& text)
{
    return text.find('\0') == std::string::npos && isWellFormedUtf8(text);
}

// The \uXXXX escape at text[at] (at points at the backslash), or -1.
long escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

// The framework's JSON parser reads each half of an escaped surrogate pair
// ("\ud83c\udfb5", which its writer produces for characters beyond U+FFFF) as a
// character of its own, and an escaped NUL cuts a string short. Pairs become the
// character's UTF-8 bytes before parsing; a lone half or a NUL is refused.
std::string joinEscapedSurrogates(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (!inString) {
            inString = byte == '"';
            out += byte;
            continue;
        }
        if (byte == '"')
            inString = false;
        if (byte != '\\') {
            out += byte;
            continue;
        }
        const long unit = escapedUnit(text, i);
        if (unit < 0) {
            // Any other escape is copied whole, so an escaped quote or backslash
            // never ends the string here.
            out.append(text.substr(i, 2));
            ++i;
            continue;
        }
        if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            refuse(textMessage);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escapedUnit(text, i + 6);
            if (low < 0xDC00 || low > 0xDFFF)
                refuse(textMessage);
            appendUtf8(out,
                       0x10000u + ((static_cast<std::uint32_t>(unit) - 0xD800u) << 10)
                           + (static_cast<std::uint32_t>(low) - 0xDC00u));
            i += 11;
            continue;
        }
        out.append(text.substr(i, 6));
        i += 5;
    }
    return out;
}

juce::Identifier key(int index)
{
    return juce::Identifier(keyNames[index]);
}

} // namespace

std::string catalogKey(const PluginCatalogEntry& entry)
{
    return entry.format + "\n" + entry.identifier;
}

bool comesBeforeInCatalog(const PluginCatalogEntry& a, const PluginCatalogEntry& b)
{
    if (a.bundled != b.bundled)
        return a.bundled;
    return fromUtf8(a.name).compareIgnoreCase(fromUtf8(b.name)) < 0;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The framework's JSON parser gathers the digits of a number's integer part
// in a signed 64-bit value and those of an exponent in an int, with no check
// for overflow, and the catalogue is outside input. So a run of digits outside
// strings is refused when it could overflow there: an integer part beyond the
// signed 64-bit range (whatever its sign), an exponent of ten or more
// significant digits. Fraction digits are read otherwise and pass. After a
// minus sign the parser takes any character as the first digit (";" counts
// eleven), so a sign must be followed by a digit (after white space, which
// that parser skips too).
bool digitRunFits(std::string_view text, std::size_t start, std::size_t end)
{
    std::size_t back = start;
    if (back > 0 && (text[back - 1] == '+' || text[back - 1] == '-'))
        --back;
    if (back > 0 && text[back - 1] == '.')
        return true;
    const bool exponent = back > 0 && (text[back - 1] == 'e' || text[back - 1] == 'E');
    while (start < end && text[start] == '0')
        ++start;
    const auto digits = text.substr(start, end - start);
    if (exponent)
        return digits.size() <= 9;
    constexpr std::string_view largest = "9223372036854775807";
    return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

// A minus sign outside strings begins a number (the digits must follow) unless
// it is an exponent's sign.
bool signIsFollowedByDigit(std::string_view text, std::size_t at)
{
    if (at > 0 && (text[at - 1] == 'e' || text[at - 1] == 'E'))
        return true;
    auto next = at + 1;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
        ++next;
    return next < text.size() && isDigit(text[next]);
}

} // namespace

void checkCatalogText(std::string_view text)
{
    if (text.empty() || text.find('\0') != std::string_view::npos || !isWellFormedUtf8(text))
        refuse(textMessage);

    bool inString = false;
    bool escaped = false;
    char stack[catalogNestingLimit];
    int depth = 0;
    std::int64_t values = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char byte = text[at];
        if (!inString && isDigit(byte)) {
            auto end = at;
            while (end < text.size() && isDigit(text[end]))
                ++end;
            if (!digitRunFits(text, at, end))
                refuse("Invalid plug-in catalog JSON.");
            at = end - 1;
            continue;
        }
        if (inString) {
            if (escaped)
                escaped = false;
            else if (byte == '\\')
                escaped = true;
            else if (byte == '"')
                inString = false;
            continue;
        }
        switch (byte) {
        case '"':
            inString = true;
            ++values;
            break;
        case '[':
        case '{':
            if (depth == catalogNestingLimit)
                refuse("Plug-in catalog nesting exceeds its safe limit.");
            stack[depth++] = byte;
            ++values;
            break;
        case ']':
        case '}':
            if (depth == 0 || stack[depth - 1] != (byte == ']' ? '[' : '{'))
                refuse("Invalid plug-in catalog nesting.");
            --depth;
            break;
        case ',':
            ++values;
            break;
        case '-':
            if (!signIsFollowedByDigit(text, at))
                refuse("Invalid plug-in catalog JSON.");
            break;
        case '\'':
            // The framework's parser also takes single-quoted strings, which this
            // scan would not see as strings: brackets inside them could hide real
            // nesting from it. JSON has no such strings, so refuse them here.
            refuse("Invalid plug-in catalog JSON.");
        default:
            break;
        }
        if (values > catalogValueLimit)
            refuse("Plug-in catalog contains too many values.");
    }
    if (inString || escaped || depth != 0)
        refuse("Incomplete plug-in catalog.");
}

juce::var parseCatalogText(std::string_view text)
{
    checkCatalogText(text);
    const auto joined = joinEscapedSurrogates(text);
    juce::var root;
    if (juce::JSON::parse(fromUtf8(joined), root).failed() || !root.isObject())
        refuse("Invalid plug-in catalog JSON.");
    return root;
}

void checkPluginDescriptionText(std::string_view text)
{
    if (text.size() > pluginDescriptionByteLimit)
        refuse(descriptorTextMessage);
    if (text.empty())
        return;
    if (text.find('\0') != std::string_view::npos)
        refuse(descriptorTextMessage);

    bool tagOpen = false;
    char quote = 0;
    int tags = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (quote != 0) {
            if (byte == quote)
                quote = 0;
            continue;
        }
        if ((byte == '"' || byte == '\'') && tagOpen)
            quote = byte;
        else if (byte == '<') {
            if (++tags > pluginDescriptionTagLimit || (i + 1 < text.size() && text[i + 1] == '!'))
                refuse("Invalid plug-in descriptor structure.");
            tagOpen = true;
        } else if (byte == '>')
            tagOpen = false;
    }
}

PluginCatalogEntry readCatalogEntry(const juce::var& value)
{
    if (!value.isObject())
        refuse("Invalid plug-in catalog record.");

    // The framework's loose conversions: a missing key reads as empty text, 0 or
    // false; a number read as text gives its decimal text, a text read as a number
    // its leading integer.
    const auto text = [&](int index) { return value[key(index)].toString().toStdString(); };
    // A fraction converts only inside the 64-bit range (the conversion of any
    // other is undefined); outside it the record is refused.
    const auto number = [&](int index) {
        const auto& field = value[key(index)];
        if (!field.isDouble())
            return static_cast<juce::int64>(field);
        const double fraction = field;
        if (!(fraction >= -9223372036854775808.0 && fraction < 9223372036854775808.0))
            refuse(fieldsMessage);
        return static_cast<juce::int64>(fraction);
    };
    const auto flag = [&](int index) { return static_cast<bool>(value[key(index)]); };

    PluginCatalogEntry entry;
    entry.name = text(0);
    entry.format = text(1);
    entry.identifier = text(2);
    entry.bundled = flag(3);
    const auto kind = number(4);
    entry.classIdentifier = text(5);
    entry.descriptionXml = text(6);
    entry.manufacturer = text(7);
    entry.version = text(8);
    entry.architecture = text(9);
    entry.location = text(10);
    entry.fingerprint = text(11);
    entry.statusMessage = text(12);
    const auto status = number(13);
    entry.favorite = flag(14);
    entry.lastUsed = number(15);

    // Read as 64-bit first, so that a huge number cannot wrap into a valid code.
    if (kind < 0 || kind > 2 || status < 0 || status > 4)
        refuse(fieldsMessage);
    entry.kind = static_cast<std::int32_t>(kind);
    entry.status = static_cast<std::int32_t>(status);
    checkEntryFields(entry);
    checkPluginDescriptionText(entry.descriptionXml);
    return entry;
}

std::vector<PluginCatalogEntry> readCatalogRoot(const juce::var& root)
{
    const auto& schema = root["schema"];
    const auto& plugins = root["plugins"];
    if (!root.isObject() || !(schema.isInt() || schema.isInt64()) || static_cast<juce::int64>(schema) != 1
        || !plugins.isArray() || static_cast<std::size_t>(plugins.size()) > catalogRecordLimit)
        refuse("Unsupported or invalid plug-in catalog.");

    std::vector<PluginCatalogEntry> entries;
    entries.reserve(static_cast<std::size_t>(plugins.size()));
    for (const auto& element : *plugins.getArray())
        entries.push_back(readCatalogEntry(element));
    return entries;
}

std::vector<std::string> readCatalogFolders(const juce::var& root)
{
    std::vector<std::string> folders;
    if (const auto* array = root["folders"].getArray())
        for (const auto& element : *array)
            if (element.isString() && element.toString().isNotEmpty())
                folders.push_back(element.toString().toStdString());
    return folders;
}

juce::var writeCatalogEntryJson(const PluginCatalogEntry& entry)
{
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    object->setProperty(key(0), fromUtf8(entry.name));
    object->setProperty(key(1), fromUtf8(entry.format));
    object->setProperty(key(2), fromUtf8(entry.identifier));
    object->setProperty(key(3), entry.bundled);
    object->setProperty(key(4), static_cast<int>(entry.kind));
    object->setProperty(key(5), fromUtf8(entry.classIdentifier));
    object->setProperty(key(6), fromUtf8(entry.descriptionXml));
    object->setProperty(key(7), fromUtf8(entry.manufacturer));
    object->setProperty(key(8), fromUtf8(entry.version));
    object->setProperty(key(9), fromUtf8(entry.architecture));
    object->setProperty(key(10), fromUtf8(entry.location));
    object->setProperty(key(11), fromUtf8(entry.fingerprint));
    object->setProperty(key(12), fromUtf8(entry.statusMessage));
    object->setProperty(key(13), static_cast<int>(entry.status));
    object->setProperty(key(14), entry.favorite);
    object->setProperty(key(15), static_cast<juce::int64>(entry.lastUsed));
    return result;
}

juce::var writeCatalogJson(const std::vector<PluginCatalogEntry>& entries)
{
    juce::Array<juce::var> plugins;
    plugins.ensureStorageAllocated(static_cast<int>(entries.size()));
    for (const auto& entry : entries)
        plugins.add(writeCatalogEntryJson(entry));
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    object->setProperty("schema", 1);
    object->setProperty("plugins", plugins);
    return result;
}

namespace {

// The framework's multi-line JSON form with at most 15 decimal places.
std::string jsonText(const juce::var& document)
{
    juce::MemoryOutputStream json;
    juce::JSON::writeToStream(json, document, false, 15);
    return std::string(static_cast<const char*>(json.getData()), json.getDataSize());
}

} // namespace

// Refuses what the reader would refuse, so a saved catalogue always loads again.
std::string catalogFileText(const std::vector<PluginCatalogEntry>& entries, const std::vector<std::string>& folders)
{
    if (entries.size() > catalogRecordLimit)
        refuse(sizeLimitMessage);
    for (const auto& entry : entries) {
        checkEntryFields(entry);
        checkPluginDescriptionText(entry.descriptionXml);
        for (const auto* text : {&entry.name, &entry.format, &entry.identifier, &entry.classIdentifier,
                                 &entry.descriptionXml, &entry.manufacturer, &entry.version, &entry.architecture,
                                 &entry.location, &entry.fingerprint, &entry.statusMessage})
            if (!isStorableText(*text))
                refuse(textMessage);
    }
    auto document = writeCatalogJson(entries);
    juce::Array<juce::var> folderTexts;
    for (const auto& folder : folders) {
        if (!isStorableText(folder))
            refuse(textMessage);
        folderTexts.add(fromUtf8(folder));
    }
    document.getDynamicObject()->setProperty("folders", folderTexts);
    auto text = jsonText(document);
    if (static_cast<std::int64_t>(text.size()) > catalogFileByteLimit)
        refuse(sizeLimitMessage);
    checkCatalogText(text);
    return text;
}

std::string scanResultText(const std::vector<PluginCatalogEntry>& entries)
{
    return jsonText(writeCatalogJson(entries));
}

} // namespace velmora
