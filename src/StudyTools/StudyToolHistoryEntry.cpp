// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolHistoryEntry.h"

#include "StudyTools/StudyToolsLog.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMsecs = 978307200000LL;

std::optional<QString> stringValue(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A finite number; a key holding null counts as absent.
std::optional<std::optional<double>> optionalNumber(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<double>{};
    if (!it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    return std::optional<double>{value};
}

std::optional<QUuid> canonicalUuid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace

QDateTime StudyToolHistoryEntry::dateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(referenceDateMsecs + std::llround(timestamp * 1000.0), Qt::UTC);
}

double StudyToolHistoryEntry::referenceSeconds(const QDateTime &when)
{
    return static_cast<double>(when.toMSecsSinceEpoch() - referenceDateMsecs) / 1000.0;
}

namespace StudyToolHistoryFile {

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<StudyToolHistoryEntry> decodeEntry(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    StudyToolHistoryEntry entry;

    const auto idString = stringValue(object, "id");
    if (!idString)
        return std::nullopt;
    const auto id = canonicalUuid(*idString);
    if (!id)
        return std::nullopt;
    entry.id = *id;

    const auto time = object.find("timestamp");
    if (time == object.end() || !time->is_number() || !std::isfinite(time->get<double>()))
        return std::nullopt;
    entry.timestamp = time->get<double>();

    const auto toolIt = object.find("tool");
    if (toolIt == object.end())
        return std::nullopt;
    const auto tool = StudyTools::fromJson(*toolIt);
    if (!tool)
        return std::nullopt;
    entry.tool = *tool;

    const auto content = stringValue(object, "content");
    const auto courseName = stringValue(object, "courseName");
    if (!content || !courseName)
        return std::nullopt;
    entry.content = *content;
    entry.courseName = *courseName;

    const auto titles = object.find("materialTitles");
    if (titles == object.end() || !titles->is_array())
        return std::nullopt;
    for (const nlohmann::json &title : *titles) {
        if (!title.is_string())
            return std::nullopt;
        entry.materialTitles.append(QString::fromStdString(title.get<std::string>()));
    }

    const auto width = optionalNumber(object, "cardWidthInches");
    const auto height = optionalNumber(object, "cardHeightInches");
    if (!width || !height)
        return std::nullopt;
    entry.cardWidthInches = *width;
    entry.cardHeightInches = *height;

    if (const auto sides = object.find("cardDoubleSided"); sides != object.end() && !sides->is_null()) {
        if (!sides->is_boolean())
            return std::nullopt;
        entry.cardDoubleSided = sides->get<bool>();
    }
    return entry;
}

nlohmann::json encodeEntry(const StudyToolHistoryEntry &entry)
{
    nlohmann::json titles = nlohmann::json::array();
    for (const QString &title : entry.materialTitles)
        titles.push_back(title.toStdString());
    nlohmann::json object{
        {"id", idText(entry.id).toStdString()},
        {"timestamp", entry.timestamp},
        {"tool", StudyTools::toJson(entry.tool)},
        {"content", entry.content.toStdString()},
        {"courseName", entry.courseName.toStdString()},
        {"materialTitles", std::move(titles)},
    };
    if (entry.cardWidthInches)
        object["cardWidthInches"] = *entry.cardWidthInches;
    if (entry.cardHeightInches)
        object["cardHeightInches"] = *entry.cardHeightInches;
    if (entry.cardDoubleSided)
        object["cardDoubleSided"] = *entry.cardDoubleSided;
    return object;
}

Decoded decode(const QByteArray &bytes)
{
    Decoded result;
    nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        result.unreadable = true;
        return result;
    }
    result.entries.reserve(static_cast<qsizetype>(document.size()));
    qsizetype index = 0;
    for (const nlohmann::json &item : document) {
        if (auto entry = decodeEntry(item)) {
            result.entries.append(std::move(*entry));
        } else {
            ++result.rejectedEntries;
            qCWarning(lcStudyTools).noquote()
                << QStringLiteral("⚠️ [StudyTools] Skipped history entry %1: a key is missing or malformed").arg(index);
        }
        ++index;
    }
    return result;
}

QByteArray encode(const QList<StudyToolHistoryEntry> &entries)
{
    nlohmann::json array = nlohmann::json::array();
    for (const StudyToolHistoryEntry &entry : entries)
        array.push_back(encodeEntry(entry));
    // Content is whatever the model sent; a stray lone surrogate must not stop the save.
    return QByteArray::fromStdString(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace StudyToolHistoryFile
