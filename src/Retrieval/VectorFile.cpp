#include "Retrieval/VectorFile.h"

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

template<typename Number>
void appendNumber(QByteArray &out, Number value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value); // shortest round trip
    out.append(buffer, result.ptr - buffer);
}

QString qstring(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

// simdjson's on-demand API reports errors through codes; this keeps the decoder flat.
struct DecodeFailure
{
};
template<typename T>
T value(simdjson::simdjson_result<T> &&result)
{
    T out;
    if (std::move(result).get(out) != simdjson::SUCCESS)
        throw DecodeFailure{};
    return out;
}

} // namespace

QString message(ReadError error)
{
    switch (error) {
    case ReadError::Malformed: return QStringLiteral("The search index file is damaged.");
    case ReadError::OtherModel: return QStringLiteral("The search index was made with another embedding model.");
    }
    return {};
}

double secondsSinceReferenceDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateUnixSeconds;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + referenceDateUnixSeconds) * 1000.0), Qt::UTC);
}

QByteArray encode(const QString &model, int dimension, std::int64_t chunkCount, const QList<VectorEntry> &entries)
{
    QByteArray out;
    out.reserve(entries.size() * (dimension * 12 + 1024) + 256);
    out.append("{\"model\":");
    appendJsonString(out, model);
    out.append(",\"dimension\":");
    appendNumber(out, dimension);
    out.append(",\"chunkCount\":");
    appendNumber(out, chunkCount);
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
        if (entry.lastModified) {
            out.append(",\"lastModified\":");
            appendNumber(out, secondsSinceReferenceDate(*entry.lastModified));
        }
        out.append('}');
    }
    out.append("]}");
    return out;
}

std::expected<Contents, ReadError> decode(const QByteArray &bytes, const QString &expectedModel, int expectedDimension)
{
    using namespace simdjson;
    // The DOM parser picks the fastest kernel the processor has at run time.
    dom::parser parser;
    Contents contents;
    try {
        dom::element document = value(parser.parse(bytes.constData(), std::size_t(bytes.size())));
        if (document.is_array())
            return std::unexpected(ReadError::OtherModel); // the older form names no model
        dom::object root = value(document.get_object());
        std::string_view model;
        if (root["model"].get(model) != SUCCESS)
            return std::unexpected(ReadError::OtherModel);
        contents.model = qstring(model);
        std::int64_t dimension = 0;
        if (root["dimension"].get(dimension) != SUCCESS)
            return std::unexpected(ReadError::Malformed);
        contents.dimension = int(dimension);
        if (contents.model != expectedModel || dimension != expectedDimension)
            return std::unexpected(ReadError::OtherModel);
        dom::array array = value(root["entries"].get_array());
        if (root["chunkCount"].get(contents.chunkCount) != SUCCESS)
            contents.chunkCount = std::int64_t(array.size());

        contents.entries.reserve(qsizetype(array.size()));
        for (dom::element element : array) {
            dom::object object = value(element.get_object());
            VectorEntry entry;
            entry.chunkId = qstring(value(object["chunkId"].get_string()));
            entry.courseId = value(object["courseId"].get_int64());
            entry.sourceContentId = qstring(value(object["sourceContentId"].get_string()));
            auto type = contentSourceTypeFromText(qstring(value(object["sourceType"].get_string())));
            auto category = contentCategoryFromText(qstring(value(object["category"].get_string())));
            if (!type || !category)
                throw DecodeFailure{};
            entry.sourceType = *type;
            entry.category = *category;
            entry.title = qstring(value(object["title"].get_string()));
            for (dom::element tag : value(object["tags"].get_array()))
                entry.tags.append(qstring(value(tag.get_string())));
            entry.text = qstring(value(object["text"].get_string()));
            entry.chunkIndex = value(object["chunkIndex"].get_int64());
            dom::array embedding = value(object["embedding"].get_array());
            if (embedding.size() != std::size_t(expectedDimension))
                throw DecodeFailure{};
            entry.embedding.reserve(std::size_t(expectedDimension));
            bool finite = true;
            for (dom::element component : embedding) {
                const float single = float(value(component.get_double()));
                finite = finite && std::isfinite(single);
                entry.embedding.push_back(single);
            }
            dom::element lastModified;
            if (object["lastModified"].get(lastModified) == SUCCESS && !lastModified.is_null())
                entry.lastModified = dateFromReferenceSeconds(value(lastModified.get_double()));
            if (!finite) { // a number beyond the 32-bit range: never compared
                ++contents.droppedNonFinite;
                continue;
            }
            contents.entries.append(std::move(entry));
        }
    } catch (const DecodeFailure &) {
        return std::unexpected(ReadError::Malformed);
    }
    return contents;
}

} // namespace VectorFile
