// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CourseMaterialRules.h"

#include "CourseContent/HtmlToPlainText.h"
#include "Platform/Graphemes.h"
#include "Platform/TimeText.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace CourseMaterialRules {

QString syncActivity(const QString &status)
{
    static const QRegularExpression counted(QStringLiteral(R"(^(Fetching pages|Downloading files|Processing module items) \((\d+)/(\d+)\))"));
    static const QHash<QString, QString> countedNames = {{QStringLiteral("Fetching pages"), QStringLiteral("Pages")},
                                                         {QStringLiteral("Downloading files"), QStringLiteral("Files")},
                                                         {QStringLiteral("Processing module items"), QStringLiteral("Module items")}};
    if (const auto match = counted.match(status); match.hasMatch())
        return countedNames.value(match.captured(1)) + QLatin1Char(' ') + match.captured(2) + QLatin1Char('/')
               + match.captured(3);
    static const std::pair<const char *, const char *> phases[] = {
        {"Starting sync", "Starting"},         {"Fetching modules", "Modules"},
        {"Fetching syllabus", "Syllabus"},     {"Fetching announcements", "Announcements"},
        {"Fetching discussions", "Discussions"}, {"Fetching assignments", "Assignments"},
        {"Fetching all pages", "Pages"},       {"Fetching front page", "Pages"},
        {"Fetching file list", "Files"},       {"Processing module items", "Module items"},
        {"Resolving linked files", "Linked files"}, {"Finalizing", "Finishing"},
    };
    for (const auto &[prefix, phase] : phases) {
        if (status.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(phase);
    }
    return QStringLiteral("Syncing");
}

QString ingestionActivity(const QString &message)
{
    static const QRegularExpression counted(QStringLiteral(R"(^(Fetching page|Processing file) (\d+)/(\d+))"));
    if (const auto match = counted.match(message); match.hasMatch())
        return (match.captured(1) == QLatin1String("Fetching page") ? QStringLiteral("Indexing pages ")
                                                                    : QStringLiteral("Indexing files "))
               + match.captured(2) + QLatin1Char('/') + match.captured(3);
    return QStringLiteral("Indexing");
}

bool needsRefresh(const std::optional<QDateTime> &lastSynced, const QDateTime &now)
{
    if (!lastSynced || !lastSynced->isValid())
        return true;
    return lastSynced->secsTo(now) > staleAfterSeconds;
}

QString fileExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

namespace {

struct FileKind
{
    QString icon;
    QString color;
};

const QHash<QString, FileKind> &fileKinds()
{
    static const QHash<QString, FileKind> kinds = [] {
        QHash<QString, FileKind> table;
        const auto add = [&table](std::initializer_list<const char *> extensions, const char *icon, const char *color) {
            for (const char *extension : extensions)
                table.insert(QString::fromLatin1(extension), {QString::fromLatin1(icon), QString::fromLatin1(color)});
        };
        add({"pdf"}, "doc.richtext", "red");
        add({"doc", "docx"}, "doc.text", "blue");
        add({"xls", "xlsx"}, "tablecells", "green");
        add({"ppt", "pptx"}, "rectangle.stack", "orange");
        add({"png", "jpg", "jpeg", "gif"}, "photo", "purple");
        add({"zip", "tar", "gz"}, "doc.zipper", "secondary");
        add({"mp4", "mov"}, "film", "pink");
        add({"mp3", "wav"}, "waveform", "teal");
        return table;
    }();
    return kinds;
}

FileKind fileKind(const QString &extension)
{
    QString key = extension.toLower();
    if (key.startsWith(QLatin1Char('.')))
        key.remove(0, 1);
    return fileKinds().value(key, FileKind{QStringLiteral("doc"), QStringLiteral("secondary")});
}

} // namespace

QString fileIcon(const QString &extension)
{
    return fileKind(extension).icon;
}

QString fileIconColor(const QString &extension)
{
    return fileKind(extension).color;
}

QString formatFileSize(qint64 bytes)
{
    if (bytes <= 1023)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
}

std::optional<qint64> fileSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

QString formatDate(const QString &text, const QLocale &locale)
{
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!internetDateTime.match(text).hasMatch())
        return text;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return text;
    return TimeText::mediumDate(moment.toLocalTime().date(), locale);
}

std::optional<QUrl> tutorAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

std::optional<QUrl> pageAddress(const CanvasPage &page, const QString &baseURL, qint64 courseId)
{
    if (page.htmlUrl)
        return tutorAddress(*page.htmlUrl);
    // The slug is Canvas data: a "/", "?" or "#" in it must not reach another path or the query.
    const QString slug = QString::fromLatin1(QUrl::toPercentEncoding(page.url));
    return tutorAddress(baseURL + QStringLiteral("/courses/") + QString::number(courseId) + QStringLiteral("/pages/") + slug);
}

std::optional<QUrl> syllabusAddress(const QString &baseURL, qint64 courseId)
{
    return tutorAddress(baseURL + QStringLiteral("/courses/") + QString::number(courseId)
                        + QStringLiteral("/assignments/syllabus"));
}

std::optional<QUrl> fileAddress(const QString &baseURL, qint64 courseId, qint64 fileId)
{
    return tutorAddress(baseURL + QStringLiteral("/courses/") + QString::number(courseId) + QStringLiteral("/files/")
                        + QString::number(fileId));
}

std::optional<QUrl> topicAddress(const CanvasDiscussionTopic &topic)
{
    if (!topic.htmlUrl)
        return std::nullopt;
    return tutorAddress(*topic.htmlUrl);
}

namespace {

const QHash<QString, std::pair<QString, QString>> &itemKinds()
{
    static const QHash<QString, std::pair<QString, QString>> kinds = {
        {QStringLiteral("Page"), {QStringLiteral("doc.text"), QStringLiteral("blue")}},
        {QStringLiteral("File"), {QStringLiteral("doc.richtext"), QStringLiteral("orange")}},
        {QStringLiteral("Assignment"), {QStringLiteral("pencil.circle"), QStringLiteral("green")}},
        {QStringLiteral("Quiz"), {QStringLiteral("questionmark.circle"), QStringLiteral("purple")}},
        {QStringLiteral("Discussion"), {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("teal")}},
        {QStringLiteral("ExternalUrl"), {QStringLiteral("link"), QStringLiteral("indigo")}},
        {QStringLiteral("ExternalTool"), {QStringLiteral("link.circle"), QStringLiteral("indigo")}},
        {QStringLiteral("SubHeader"), {QStringLiteral("text.alignleft"), QStringLiteral("secondary")}},
    };
    return kinds;
}

} // namespace

QString itemIcon(const QString &type)
{
    return itemKinds().value(type, {QStringLiteral("doc"), QString()}).first;
}

QString itemColor(const QString &type)
{
    return itemKinds().value(type, {QString(), QStringLiteral("secondary")}).second;
}

std::optional<QUrl> itemURL(const CanvasModuleItem &item)
{
    if (item.htmlUrl) {
        if (auto url = tutorAddress(*item.htmlUrl))
            return url;
    }
    if (item.type == QLatin1String("ExternalUrl") && item.externalUrl)
        return tutorAddress(*item.externalUrl);
    return std::nullopt;
}

bool isOpenable(const CanvasModuleItem &item)
{
    return item.type != QLatin1String("SubHeader") && itemURL(item).has_value();
}

SyllabusPreview syllabusPreview(const std::optional<QString> &html)
{
    SyllabusPreview preview;
    if (!html)
        return preview;
    const QString plain = htmlToPlainText(*html);
    if (plain.isEmpty()) {
        preview.state = SyllabusPreview::State::empty;
        return preview;
    }
    preview.state = SyllabusPreview::State::text;
    const qsizetype length = Graphemes::count(plain);
    if (length > syllabusPreviewLength) {
        preview.text = Graphemes::truncated(plain, syllabusPreviewLength);
        preview.note = QStringLiteral("... (truncated, %1 characters total)").arg(length);
    } else {
        preview.text = plain;
    }
    return preview;
}

QString topicPreview(const std::optional<QString> &message)
{
    if (!message)
        return {};
    return Graphemes::truncated(htmlToPlainText(*message), topicPreviewLength);
}

} // namespace CourseMaterialRules
