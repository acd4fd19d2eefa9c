// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/NotDownloadedFile.h"

#include "CourseContent/CourseRenderings.h"
#include "Ingestion/Engine/FileRefusal.h"

#include <QSet>

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

constexpr std::array<std::pair<NotDownloadedFile::Reason, std::string_view>, 8> reasonKeys{{
    {NotDownloadedFile::Reason::archive, "archive"},
    {NotDownloadedFile::Reason::video, "video"},
    {NotDownloadedFile::Reason::audio, "audio"},
    {NotDownloadedFile::Reason::unreadKind, "unread_kind"},
    {NotDownloadedFile::Reason::tooLarge, "too_large"},
    {NotDownloadedFile::Reason::locked, "locked"},
    {NotDownloadedFile::Reason::notAllowed, "not_allowed"},
    {NotDownloadedFile::Reason::gone, "gone"},
}};

bool startsWithAny(const QString &text, std::initializer_list<const char *> prefixes)
{
    for (const char *prefix : prefixes)
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

NotDownloadedFile::Reason NotDownloadedFile::kindOf(const CanvasFile &file)
{
    static const QSet<QString> archives = {QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
                                           QStringLiteral("tar"), QStringLiteral("gz"),  QStringLiteral("tgz"),
                                           QStringLiteral("bz2"), QStringLiteral("xz")};
    static const QSet<QString> videos = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                         QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm"),
                                         QStringLiteral("wmv")};
    static const QSet<QString> sounds = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"),
                                         QStringLiteral("aac"), QStringLiteral("ogg"), QStringLiteral("flac")};
    const QString type = file.contentType.value_or(QString()).toLower();
    const QString extension = CourseRendering::lowercaseExtension(file.filename);
    if (type.startsWith(QLatin1String("video/")) || videos.contains(extension))
        return Reason::video;
    if (type.startsWith(QLatin1String("audio/")) || sounds.contains(extension))
        return Reason::audio;
    if (archives.contains(extension)
        || startsWithAny(type, {"application/zip", "application/x-zip", "application/x-7z", "application/x-rar",
                                "application/vnd.rar", "application/x-tar", "application/gzip", "application/x-gzip"}))
        return Reason::archive;
    return Reason::unreadKind;
}

std::optional<NotDownloadedFile::Reason> NotDownloadedFile::refusalOf(const CanvasFailure &failure)
{
    const auto refusal = fileRefusalOf(failure);
    if (!refusal)
        return std::nullopt;
    return *refusal == FileRefusal::notAllowed ? Reason::notAllowed : Reason::gone;
}

QString NotDownloadedFile::reasonText() const
{
    switch (reason) {
    case Reason::archive:
        return QStringLiteral("Not downloaded: archives are not read");
    case Reason::video:
        return QStringLiteral("Not downloaded: videos are not read");
    case Reason::audio:
        return QStringLiteral("Not downloaded: recordings are not read");
    case Reason::unreadKind:
        return QStringLiteral("Not downloaded: files of this kind are not read");
    case Reason::tooLarge:
        return QStringLiteral("Not downloaded: larger than 50 MB");
    case Reason::locked:
        return QStringLiteral("Not downloaded: locked on Canvas");
    case Reason::notAllowed:
        return QStringLiteral("Not downloaded: ") + describe(FileRefusal::notAllowed);
    case Reason::gone:
        return QStringLiteral("Not downloaded: ") + describe(FileRefusal::gone);
    }
    return {};
}

QByteArray NotDownloadedFile::encode(const QList<NotDownloadedFile> &files)
{
    nlohmann::json list = nlohmann::json::array();
    for (const NotDownloadedFile &file : files) {
        nlohmann::json entry;
        entry["id"] = file.fileId;
        entry["display_name"] = file.displayName.toStdString();
        for (const auto &[reason, key] : reasonKeys)
            if (reason == file.reason)
                entry["reason"] = std::string(key);
        if (file.size)
            entry["size"] = *file.size;
        list.push_back(std::move(entry));
    }
    return QByteArray::fromStdString(list.dump());
}

std::optional<QList<NotDownloadedFile>> NotDownloadedFile::decode(const QByteArray &bytes)
{
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    QList<NotDownloadedFile> files;
    for (const auto &entry : json) {
        if (!entry.is_object() || !entry.contains("id") || !entry.at("id").is_number_integer()
            || !entry.contains("display_name") || !entry.at("display_name").is_string() || !entry.contains("reason")
            || !entry.at("reason").is_string())
            return std::nullopt;
        NotDownloadedFile file;
        file.fileId = entry.at("id").get<qint64>();
        file.displayName = QString::fromStdString(entry.at("display_name").get<std::string>());
        const std::string reason = entry.at("reason").get<std::string>();
        bool known = false;
        for (const auto &[value, key] : reasonKeys) {
            if (key == reason) {
                file.reason = value;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
        if (const auto size = entry.find("size"); size != entry.end()) {
            if (!size->is_number_integer())
                return std::nullopt;
            file.size = size->get<qint64>();
        }
        files.append(std::move(file));
    }
    return files;
}
