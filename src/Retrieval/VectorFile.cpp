// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorFile.h"

#include "Retrieval/HugePages.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <simdjson.h>

namespace VectorFile {

namespace {

constexpr double referenceDateUnixSeconds = 978307200.0; // 2001-01-01T00:00:00Z

void appendJsonString(QByteArray &out, const QByteArray &utf8)
{
    out.append('"');
    for (const char c : utf8) {
        // The unsigned copy is what the control test uses. Where char is signed, a UTF-8 byte such
        // as 0xC3 is negative and would pass `< 0x20`, so it would be escaped by mistake.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out.append(escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendJsonString(QByteArray &out, const QString &text) { appendJsonString(out, text.toUtf8()); }

// Appends the text std::to_chars gives for the number. For float and double that is the shortest
// text that parses back to the same value, so embedding components survive a write and read bit
// for bit. Integers come out in plain decimal.
template<typename Number>
void appendNumber(QByteArray &out, Number value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value); // shortest round trip
    out.append(buffer, result.ptr - buffer);
}

// The length is passed, so the view need not end in a null byte; the bytes are decoded as UTF-8
// into a new QString.
QString qstring(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

} // namespace

// Gives the sentence shown for each read error. The empty return after the switch is reached only
// for a value outside the enum.
QString message(ReadError error)
{
    switch (error) {
    case ReadError::Malformed: return QStringLiteral("The search index file is damaged.");
    case ReadError::OtherModel: return QStringLiteral("The search index was made with another embedding model.");
    case ReadError::Unreadable: return QStringLiteral("The search index file could not be read.");
    }
    return {};
}

namespace {

QByteArray toBase64(const std::vector<unsigned char> &bytes)
{
    // fromRawData wraps the vector's bytes without copying them. toBase64 then returns a new
    // array, so nothing refers to `bytes` after the call.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toBase64();
}

// Standard Base64 with its padding, as QByteArray::toBase64 writes it; false for anything else.
bool fromBase64(std::string_view text, std::vector<unsigned char> &bytes)
{
    // Built at compile time: each byte maps to its six-bit value. 0xFF marks every byte outside
    // the 64-character alphabet, and that includes '='.
    static constexpr auto values = [] {
        std::array<std::uint8_t, 256> table{};
        table.fill(0xFF);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[std::uint8_t(alphabet[i])] = std::uint8_t(i);
        return table;
    }();
    bytes.clear();
    // Padded Base64 always comes in groups of four characters. An empty text passes and yields no
    // bytes.
    if (text.size() % 4 != 0)
        return false;
    // One trailing '=' means the last group carries two bytes; two mean it carries one. For
    // example, "QQ==" gives a padding of 2.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // Every group of four characters decodes to three bytes; the bytes that stand for padding are
    // cut off at the end.
    bytes.resize(text.size() / 4 * 3);
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t bits = 0;
        const bool last = at + 4 == text.size();
        for (std::size_t c = 0; c < 4; ++c) {
            const char ch = text[at + c];
            std::uint8_t value = values[std::uint8_t(ch)];
            if (value == 0xFF) {
                // '=' is allowed only in the last group and only in its final `padding` positions.
                // With padding 1, c must be 3; with padding 2, c may be 2 or 3. So "Q=Q=" fails,
                // and with no padding no '=' is accepted at all.
                if (!(last && ch == '=' && c >= 4 - padding))
                    return false;
                value = 0;
            }
            // The four six-bit values fill 24 bits, most significant first, and are split into
            // three bytes just below.
            bits = (bits << 6) | value;
        }
        bytes[out] = (unsigned char)(bits >> 16);
        bytes[out + 1] = (unsigned char)(bits >> 8);
        bytes[out + 2] = (unsigned char)bits;
        out += 3;
    }
    // Drops the bytes that came from '=' placeholders. "QQ==" decodes to 0x41, 0x00, 0x00, of
    // which only 0x41 is kept.
    bytes.resize(bytes.size() - padding);
    return true;
}

} // namespace

// Packs the ids as little-endian eight-byte words, one after another, then encodes them as Base64.
// decodeKeywordIds reverses this and requires the ids to strictly increase, so `ids` must be
// sorted and free of duplicates.
QByteArray encodeKeywordIds(const std::vector<std::uint64_t> &ids)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(ids.size() * 8);
    for (const std::uint64_t id : ids) {
        for (int i = 0; i < 8; ++i)
            bytes.push_back((unsigned char)((id >> (8 * i)) & 0xFF));
    }
    return toBase64(bytes);
}

// Stores each keyword's position in the sorted `ids` rather than its 64-bit id. The first is
// stored as the position itself, each later one as the gap from the previous position, in LEB128,
// followed by the weight's four float bytes, little-endian. The reader accepts only positions that
// strictly increase, so keywords must come in increasing id order, and each id must be in `ids`.
QByteArray encodeKeywords(const SentenceEmbeddingKeywords::Vector &keywords, const std::vector<std::uint64_t> &ids)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(keywords.size() * 6);
    std::size_t previous = 0;
    bool first = true;
    for (const SentenceEmbeddingKeywords::Keyword &keyword : keywords) {
        // lower_bound gives the id's index in the sorted list. With ids {5, 9, 40}, keyword 40
        // gets number 2.
        const std::size_t number = std::size_t(std::lower_bound(ids.begin(), ids.end(), keyword.id) - ids.begin());
        std::size_t gap = first ? number : number - previous;
        first = false;
        previous = number;
        // For example, a gap of 300 gives byte 0xAC (the low seven bits, 0x2C, with the high bit
        // set) and then 0x02. A gap of 0 still writes one byte.
        do { // LEB128: seven bits a byte, the high bit set on all but the last
            const auto low = (unsigned char)(gap & 0x7F);
            gap >>= 7;
            bytes.push_back(gap != 0 ? (low | 0x80) : low);
        } while (gap != 0);
        // bit_cast keeps the float's exact bits, so a weight round-trips unchanged, even a
        // non-finite one, which the reader then counts and skips with its entry.
        const auto weight = std::bit_cast<std::uint32_t>(keyword.weight);
        for (int i = 0; i < 4; ++i)
            bytes.push_back((unsigned char)((weight >> (8 * i)) & 0xFF));
    }
    return toBase64(bytes);
}

namespace {

// The "keywordIds" text back to its ids (false when it is not such a text).
bool decodeKeywordIds(std::string_view base64, std::vector<std::uint64_t> &ids)
{
    std::vector<unsigned char> bytes;
    ids.clear();
    // Eight bytes make one id, so any other length cannot be such a list. An empty text succeeds
    // with no ids.
    if (!fromBase64(base64, bytes) || bytes.size() % 8 != 0)
        return false;
    ids.reserve(bytes.size() / 8);
    // Little-endian, the mirror of encodeKeywordIds.
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::uint64_t id = 0;
        for (int i = 0; i < 8; ++i)
            id |= std::uint64_t(bytes[at + i]) << (8 * i);
        if (!ids.empty() && id <= ids.back()) // increasing, each once
            return false;
        ids.push_back(id);
    }
    return true;
}

// `scratch` holds the decoded bytes: one buffer for all of a file's entries.
bool decodeKeywords(std::string_view base64, const std::vector<std::uint64_t> &ids, SentenceEmbeddingKeywords::Vector &keywords,
                    std::vector<std::uint32_t> &numbers, std::vector<unsigned char> &scratch)
{
    // Cleared first so that a decode never mixes with the previous entry's keywords. On failure
    // they may hold a partial list, which the caller discards by failing the entry.
    keywords.clear();
    numbers.clear();
    if (!fromBase64(base64, scratch))
        return false;
    const std::size_t size = scratch.size();
    const unsigned char *bytes = scratch.data();
    std::size_t at = 0;
    std::uint64_t number = 0;
    while (at < size) {
        std::uint64_t gap = 0;
        // Reads one LEB128 gap. Bytes are taken at shifts 0, 7, 14, 21 and 28; a sixth byte that
        // still has its high bit set fails the text.
        for (int shift = 0;; shift += 7) {
            if (at >= size || shift > 28)
                return false; // cut short, or more than a 32-bit number
            const unsigned char byte = bytes[at++];
            gap |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        // A zero gap after the first keyword would repeat the previous id. The first keyword's gap
        // is its absolute position, so it may be zero.
        if (!keywords.empty() && gap == 0)
            return false; // ids in increasing order, each once
        // Keeps a running position: gaps 2, 3 and 1 give positions 2, 5 and 6.
        number = keywords.empty() ? gap : number + gap;
        // The position must name an id in the file's list, and four weight bytes must follow.
        // Otherwise the text is cut short or points past the list.
        if (number >= ids.size() || size - at < 4)
            return false;
        std::uint32_t weight = 0;
        for (int i = 0; i < 4; ++i)
            weight |= std::uint32_t(bytes[at + i]) << (8 * i);
        at += 4;
        keywords.push_back(SentenceEmbeddingKeywords::Keyword{ids[number], std::bit_cast<float>(weight)});
        // The positions are kept index for index beside the keywords and are handed to the entry
        // handler as keywordNumbers.
        numbers.push_back(std::uint32_t(number));
    }
    return true;
}

} // namespace

double secondsSinceReferenceDate(const QDateTime &date)
{
    // Milliseconds since the Unix epoch become seconds and are then shifted so the reference date
    // is zero. Earlier dates come out negative.
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateUnixSeconds;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // The inverse of secondsSinceReferenceDate. It rounds to the nearest millisecond, so a sum
    // like 12.3449999 seconds still yields 12345 ms, and the result is always in UTC.
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + referenceDateUnixSeconds) * 1000.0), Qt::UTC);
}

// Writes the model, dimension and chunkCount first, then an optional keywordIds list shared by
// every entry, then the entries array. Putting the header ahead of the entries lets the reader
// check it before reading any entry in one pass.
QByteArray encode(const QString &model, int dimension, std::int64_t chunkCount, const QList<VectorEntry> &entries)
{
    QByteArray out;
    // A guess at the size: about 12 bytes per embedding component and 1 KiB per entry for text and
    // metadata. With 384 dimensions and 1000 entries that is about 5.6 MB.
    out.reserve(entries.size() * (dimension * 12 + 1024) + 256);
    out.append("{\"model\":");
    appendJsonString(out, model);
    out.append(",\"dimension\":");
    appendNumber(out, dimension);
    out.append(",\"chunkCount\":");
    appendNumber(out, chunkCount);
    // Gathers every keyword id across all entries, sorted and unique. This is the file-wide list
    // that each entry's keywords refer to by position.
    std::vector<std::uint64_t> keywordIds;
    for (const VectorEntry &entry : entries) {
        for (const SentenceEmbeddingKeywords::Keyword &keyword : entry.keywords)
            keywordIds.push_back(keyword.id);
    }
    std::sort(keywordIds.begin(), keywordIds.end());
    keywordIds.erase(std::unique(keywordIds.begin(), keywordIds.end()), keywordIds.end());
    // Left out when no entry has keywords; the reader then keeps an empty id list.
    if (!keywordIds.empty()) {
        out.append(",\"keywordIds\":\"");
        out.append(encodeKeywordIds(keywordIds));
        out.append('"');
    }
    out.append(",\"entries\":[");
    bool firstEntry = true;
    for (const VectorEntry &entry : entries) {
        if (!firstEntry)
            out.append(',');
        firstEntry = false;
        out.append("{\"chunkId\":");
        appendJsonString(out, entry.chunkId);
        out.append(",\"courseId\":");
        appendNumber(out, entry.courseId);
        out.append(",\"sourceContentId\":");
        appendJsonString(out, entry.sourceContentId);
        out.append(",\"sourceType\":");
        appendJsonString(out, textForm(entry.sourceType));
        out.append(",\"title\":");
        appendJsonString(out, entry.title);
        out.append(",\"category\":");
        appendJsonString(out, textForm(entry.category));
        out.append(",\"tags\":[");
        for (qsizetype i = 0; i < entry.tags.size(); ++i) {
            if (i > 0)
                out.append(',');
            appendJsonString(out, entry.tags[i]);
        }
        out.append("],\"text\":");
        appendJsonString(out, entry.text);
        out.append(",\"chunkIndex\":");
        appendNumber(out, entry.chunkIndex);
        out.append(",\"embedding\":[");
        for (std::size_t i = 0; i < entry.embedding.size(); ++i) {
            if (i > 0)
                out.append(',');
            appendNumber(out, entry.embedding[i]);
        }
        out.append(']');
        // Keywords and lastModified are written only when present, and the reader treats both as
        // optional.
        if (!entry.keywords.empty()) {
            out.append(",\"keywords\":\"");
            out.append(encodeKeywords(entry.keywords, keywordIds));
            out.append('"');
        }
        if (entry.lastModified) {
            out.append(",\"lastModified\":");
            // Written as a double, in seconds from the reference date.
            appendNumber(out, secondsSinceReferenceDate(*entry.lastModified));
        }
        out.append('}');
    }
    out.append("]}");
    return out;
}

namespace {

// One bit per key the reader knows, so a single mask records which keys an entry had and spots
// repeats.
enum EntryKey : unsigned {
    keyChunkId = 1u << 0,
    keyCourseId = 1u << 1,
    keySourceContentId = 1u << 2,
    keySourceType = 1u << 3,
    keyTitle = 1u << 4,
    keyCategory = 1u << 5,
    keyTags = 1u << 6,
    keyText = 1u << 7,
    keyChunkIndex = 1u << 8,
    keyEmbedding = 1u << 9,
    keyLastModified = 1u << 10,
    keyKeywords = 1u << 11,
};
// keyLastModified - 1 sets bits 0 to 9, the ten keys declared before it. The mask is right only
// while the required keys stay first in the enum.
constexpr unsigned requiredKeys = keyLastModified - 1u; // every key but lastModified and keywords

// Searches the twelve names in turn. An unknown key gives 0, which matches no bit.
unsigned entryKey(std::string_view key)
{
    static constexpr std::pair<std::string_view, EntryKey> keys[] = {
        {"chunkId", keyChunkId},         {"courseId", keyCourseId},     {"sourceContentId", keySourceContentId},
        {"sourceType", keySourceType},   {"title", keyTitle},           {"category", keyCategory},
        {"tags", keyTags},               {"text", keyText},             {"chunkIndex", keyChunkIndex},
        {"embedding", keyEmbedding},     {"lastModified", keyLastModified}, {"keywords", keyKeywords},
    };
    for (const auto &[name, bit] : keys) {
        if (key == name)
            return bit;
    }
    return 0; // other keys are ignored
}

// Text forms recur in every entry; the last one looked up is kept.
template<typename Enum>
struct TextFormCache
{
    std::optional<Enum> (*parse)(QStringView);
    std::string text;
    std::optional<Enum> value;
    // Parses again only when the text differs from the last one or the last parse failed. Entries
    // mostly repeat the same form, so most lookups cost one string comparison.
    std::optional<Enum> lookup(std::string_view form)
    {
        if (form != text || !value) {
            text = form;
            value = parse(qstring(form));
        }
        return value;
    }
};

// Walks a value the reader does not use, so that a damaged one fails the file: the on-demand
// parser only checks what it is asked for, and skipping a value counts brackets, nothing more.
// JSON's number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, then only blanks.
bool isJsonNumber(std::string_view text)
{
    // Trailing blanks are dropped first, so blanks after the digits do not fail a number.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::size_t at = 0;
    auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - start;
    };
    // Tracing some inputs: "-0.5e+3" passes; "034.5" stops after the 0, meets '3' and fails the
    // final length check; "1." fails because a dot needs at least one digit after it.
    if (at < text.size() && text[at] == '-')
        ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (digits() == 0)
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0)
            return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            return false;
    }
    return at == text.size();
}

// Walks a value fully, recursing into objects and arrays and making simdjson produce every key and
// scalar. Damage anywhere inside therefore returns false. Nesting deeper than 64 levels is
// refused.
bool validate(simdjson::ondemand::value value, int depth = 0)
{
    using namespace simdjson;
    if (depth > 64)
        return false; // nothing we write nests this deep
    ondemand::json_type type;
    if (value.type().get(type) != SUCCESS)
        return false;
    switch (type) {
    case ondemand::json_type::object: {
        ondemand::object object;
        if (value.get_object().get(object) != SUCCESS)
            return false;
        for (auto field : object) {
            std::string_view key;
            ondemand::value member;
            if (field.unescaped_key().get(key) != SUCCESS || field.value().get(member) != SUCCESS
                || !validate(member, depth + 1))
                return false;
        }
        return true;
    }
    case ondemand::json_type::array: {
        ondemand::array array;
        if (value.get_array().get(array) != SUCCESS)
            return false;
        for (auto element : array) {
            ondemand::value member;
            if (element.get(member) != SUCCESS || !validate(member, depth + 1))
                return false;
        }
        return true;
    }
    case ondemand::json_type::string: {
        std::string_view text;
        return value.get_string().get(text) == SUCCESS;
    }
    case ondemand::json_type::number: {
        // The number parser takes some texts JSON forbids ("034.5"); the raw token must be one.
        const std::string_view raw = value.raw_json_token();
        ondemand::number number;
        return isJsonNumber(raw) && value.get_number().get(number) == SUCCESS;
    }
    case ondemand::json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag) == SUCCESS;
    }
    case ondemand::json_type::null: {
        bool isNull = false;
        // The type already said null, so the check also requires the literal itself.
        return value.is_null().get(isNull) == SUCCESS && isNull;
    }
    }
    return false;
}

// Parses one index file with the on-demand parser and checks its model and dimension against the
// expected ones. It gives the count to onCount and each entry to onEntry as an EntryView. The view
// points into this reader's buffers, which are cleared for the next entry, so it is valid only
// during the call.
class StreamReader
{
public:
    // Holds the handlers by reference, so the reader must not outlive them. The vector buffer is
    // sized to the dimension up front.
    StreamReader(const QString &expectedModel, int expectedDimension, const CountHandler &onCount, const EntryHandler &onEntry)
        : m_expectedModel(expectedModel.toUtf8()), m_dimension(std::size_t(expectedDimension)), m_onCount(onCount),
          m_onEntry(onEntry), m_vector(m_dimension)
    {
    }

    // Reads the root object's fields once. Each of model, dimension, chunkCount, keywordIds and
    // entries counts only the first time it appears, and anything else must merely be valid JSON.
    // Entries found before the header is complete are read in a second pass.
    std::expected<StreamSummary, ReadError> read(simdjson::ondemand::parser &parser, simdjson::padded_string_view json)
    {
        using namespace simdjson;
        ondemand::document document;
        if (parser.iterate(json).get(document) != SUCCESS)
            return std::unexpected(ReadError::Malformed);
        ondemand::json_type type;
        if (document.type().get(type) != SUCCESS)
            return std::unexpected(ReadError::Malformed);
        if (type == ondemand::json_type::array)
            return std::unexpected(ReadError::OtherModel); // the older form names no model
        ondemand::object root;
        if (document.get_object().get(root) != SUCCESS)
            return std::unexpected(ReadError::Malformed);

        // The writer puts the model first; a file that lists its entries earlier has them read
        // after the model was checked.
        std::optional<std::string> model;
        std::optional<std::int64_t> dimension;
        std::optional<std::int64_t> chunkCount;
        bool entriesSeen = false;
        bool keywordIdsSeen = false;
        bool entriesDeferred = false;
        for (auto field : root) {
            std::string_view key;
            if (field.unescaped_key().get(key) != SUCCESS)
                return std::unexpected(ReadError::Malformed);
            ondemand::value value;
            if (field.value().get(value) != SUCCESS)
                return std::unexpected(ReadError::Malformed);
            if (key == "model" && !model) {
                std::string_view text;
                // A model that is not a string is reported as another model, not as damage.
                if (value.get_string().get(text) != SUCCESS)
                    return std::unexpected(ReadError::OtherModel);
                model = std::string(text);
            } else if (key == "dimension" && !dimension) {
                std::int64_t number = 0;
                if (value.get_int64().get(number) != SUCCESS)
                    return std::unexpected(ReadError::Malformed);
                dimension = number;
            } else if (key == "chunkCount" && !chunkCount) {
                std::int64_t number = 0;
                // A negative chunkCount is damage; a missing one is filled in at the end.
                if (value.get_int64().get(number) != SUCCESS || number < 0)
                    return std::unexpected(ReadError::Malformed);
                chunkCount = number;
            } else if (key == "keywordIds" && !keywordIdsSeen) {
                keywordIdsSeen = true;
                std::string_view text;
                if (value.get_string().get(text) != SUCCESS || !decodeKeywordIds(text, m_keywordIds))
                    return std::unexpected(ReadError::Malformed);
            } else if (key == "entries" && !entriesSeen) {
                entriesSeen = true;
                // The entries cannot be checked against a header that has not been seen yet.
                if (!model || !dimension) {
                    // Read once the header is known; checked as JSON now so the second pass
                    // finds what the first one saw.
                    if (!validate(value))
                        return std::unexpected(ReadError::Malformed);
                    entriesDeferred = true;
                    continue;
                }
                // The header is checked before the first entry, so a file from another model fails
                // before onEntry is ever called.
                if (auto header = checkHeader(model, dimension); !header)
                    return std::unexpected(header.error());
                if (auto entries = readEntries(value); !entries)
                    return std::unexpected(entries.error());
            } else if (!validate(value)) { // unknown or repeated key: ignored, but it must be JSON
                return std::unexpected(ReadError::Malformed);
            }
        }
        const char *trailing = nullptr;
        // current_location succeeds only while input is left, so any token after the root object's
        // closing brace fails the file.
        if (document.current_location().get(trailing) == SUCCESS)
            return std::unexpected(ReadError::Malformed); // something follows the root object
        // Checked here as well because the entries may have been deferred, or the header may come
        // after them. A missing model means another model; a missing dimension means damage.
        if (auto header = checkHeader(model, dimension); !header)
            return std::unexpected(header.error());
        if (!entriesSeen)
            return std::unexpected(ReadError::Malformed);
        if (entriesDeferred) {
            ondemand::value entries;
            // reset rewinds the object to its first field, and find_field_unordered locates
            // "entries" again for the second pass over the file.
            if (root.reset().error() != SUCCESS || root.find_field_unordered("entries").get(entries) != SUCCESS)
                return std::unexpected(ReadError::Malformed);
            if (auto read = readEntries(entries); !read)
                return std::unexpected(read.error());
        }
        // Taken from the header when given. Otherwise it is the number of array elements, which
        // includes entries skipped for non-finite values.
        m_summary.chunkCount = chunkCount.value_or(std::int64_t(m_entryCount));
        return m_summary;
    }

private:
    std::expected<void, ReadError> checkHeader(const std::optional<std::string> &model, std::optional<std::int64_t> dimension) const
    {
        // The model is checked before the dimension, so a file with neither reports another model.
        if (!model)
            return std::unexpected(ReadError::OtherModel);
        if (!dimension)
            return std::unexpected(ReadError::Malformed);
        if (*model != std::string_view(m_expectedModel.constData(), std::size_t(m_expectedModel.size()))
            || *dimension != std::int64_t(m_dimension))
            return std::unexpected(ReadError::OtherModel);
        return {};
    }

    std::expected<void, ReadError> readEntries(simdjson::ondemand::value &value)
    {
        using namespace simdjson;
        ondemand::array array;
        // count_elements walks the array once ahead of the real read, so onCount can size its
        // storage before any entry arrives.
        if (value.get_array().get(array) != SUCCESS || array.count_elements().get(m_entryCount) != SUCCESS)
            return std::unexpected(ReadError::Malformed);
        if (m_onCount)
            m_onCount(m_entryCount);
        std::size_t read = 0;
        for (auto element : array) {
            ondemand::object object;
            if (element.get_object().get(object) != SUCCESS || !readEntry(object))
                return std::unexpected(ReadError::Malformed);
            ++read;
        }
        if (read != m_entryCount) // the array's shape and its elements disagree: damaged
            return std::unexpected(ReadError::Malformed);
        return {};
    }

    // False when the entry is malformed; an entry with a non-finite component is counted and skipped.
    bool readEntry(simdjson::ondemand::object &object)
    {
        using namespace simdjson;
        EntryView entry;
        unsigned seen = 0;
        bool finite = true;
        // Cleared here because the previous entry's view pointed into these buffers.
        m_tags.clear();
        m_keywords.clear();
        m_keywordNumbers.clear();
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key) != SUCCESS)
                return false;
            // Looked up before the value is fetched; an unknown key only has its value validated.
            const unsigned bit = entryKey(key);
            ondemand::value value;
            if (field.value().get(value) != SUCCESS)
                return false;
            if (bit == 0 || (seen & bit) != 0) { // unknown or repeated key: the first one counts
                if (!validate(value))
                    return false;
                continue;
            }
            seen |= bit;
            std::string_view text;
            switch (bit) {
            case keyChunkId:
                if (value.get_string().get(entry.chunkId) != SUCCESS)
                    return false;
                break;
            case keyCourseId:
                if (value.get_int64().get(entry.courseId) != SUCCESS)
                    return false;
                break;
            case keySourceContentId:
                if (value.get_string().get(entry.sourceContentId) != SUCCESS)
                    return false;
                break;
            case keySourceType: {
                if (value.get_string().get(text) != SUCCESS)
                    return false;
                const auto type = m_sourceTypes.lookup(text);
                if (!type)
                    return false;
                entry.sourceType = *type;
                break;
            }
            case keyTitle:
                if (value.get_string().get(entry.title) != SUCCESS)
                    return false;
                break;
            case keyCategory: {
                if (value.get_string().get(text) != SUCCESS)
                    return false;
                const auto category = m_categories.lookup(text);
                if (!category)
                    return false;
                entry.category = *category;
                break;
            }
            case keyTags: {
                ondemand::array tags;
                if (value.get_array().get(tags) != SUCCESS)
                    return false;
                for (auto tag : tags) {
                    if (tag.get_string().get(text) != SUCCESS)
                        return false;
                    m_tags.push_back(text);
                }
                break;
            }
            case keyText:
                if (value.get_string().get(entry.text) != SUCCESS)
                    return false;
                break;
            case keyChunkIndex:
                if (value.get_int64().get(entry.chunkIndex) != SUCCESS)
                    return false;
                break;
            case keyEmbedding: {
                ondemand::array components;
                if (value.get_array().get(components) != SUCCESS)
                    return false;
                std::size_t count = 0;
                for (auto component : components) {
                    double number = 0;
                    // The count is checked before the store, so an array longer than the dimension
                    // fails before writing past m_vector. A shorter one fails below.
                    if (count >= m_dimension || component.get_double().get(number) != SUCCESS)
                        return false;
                    // Narrowed to float: a double such as 1e39 becomes infinity, which marks the
                    // entry non-finite rather than failing the file.
                    const float single = float(number);
                    finite = finite && std::isfinite(single);
                    m_vector[count++] = single;
                }
                if (count != m_dimension)
                    return false;
                break;
            }
            case keyKeywords: {
                // Read in place rather than unescaped into the parser's string buffer: Base64 has
                // nothing to unescape, and an escape (a backslash) is no Base64 character, so a text
                // with one fails to decode, as it should.
                ondemand::raw_json_string raw;
                if (value.get_raw_json_string().get(raw) != SUCCESS)
                    return false;
                // raw() points just past the opening quote in the file's own bytes, so the Base64
                // text is read where it lies.
                const char *begin = reinterpret_cast<const char *>(raw.raw());
                const char *end = begin;
                while (*end != '"') // the parser has checked that the string closes
                    ++end;
                text = std::string_view(begin, std::size_t(end - begin));
                if (!decodeKeywords(text, m_keywordIds, m_keywords, m_keywordNumbers, m_keywordBytes))
                    return false;
                for (const SentenceEmbeddingKeywords::Keyword &keyword : m_keywords)
                    finite = finite && std::isfinite(keyword.weight);
                break;
            }
            case keyLastModified: {
                // A null lastModified is allowed and leaves the date absent; any other non-number
                // fails the entry.
                bool isNull = false;
                if (value.is_null().get(isNull) != SUCCESS)
                    return false;
                if (!isNull) {
                    double seconds = 0;
                    if (value.get_double().get(seconds) != SUCCESS)
                        return false;
                    // Kept as seconds from the reference date; decode turns them into a QDateTime.
                    entry.lastModified = seconds;
                }
                break;
            }
            }
        }
        // The ten required keys must each be present; a missing one fails the whole file.
        if ((seen & requiredKeys) != requiredKeys)
            return false;
        if (!finite) { // a number beyond the 32-bit range: never compared
            ++m_summary.droppedNonFinite;
            // Returns true so the file still reads; onEntry never sees this entry.
            return true;
        }
        // The view borrows the reader's buffers and id list rather than copying them.
        entry.tags = &m_tags;
        entry.embedding = m_vector.data();
        entry.keywords = &m_keywords;
        entry.keywordNumbers = m_keywordNumbers.data();
        entry.keywordIds = &m_keywordIds;
        m_onEntry(entry);
        return true;
    }

    QByteArray m_expectedModel;
    std::size_t m_dimension;
    // Owned by the caller of decodeStream or decodeFile.
    const CountHandler &m_onCount;
    const EntryHandler &m_onEntry;
    std::vector<float> m_vector;
    std::vector<std::string_view> m_tags;
    SentenceEmbeddingKeywords::Vector m_keywords;
    std::vector<std::uint64_t> m_keywordIds; // the file's, from "keywordIds"
    std::vector<std::uint32_t> m_keywordNumbers; // beside m_keywords
    std::vector<unsigned char> m_keywordBytes;
    // Each cache keeps its own last form, since source types and categories alternate within an
    // entry.
    TextFormCache<ContentSourceType> m_sourceTypes{&contentSourceTypeFromText, {}, {}};
    TextFormCache<ContentCategory> m_categories{&contentCategoryFromText, {}, {}};
    // Set by count_elements and compared with the number of elements actually read.
    std::size_t m_entryCount = 0;
    StreamSummary m_summary;
};

} // namespace

std::expected<StreamSummary, ReadError> decodeStream(const QByteArray &bytes, const QString &expectedModel,
                                                     int expectedDimension, const CountHandler &onCount,
                                                     const EntryHandler &onEntry)
{
    // The bytes are copied into a padded_string because the parser reads past the end of its
    // input; a fresh parser is made for each call.
    const simdjson::padded_string padded(bytes.constData(), std::size_t(bytes.size()));
    simdjson::ondemand::parser parser;
    return StreamReader(expectedModel, expectedDimension, onCount, onEntry).read(parser, padded);
}

struct Reader::Buffers
{
    // The file, then zeros up to `capacity`. Mapped directly rather than from the heap, so the
    // memory goes back to the system the moment the reader is done, whatever the heap's state,
    // and in huge pages where the system has them: a course's file is tens of megabytes, and
    // the first course of a worker would otherwise fault it in 4 KiB at a time.
    char *bytes = nullptr;
    std::size_t capacity = 0;
    // Kept beside the bytes so that its internal buffers are reused from one file to the next.
    simdjson::ondemand::parser parser;

    Buffers() = default;
    Buffers(const Buffers &) = delete;
    Buffers &operator=(const Buffers &) = delete;
    ~Buffers() { release(); }

    void release()
    {
        // Zeroed afterwards so that a later release or the destructor sees no mapping left.
        HugePages::unmap(bytes, capacity);
        bytes = nullptr;
        capacity = 0;
    }
    // Only ever grows, and it does not keep the old contents: the old mapping is released before
    // the new one is made. A failed map leaves no buffer and zero capacity.
    bool reserve(std::size_t size)
    {
        if (capacity >= size)
            return true;
        release();
        bytes = static_cast<char *>(HugePages::map(size));
        if (!bytes)
            return false;
        capacity = size;
        return true;
    }
};

Reader::Reader() : m_buffers(std::make_unique<Buffers>()) {}

Reader::~Reader() = default;

// Reads the whole file into the reused mapping, zeroes the padding after it and parses it with the
// reused parser. Both are sized with some spare room, so one Reader can go through several
// courses' files without remapping every time.
std::expected<StreamSummary, ReadError> Reader::decodeFile(const QString &path, const QString &expectedModel,
                                                           int expectedDimension, const CountHandler &onCount,
                                                           const EntryHandler &onEntry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ReadError::Unreadable);
    const qint64 size = file.size();
    // A negative size means Qt could not tell the file's size.
    if (size < 0)
        return std::unexpected(ReadError::Unreadable);
    // The parser reads up to its padding past the end: those bytes must be there (and zero).
    const std::size_t needed = std::size_t(size) + simdjson::SIMDJSON_PADDING;
    Buffers &buffers = *m_buffers;
    // Room for somewhat larger files than this one, so the next course's file (rarely exactly as
    // large) finds the buffers big enough.
    const std::size_t roomy = std::size_t(size) + std::size_t(size) / 8;
    if (!buffers.reserve(std::max(needed, roomy + simdjson::SIMDJSON_PADDING)))
        return std::unexpected(ReadError::Unreadable);
    // The parser is reallocated only when this file exceeds its capacity, and then to the roomy
    // size.
    if (buffers.parser.capacity() < std::size_t(size)
        && buffers.parser.allocate(roomy, buffers.parser.max_depth()) != simdjson::SUCCESS)
        return std::unexpected(ReadError::Unreadable);
    qint64 read = 0;
    // read may return fewer bytes than asked for, so it is repeated until the whole file is in.
    while (read < size) {
        const qint64 got = file.read(buffers.bytes + read, size - read);
        if (got <= 0)
            return std::unexpected(ReadError::Unreadable); // an error, or the file shrank meanwhile
        read += got;
    }
    // Only the padding right after the file's bytes is zeroed; whatever lies beyond `needed` is
    // left as it was.
    std::fill(buffers.bytes + size, buffers.bytes + needed, '\0');
    const simdjson::padded_string_view json(buffers.bytes, std::size_t(size), needed);
    return StreamReader(expectedModel, expectedDimension, onCount, onEntry).read(buffers.parser, json);
}

std::expected<StreamSummary, ReadError> decodeFile(const QString &path, const QString &expectedModel, int expectedDimension,
                                                   const CountHandler &onCount, const EntryHandler &onEntry)
{
    // A one-off Reader, whose mapping and parser are freed when it returns.
    return Reader().decodeFile(path, expectedModel, expectedDimension, onCount, onEntry);
}

// Turns every entry into an owned VectorEntry. The views are copied because their buffers are
// reused for the next entry.
std::expected<Contents, ReadError> decode(const QByteArray &bytes, const QString &expectedModel, int expectedDimension)
{
    Contents contents;
    auto read = decodeStream(
        bytes, expectedModel, expectedDimension, [&](std::size_t count) { contents.entries.reserve(qsizetype(count)); },
        [&](const EntryView &view) {
            VectorEntry entry;
            entry.chunkId = qstring(view.chunkId);
            entry.courseId = view.courseId;
            entry.sourceContentId = qstring(view.sourceContentId);
            entry.sourceType = view.sourceType;
            entry.title = qstring(view.title);
            entry.category = view.category;
            for (const std::string_view tag : *view.tags)
                entry.tags.append(qstring(tag));
            entry.text = qstring(view.text);
            entry.chunkIndex = view.chunkIndex;
            // Copies exactly expectedDimension floats, the length the reader has already required.
            entry.embedding.assign(view.embedding, view.embedding + expectedDimension);
            // Only the keywords are copied; the positions in keywordNumbers are not kept, because
            // VectorEntry has nowhere to put them.
            entry.keywords = *view.keywords;
            if (view.lastModified)
                entry.lastModified = dateFromReferenceSeconds(*view.lastModified);
            contents.entries.append(std::move(entry));
        });
    if (!read)
        return std::unexpected(read.error());
    // The expected model and dimension are stored, and the file's header has been checked to match
    // them.
    contents.model = expectedModel;
    contents.dimension = expectedDimension;
    contents.chunkCount = read->chunkCount;
    contents.droppedNonFinite = read->droppedNonFinite;
    return contents;
}

} // namespace VectorFile
