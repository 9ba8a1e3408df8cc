/*
 * Reads and writes the JSON text of a folder organisation. Reading runs in two stages: a recursive
 * parser turns the text into generic values under fixed limits, then the schema code picks out the
 * required fields by name and type and fills the document. Writing goes the other way by appending
 * text directly in a fixed field order, without building generic values. Both directions check the
 * digest's form, the folder structure and the byte limit, and both report a failure by throwing
 * TrackFolderError, so the caller gets a complete result or none.
 */
#include "model/folders/track_folder_document.h"

#include "model/utf8.h"
#include "platform/text/hex_digits.h"

namespace velmora {

namespace {

// The outermost value has depth 1, so a value inside 15 nested containers is the deepest one
// accepted.
constexpr std::size_t maxDepth = 16;
// Counts scalars and containers alike over the whole text; object keys are not counted.
constexpr std::size_t maxValues = 8192;
constexpr std::size_t maxObjectFields = 32;
constexpr std::size_t maxArrayItems = 256;
// Applies to the decoded bytes of keys and string values, not to their escaped spelling.
constexpr std::size_t maxStringBytes = 4096;
constexpr std::uint64_t maxExactInteger = 9'007'199'254'740'991; // 2^53 - 1

constexpr const char* punctuation = "Malformed folder JSON punctuation.";
constexpr const char* wrongType = "Wrong folder JSON field type.";

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Uppercase digits are refused, so a digest has one spelling and can be compared as plain text.
bool isLowercaseSha256(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Encodes one code point in one to four bytes. The lead byte holds the top bits and each following
// byte holds six more: U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). The code must not be a
// surrogate or exceed U+10FFFF; the string reader ensures this before calling.
void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Recursive descent over the caller's parser object. The reference matters: position and value
// count are shared by all nested calls. A method that succeeds leaves the position just past what
// it consumed, and nothing steps back after a partial match.
struct Reader {
    FolderJsonParser& p;

    bool atEnd() const { return p.position >= p.input.size(); }
    // Needs a preceding end check, because indexing a string_view past its end is undefined.
    char peek() const { return p.input[p.position]; }

    void skipWhitespace()
    {
        while (!atEnd() && isWhitespace(peek()))
            ++p.position;
    }

    std::uint32_t hex4()
    {
        // The position never passes the input's size, so this subtraction cannot wrap around.
        if (p.input.size() - p.position < 4)
            throw TrackFolderError("Truncated JSON Unicode escape.");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(p.input[p.position++]);
            if (digit < 0)
                throw TrackFolderError("Invalid JSON Unicode escape.");
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    // After the opening quotation mark.
    std::string string()
    {
        std::string out;
        for (;;) {
            if (atEnd())
                throw TrackFolderError("Unterminated folder JSON string.");
            const char c = p.input[p.position++];
            if (c == '"') {
                // Raw bytes are copied one at a time, so a multi-byte sequence can be judged only
                // once the whole string is collected.
                if (!isWellFormedUtf8(out))
                    throw TrackFolderError("Invalid UTF-8 in folder JSON.");
                return out;
            }
            // The cast is needed where char is signed: bytes from 0x80 up would otherwise be
            // negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                throw TrackFolderError("Unescaped control character in folder JSON.");
            if (c != '\\') {
                out.push_back(c);
            } else {
                if (atEnd())
                    throw TrackFolderError("Truncated folder JSON escape.");
                const char e = p.input[p.position++];
                switch (e) {
                case '"':
                case '/':
                case '\\':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\x08');
                    break;
                case 'f':
                    out.push_back('\x0C');
                    break;
                case 'n':
                    out.push_back('\x0A');
                    break;
                case 'r':
                    out.push_back('\x0D');
                    break;
                case 't':
                    out.push_back('\x09');
                    break;
                case 'u': {
                    std::uint32_t code = hex4();
                    // A low surrogate is valid only as the second half of a pair, and the branch
                    // below consumes it there. One met here has no partner.
                    if (code >= 0xDC00 && code <= 0xDFFF)
                        throw TrackFolderError("Unpaired JSON surrogate.");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        // The length is tested first, so the two index operations stay inside the
                        // input.
                        if (p.input.size() - p.position < 2 || p.input[p.position] != '\\'
                            || p.input[p.position + 1] != 'u')
                            throw TrackFolderError("Unpaired JSON surrogate.");
                        p.position += 2;
                        const std::uint32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            throw TrackFolderError("Unpaired JSON surrogate.");
                        // Each half carries ten bits. For D83D followed by DE00: 0x10000 + 0x3D *
                        // 1024 + 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) * 1024) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    throw TrackFolderError("Unknown folder JSON escape.");
                }
            }
            // Tested after every character or escape, so the buffer passes the limit by a few
            // bytes at most before the throw. Exactly 4096 bytes are accepted.
            if (out.size() > maxStringBytes)
                throw TrackFolderError("Folder JSON string exceeds its maximum field size.");
        }
    }

    // The value reader comes here when nothing else matches, so a minus sign, a misspelled word or
    // a stray bracket is reported by the first check.
    FolderJsonValue integer()
    {
        const std::size_t start = p.position;
        if (atEnd() || peek() < '0' || peek() > '9')
            throw TrackFolderError("Folder numbers must be nonnegative exact integer tokens.");
        std::uint64_t value = 0;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests before multiplying, so the value can neither pass the limit nor overflow. With
            // 900719925474099 read so far, a next digit 1 gives the bound 900719925474099 and
            // passes; a digit 2 lowers the bound to 900719925474098 and is refused.
            if (value > (maxExactInteger - digit) / 10)
                throw TrackFolderError("Folder integer exceeds the exact JSON range.");
            value = value * 10 + digit;
            ++p.position;
        }
        // A single 0 is valid, while 00 and 07 are not.
        if (p.position - start > 1 && p.input[start] == '0')
            throw TrackFolderError("Leading zero in folder JSON integer.");
        // Gives fractions and exponents their own message. Any other character after the digits is
        // left for the caller to judge.
        if (!atEnd() && (peek() == '.' || peek() == 'e' || peek() == 'E'))
            throw TrackFolderError("Folder JSON requires integer tokens without exponents or fractions.");
        FolderJsonValue result;
        result.kind = FolderJsonValue::Kind::integer;
        result.integer = value;
        return result;
    }

    // Consumes the word only on a full match, so the caller can try the next one from the same
    // place. It does not look at what follows: in "nullx" the x is left over and fails the
    // caller's punctuation or trailing-data check.
    bool literal(std::string_view word)
    {
        if (p.input.substr(p.position, word.size()) != word)
            return false;
        p.position += word.size();
        return true;
    }

    // Reads one value of any kind, with leading whitespace skipped. Whitespace after it is left to
    // the caller.
    FolderJsonValue value(std::size_t depth)
    {
        // Checked on entry, before any further recursion, so hostile nesting cannot exhaust the
        // call stack.
        if (depth > maxDepth)
            throw TrackFolderError("Folder JSON nesting exceeds 16 levels.");
        if (++p.values > maxValues)
            throw TrackFolderError("Folder JSON has excessive value count.");
        skipWhitespace();
        if (atEnd())
            throw TrackFolderError("Truncated folder JSON.");
        FolderJsonValue result;
        const char c = peek();
        if (c == '"') {
            ++p.position;
            result.kind = FolderJsonValue::Kind::string;
            result.string = string();
            return result;
        }
        if (c == '{') {
            ++p.position;
            result.kind = FolderJsonValue::Kind::object;
            skipWhitespace();
            // The empty object is accepted only here. After a comma the loop demands another key,
            // so a trailing comma is an error.
            if (!atEnd() && peek() == '}') {
                ++p.position;
                return result;
            }
            for (;;) {
                skipWhitespace();
                if (atEnd() || peek() != '"')
                    throw TrackFolderError(punctuation);
                ++p.position;
                std::string key = string();
                // The map would silently keep the first of two equal keys, so a repeat has to be
                // caught before insertion. Keys are compared after decoding, which makes an
                // escaped spelling equal to the plain one.
                if (result.object.count(key) != 0)
                    throw TrackFolderError("Duplicate folder JSON key.");
                if (result.object.size() >= maxObjectFields)
                    throw TrackFolderError("Too many folder object fields.");
                skipWhitespace();
                if (atEnd() || peek() != ':')
                    throw TrackFolderError(punctuation);
                ++p.position;
                result.object.emplace(std::move(key), value(depth + 1));
                skipWhitespace();
                if (atEnd())
                    throw TrackFolderError(punctuation);
                const char next = p.input[p.position++];
                if (next == '}')
                    return result;
                if (next != ',')
                    throw TrackFolderError(punctuation);
            }
        }
        if (c == '[') {
            ++p.position;
            result.kind = FolderJsonValue::Kind::array;
            skipWhitespace();
            if (!atEnd() && peek() == ']') {
                ++p.position;
                return result;
            }
            for (;;) {
                // After a comma this call must find a value, so "[1,]" fails on the closing
                // bracket.
                result.array.push_back(value(depth + 1));
                skipWhitespace();
                if (!atEnd() && peek() == ']') {
                    ++p.position;
                    return result;
                }
                if (atEnd() || peek() != ',')
                    throw TrackFolderError(punctuation);
                ++p.position;
                // Checked once a comma announces another item: 256 items followed by a bracket
                // pass, a 257th is refused before it is parsed.
                if (result.array.size() >= maxArrayItems)
                    throw TrackFolderError("Folder JSON array exceeds its item limit.");
            }
        }
        // A fresh result already has the null kind, so nothing needs to be set.
        if (literal("null"))
            return result;
        if (literal("false")) {
            result.kind = FolderJsonValue::Kind::boolean;
            return result;
        }
        if (literal("true")) {
            result.kind = FolderJsonValue::Kind::boolean;
            result.boolean = true;
            return result;
        }
        return integer();
    }
};

// Looks up a required field and checks its type. The returned reference points into the given
// object and lives no longer than it does. Callers compare the object's size with the number of
// names they ask for; as keys are unique, finding every name then proves that there is no unknown
// field.
const FolderJsonValue& field(const FolderJsonValue& object, const char* name, FolderJsonValue::Kind kind)
{
    const auto found = object.object.find(name);
    if (found == object.object.end())
        throw TrackFolderError("Missing folder JSON field.");
    if (found->second.kind != kind)
        throw TrackFolderError(wrongType);
    return found->second;
}

const char* kindName(TrackFolderChild::Kind kind)
{
    return kind == TrackFolderChild::Kind::folder ? "folder" : "track";
}

} // namespace

FolderJsonValue parseFolderJson(FolderJsonParser& parser)
{
    Reader reader{parser};
    // Starts at depth 1, and the parser's value count carries on from whatever the caller passed
    // in.
    FolderJsonValue result = reader.value(1);
    reader.skipWhitespace();
    if (!reader.atEnd())
        throw TrackFolderError("Trailing data after folder JSON.");
    return result;
}

// Turns an array of child objects into a list in the same order, which is the order of the items
// in their folder. Used for the root list as well as for each folder.
std::vector<TrackFolderChild> readTrackFolderChildren(const FolderJsonValue& value)
{
    if (value.kind != FolderJsonValue::Kind::array)
        throw TrackFolderError(wrongType);
    std::vector<TrackFolderChild> children;
    children.reserve(value.array.size());
    for (const auto& item : value.array) {
        if (item.kind != FolderJsonValue::Kind::object)
            throw TrackFolderError(wrongType);
        // Exactly two fields, both fetched below, so an extra or missing one is refused.
        if (item.object.size() != 2)
            throw TrackFolderError("Unknown folder child field.");
        TrackFolderChild child;
        const auto& kind = field(item, "kind", FolderJsonValue::Kind::string).string;
        if (kind == "track")
            child.kind = TrackFolderChild::Kind::track;
        else if (kind == "folder")
            child.kind = TrackFolderChild::Kind::folder;
        else
            throw TrackFolderError("Unknown folder child kind.");
        child.id = field(item, "id", FolderJsonValue::Kind::string).string;
        children.push_back(std::move(child));
    }
    return children;
}

TrackFolderDocument readTrackFolderDocument(std::string_view text)
{
    // Comes before parsing, so oversized text costs no parsing work.
    if (text.size() > trackFolderDocumentByteLimit)
        throw TrackFolderError("Folder JSON exceeds its byte limit.");
    FolderJsonParser parser{text};
    const FolderJsonValue top = parseFolderJson(parser);
    if (top.kind != FolderJsonValue::Kind::object)
        throw TrackFolderError(wrongType);
    // The six are format, version, baseSha256, roots, folders and collapsed. An extra key is
    // refused here, even when the version would be refused too.
    if (top.object.size() != 6)
        throw TrackFolderError("Unknown folder document field.");

    if (field(top, "format", FolderJsonValue::Kind::string).string != "velmora.track-folders")
        throw TrackFolderError("Unsupported track folder format or version.");
    if (field(top, "version", FolderJsonValue::Kind::integer).integer != 1)
        throw TrackFolderError("Unsupported track folder format or version.");
    TrackFolderDocument document;
    document.baseSha256 = field(top, "baseSha256", FolderJsonValue::Kind::string).string;
    if (!isLowercaseSha256(document.baseSha256))
        throw TrackFolderError("Invalid folder document SHA-256.");
    document.state.roots = readTrackFolderChildren(field(top, "roots", FolderJsonValue::Kind::array));
    for (const auto& item : field(top, "folders", FolderJsonValue::Kind::array).array) {
        if (item.kind != FolderJsonValue::Kind::object)
            throw TrackFolderError(wrongType);
        if (item.object.size() != 3)
            throw TrackFolderError("Unknown folder field.");
        TrackFolder folder;
        folder.id = field(item, "id", FolderJsonValue::Kind::string).string;
        folder.name = field(item, "name", FolderJsonValue::Kind::string).string;
        folder.children = readTrackFolderChildren(field(item, "children", FolderJsonValue::Kind::array));
        document.state.folders.push_back(std::move(folder));
    }
    for (const auto& item : field(top, "collapsed", FolderJsonValue::Kind::array).array) {
        if (item.kind != FolderJsonValue::Kind::string)
            throw TrackFolderError(wrongType);
        // The set would drop a repeated id without notice, so the insert result is used to refuse
        // it.
        if (!document.state.collapsed.insert(item.string).second)
            throw TrackFolderError("Duplicate collapsed folder identity.");
    }
    // Runs last, when the roots, folders and collapsed ids are all in place. If it throws, the
    // local document is discarded.
    validateStructure(document.state, nullptr);
    return document;
}

// Escapes only what the reader would refuse or misread inside quotes: control characters, the
// quotation mark and the backslash. All other bytes, including multi-byte UTF-8, pass through
// unchanged. Each character has a single spelling, which the fixed byte layout depends on.
std::string quoteFolderJson(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += "\\u00";
            // The two hexadecimal digits come from the high and low half of the byte: a line feed,
            // 0x0A, ends in "0a". The short escapes that the reader also accepts are not written.
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        } else if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Keeps the list's order, since it carries meaning. An empty list gives "[]".
std::string writeTrackFolderChildren(const std::vector<TrackFolderChild>& children)
{
    std::string out = "[";
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        out += "{\"kind\":";
        out += quoteFolderJson(kindName(children[i].kind));
        out += ",\"id\":";
        out += quoteFolderJson(children[i].id);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

// Checks the digest and structure before composing any text. The field order and the absence of
// optional whitespace are part of the format: changing them changes the bytes written for an
// unchanged document.
std::string writeTrackFolderDocument(const TrackFolderDocument& document)
{
    if (!isLowercaseSha256(document.baseSha256))
        throw TrackFolderError("Invalid folder document SHA-256.");
    validateStructure(document.state, nullptr);
    std::string out = "{\"format\":\"velmora.track-folders\",\"version\":1,\"baseSha256\":";
    out += quoteFolderJson(document.baseSha256);
    out += ",\"roots\":";
    out += writeTrackFolderChildren(document.state.roots);
    out += ",\"folders\":[";
    for (std::size_t i = 0; i < document.state.folders.size(); ++i) {
        const auto& folder = document.state.folders[i];
        if (i != 0)
            out.push_back(',');
        out += "{\"id\":";
        out += quoteFolderJson(folder.id);
        out += ",\"name\":";
        out += quoteFolderJson(folder.name);
        out += ",\"children\":";
        out += writeTrackFolderChildren(folder.children);
        out.push_back('}');
    }
    out += "],\"collapsed\":[";
    bool first = true;
    for (const auto& id : document.state.collapsed) { // std::set: ascending byte order
        if (!first)
            out.push_back(',');
        first = false;
        out += quoteFolderJson(id);
    }
    out += "]}\n";
    // The size includes the final line feed and is held to the same limit as in the reader, so
    // text that is too long to be read back is never returned.
    if (out.size() > trackFolderDocumentByteLimit)
        throw TrackFolderError("Folder JSON exceeds its byte limit.");
    return out;
}

} // namespace velmora
