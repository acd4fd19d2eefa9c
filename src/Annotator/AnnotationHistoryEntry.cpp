// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationHistoryEntry.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>
#include <nlohmann/json.hpp>

namespace HistoryDates {

namespace {
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}
} // namespace

double secondsSinceReference(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromSecondsSinceReference(double seconds)
{
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

} // namespace HistoryDates

namespace {

using ordered = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Readers of this format: a required member of the given type, or nothing.
const nlohmann::json *member(const nlohmann::json &object, const char *name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> stringMember(const nlohmann::json &object, const char *name)
{
    const auto *value = member(object, name);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<std::int64_t> integerMember(const nlohmann::json &object, const char *name)
{
    const auto *value = member(object, name);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

std::optional<QUuid> uuidMember(const nlohmann::json &object, const char *name)
{
    const auto text = stringMember(object, name);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

AnnotationHistoryEntry::SavedAnnotation AnnotationHistoryEntry::saved(const AIAnnotation &annotation)
{
    return {annotation.id, AnnotationTypes::rawValue(annotation.type), annotation.highlight, annotation.note,
            annotation.pageHint, annotation.order};
}

AIAnnotation AnnotationHistoryEntry::restored(const SavedAnnotation &saved)
{
    return {saved.id, AnnotationTypes::fromRawValue(saved.type).value_or(AnnotationType::keyIdea), saved.highlight,
            saved.note, saved.pageHint, saved.order};
}

QString AnnotationHistoryEntry::fileNameFor(const QUuid &id)
{
    return uuidText(id) + QStringLiteral(".json");
}

bool AnnotationHistoryEntry::isHistoryFileName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json\\z"));
    return pattern.match(name).hasMatch();
}

QByteArray AnnotationHistoryEntry::encoded() const
{
    ordered saved = ordered::array();
    for (const SavedAnnotation &annotation : annotations) {
        saved.push_back(ordered{{"id", utf8(uuidText(annotation.id))},
                                {"type", utf8(annotation.type)},
                                {"highlight", utf8(annotation.highlight)},
                                {"note", utf8(annotation.note)},
                                {"pageHint", utf8(annotation.pageHint)},
                                {"order", annotation.order}});
    }
    ordered object{{"id", utf8(uuidText(id))},
                   {"fileName", utf8(fileName)},
                   {"provider", utf8(provider)},
                   {"style", utf8(style)},
                   {"annotationCount", annotationCount},
                   {"date", HistoryDates::secondsSinceReference(date)}};
    if (pdfBookmark)
        object["pdfBookmark"] = pdfBookmark->toBase64().toStdString();
    if (!model.isEmpty())
        object["model"] = utf8(model);
    object["annotations"] = std::move(saved);

    // Compact output holds "/" only inside strings, where the format writes it escaped.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return QByteArray::fromStdString(escaped);
}

std::optional<AnnotationHistoryEntry> AnnotationHistoryEntry::decoded(const QByteArray &json)
{
    const nlohmann::json object = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;

    AnnotationHistoryEntry entry;
    const auto id = uuidMember(object, "id");
    const auto fileName = stringMember(object, "fileName");
    const auto provider = stringMember(object, "provider");
    const auto style = stringMember(object, "style");
    const auto count = integerMember(object, "annotationCount");
    const auto *date = member(object, "date");
    const auto *list = member(object, "annotations");
    if (!id || !fileName || !provider || !style || !count || !date || !date->is_number() || !list || !list->is_array())
        return std::nullopt;
    const double seconds = date->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e13)
        return std::nullopt;

    entry.id = *id;
    entry.fileName = *fileName;
    entry.provider = *provider;
    entry.style = *style;
    entry.annotationCount = *count;
    entry.date = HistoryDates::fromSecondsSinceReference(seconds);

    if (const auto *bookmark = member(object, "pdfBookmark"); bookmark && !bookmark->is_null()) {
        if (!bookmark->is_string())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(bookmark->get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        entry.pdfBookmark = *decoded;
    }

    if (const auto *written = member(object, "model"); written && !written->is_null()) {
        if (!written->is_string())
            return std::nullopt;
        entry.model = QString::fromStdString(written->get<std::string>());
    }

    for (const auto &element : *list) {
        if (!element.is_object())
            return std::nullopt;
        const auto annotationId = uuidMember(element, "id");
        const auto type = stringMember(element, "type");
        const auto highlight = stringMember(element, "highlight");
        const auto note = stringMember(element, "note");
        const auto pageHint = stringMember(element, "pageHint");
        const auto order = integerMember(element, "order");
        if (!annotationId || !type || !highlight || !note || !pageHint || !order)
            return std::nullopt;
        entry.annotations.append({*annotationId, *type, *highlight, *note, *pageHint, *order});
    }
    return entry;
}

QString AnnotationHistoryEntry::modelText() const
{
    if (!model.isEmpty())
        return model;
    return AIProviders::modelIdentifier(provider == QStringLiteral("OpenAI") ? AIProvider::openai : AIProvider::claude);
}

QByteArray AnnotationHistoryEntry::bookmarkFor(const QString &absolutePath)
{
    return absolutePath.toUtf8();
}

std::optional<QString> AnnotationHistoryEntry::pathOfBookmark(const QByteArray &bookmark)
{
    if (bookmark.isEmpty() || bookmark.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(bookmark);
    if (decoder.hasError() || !path.startsWith(u'/'))
        return std::nullopt;
    return path;
}
