// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/MaterialCatalogue.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasRecordList.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/StoredFileIndex.h"
#include "Platform/Graphemes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace MaterialCatalogue {

namespace {

using Type = StudyMaterialItem::MaterialType;

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QString();
    return CourseRendering::utf8Text(bytes);
}

std::optional<nlohmann::json> readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

template <class T>
QList<T> readList(const QString &path)
{
    const auto json = readJson(path);
    if (!json)
        return {};
    auto list = decodeRecordList<T>(*json);
    return list ? *list : QList<T>();
}

// Canvas timestamps are ISO 8601; a missing or unreadable one leaves the record undated.
QDateTime canvasTime(const std::optional<QString> &text)
{
    return text ? QDateTime::fromString(*text, Qt::ISODate) : QDateTime();
}

// Newest first, undated after the dated, and in title order where the dates say nothing, so the
// list reads the same whatever order Canvas or the folder listing gave.
template <class T, class DateOf, class TitleOf>
void sortNewestFirst(QList<T> &records, DateOf dateOf, TitleOf titleOf)
{
    std::stable_sort(records.begin(), records.end(), [&](const T &a, const T &b) {
        const QDateTime da = dateOf(a);
        const QDateTime db = dateOf(b);
        if (da.isValid() != db.isValid())
            return da.isValid();
        if (da.isValid() && da != db)
            return da > db;
        return titleOf(a).compare(titleOf(b), Qt::CaseInsensitive) < 0;
    });
}

// A page's text as the page file stores it, when there is no rendering.
std::optional<QString> strippedBody(const std::optional<QString> &body)
{
    if (!body)
        return std::nullopt;
    return stripHTML(*body);
}

} // namespace

QList<LinkedDocument> splitLinkedDocuments(const std::optional<QString> &text)
{
    if (!text || !text->contains(linkedDocumentsMarker))
        return {};
    const QStringList parts = text->split(linkedDocumentsMarker);
    if (parts.size() < 2)
        return {};
    const QString &block = parts[1];
    static const QRegularExpression header(QStringLiteral("────\\s+(.+?)\\s+\\[(\\w+)\\]\\s+────"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QList<QRegularExpressionMatch> matches;
    for (auto it = header.globalMatch(block); it.hasNext();)
        matches.append(it.next());

    QList<LinkedDocument> documents;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const qsizetype start = matches[i].capturedEnd();
        const qsizetype end = i + 1 < matches.size() ? matches[i + 1].capturedStart() : block.size();
        const QString content = block.mid(start, end - start).trimmed();
        if (content.isEmpty())
            continue;
        documents.append({matches[i].captured(1) + QStringLiteral(" [") + matches[i].captured(2) + QLatin1Char(']'),
                          content});
    }
    return documents;
}

TextRenderings TextRenderings::read(const QString &folder)
{
    TextRenderings renderings;
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (QFileInfo(entry).suffix() != QLatin1String("txt"))
            continue;
        if (auto text = readUtf8(dir.filePath(entry))) {
            renderings.byName.insert(entry, std::move(*text));
            renderings.order.append(entry);
        }
    }
    return renderings;
}

std::optional<QString> TextRenderings::forKey(const QString &key) const
{
    const auto it = byName.constFind(CourseRendering::textFileName(key));
    if (it == byName.constEnd())
        return std::nullopt;
    return *it;
}

namespace {

bool hasBodyAfterHeader(const QString &text)
{
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    return lineEnd >= 0 && !QStringView(text).mid(lineEnd + 1).trimmed().isEmpty();
}

} // namespace

DownloadedFileTexts::DownloadedFileTexts(const TextRenderings &renderings, const StoredFileIndex &fileIndex)
    : m_renderings(renderings)
{
    for (const StoredFileIndex::Entry &entry : fileIndex.entries()) {
        const QString name = entry.name.normalized(QString::NormalizationForm_C);
        if (!m_fileIds.contains(name))
            m_fileIds.insert(name, entry.fileId);
    }
    for (const QString &name : renderings.order) {
        const QString &text = renderings.byName[name];
        if (!text.startsWith(QLatin1String("File: ")) || !hasBodyAfterHeader(text))
            continue;
        const QString firstLine = text.left(text.indexOf(QLatin1Char('\n')));
        if (!m_headerTexts.contains(firstLine))
            m_headerTexts.insert(firstLine, text);
    }
}

std::optional<QString> DownloadedFileTexts::forName(const QString &localName) const
{
    const auto id = m_fileIds.constFind(localName.normalized(QString::NormalizationForm_C));
    if (id != m_fileIds.constEnd()) {
        const auto text = m_renderings.forKey(QStringLiteral("file_") + QString::number(*id));
        if (text && hasBodyAfterHeader(*text))
            return text;
        return std::nullopt;
    }
    const auto text = m_headerTexts.constFind(QStringLiteral("File: ") + localName);
    if (text == m_headerTexts.constEnd())
        return std::nullopt;
    return *text;
}

namespace {

// The course's records beside its texts: small JSON files, read while the texts decode.
struct CourseRecords
{
    QList<CanvasPage> pages;
    QList<CanvasDiscussionTopic> announcements;
    QList<CanvasDiscussionTopic> discussions;
    QList<CanvasAssignment> assignments;
    QList<CanvasModule> modules;
    StoredFileIndex fileIndex;
    QStringList storedFiles;

    void sortByDate()
    {
        sortNewestFirst(pages, [](const CanvasPage &p) { return canvasTime(p.updatedAt ? p.updatedAt : p.createdAt); },
                        [](const CanvasPage &p) { return p.title; });
        const auto topicDate = [](const CanvasDiscussionTopic &t) { return canvasTime(t.postedAt); };
        const auto topicTitle = [](const CanvasDiscussionTopic &t) { return t.title; };
        sortNewestFirst(announcements, topicDate, topicTitle);
        sortNewestFirst(discussions, topicDate, topicTitle);
        sortNewestFirst(assignments, [](const CanvasAssignment &a) { return canvasTime(a.dueAt); },
                        [](const CanvasAssignment &a) { return a.name; });
        QHash<QString, QDateTime> fileDates;
        for (const StoredFileIndex::Entry &entry : fileIndex.entries())
            fileDates.insert(entry.name.normalized(QString::NormalizationForm_C), canvasTime(entry.updatedAt));
        sortNewestFirst(storedFiles,
                        [&](const QString &name) { return fileDates.value(name.normalized(QString::NormalizationForm_C)); },
                        [](const QString &name) { return name; });
        // Module items keep the course's own module order.
    }

    static CourseRecords read(const CourseContentStorage &storage, qint64 courseId)
    {
        const QString courseFolder = storage.courseDirectory(courseId) + QLatin1Char('/');
        CourseRecords records;
        records.pages = storage.loadPages(courseId);
        records.announcements = readList<CanvasDiscussionTopic>(courseFolder + CourseContentStorage::announcementsFileName);
        records.discussions = readList<CanvasDiscussionTopic>(courseFolder + CourseContentStorage::discussionsFileName);
        records.assignments = readList<CanvasAssignment>(courseFolder + CourseContentStorage::assignmentsFileName);
        records.modules = readList<CanvasModule>(courseFolder + CourseContentStorage::modulesFileName);
        records.fileIndex = StoredFileIndex::load(courseId);
        records.storedFiles = storage.storedFileNames(courseId);
        records.sortByDate();
        return records;
    }
};

// The rendering key of what a module item with a content id points at; empty for kinds that have
// no rendering of their own (quizzes, external tools).
QString contentKey(const QString &itemType, qint64 contentId)
{
    const QString id = QString::number(contentId);
    if (itemType == QLatin1String("File"))
        return QStringLiteral("file_") + id;
    if (itemType == QLatin1String("Assignment"))
        return QStringLiteral("assignment_") + id;
    if (itemType == QLatin1String("Discussion"))
        return QStringLiteral("discussion_") + id;
    return {};
}

} // namespace

QList<StudyMaterialItem> load(const CourseContentStorage &storage, qint64 courseId, const QString &courseName)
{
    const QString courseFolder = storage.courseDirectory(courseId);
    QFuture<CourseRecords> readingRecords =
        QtConcurrent::run([&storage, courseId] { return CourseRecords::read(storage, courseId); });
    const TextRenderings renderings = TextRenderings::read(storage.textDirectory(courseId));
    const CourseRecords records = readingRecords.takeResult();
    QList<StudyMaterialItem> materials;
    QSet<QString> used;

    const auto add = [&](QString id, QString title, Type type, std::optional<QString> content,
                         std::optional<QString> htmlUrl) {
        used.insert(id);
        materials.append(StudyMaterialItem{std::move(id), std::move(title), type, courseId, courseName,
                                           std::move(content), std::move(htmlUrl)});
    };

    // Pages, each followed by the documents linked from it.
    for (const CanvasPage &page : records.pages) {
        if (used.contains(QStringLiteral("page_") + page.url))
            continue; // the cache holds this page twice
        std::optional<QString> text = renderings.forKey(QStringLiteral("page_") + page.url);
        if (!text)
            text = strippedBody(page.body);
        const QList<LinkedDocument> documents = splitLinkedDocuments(text);
        const QString pageId = QStringLiteral("page_") + page.url;
        if (documents.isEmpty()) {
            add(pageId, page.title, Type::page, text, page.htmlUrl);
            continue;
        }
        const QString own = text->left(text->indexOf(linkedDocumentsMarker)).trimmed();
        add(pageId, page.title, Type::page, own.isEmpty() ? std::nullopt : std::optional<QString>(own), page.htmlUrl);
        for (qsizetype i = 0; i < documents.size(); ++i) {
            const QString id = QStringLiteral("linked_") + page.url + QLatin1Char('_') + QString::number(i);
            if (used.contains(id))
                continue;
            add(id, documents[i].title, Type::file, documents[i].content, page.htmlUrl);
        }
    }

    // Syllabus: an empty rendering means there is none, whatever the HTML copy says.
    const QString syllabusId = QStringLiteral("syllabus_") + QString::number(courseId);
    if (const auto text = renderings.forKey(QStringLiteral("syllabus"))) {
        if (!text->isEmpty())
            add(syllabusId, QStringLiteral("Course Syllabus"), Type::syllabus, *text, std::nullopt);
    } else if (const auto html = readUtf8(courseFolder + QLatin1Char('/') + CourseContentStorage::syllabusFileName)) {
        const QString stripped = stripHTML(*html);
        if (!stripped.isEmpty())
            add(syllabusId, QStringLiteral("Course Syllabus"), Type::syllabus, stripped, std::nullopt);
    }

    const auto addTopics = [&](const QList<CanvasDiscussionTopic> &topics, const QString &prefix, Type type) {
        for (const CanvasDiscussionTopic &topic : topics) {
            const QString key = prefix + QString::number(topic.id);
            if (used.contains(key))
                continue; // listed twice (a listing that shifted while it was paged)
            std::optional<QString> text = renderings.forKey(key);
            if (!text)
                text = strippedBody(topic.message);
            add(key, topic.title, type, text, topic.htmlUrl);
        }
    };
    addTopics(records.announcements, QStringLiteral("announcement_"), Type::announcement);
    addTopics(records.discussions, QStringLiteral("discussion_"), Type::discussion);

    for (const CanvasAssignment &assignment : records.assignments) {
        const QString key = QStringLiteral("assignment_") + QString::number(assignment.id);
        if (used.contains(key))
            continue;
        std::optional<QString> text = renderings.forKey(key);
        if (!text || text->isEmpty()) {
            text = assignment.description
                       ? assignment.name + QStringLiteral("\n\n") + stripHTML(*assignment.description)
                       : assignment.name;
        }
        add(key, assignment.name, Type::assignment, text, assignment.htmlUrl);
    }

    // Downloaded files, by the names they are stored under.
    const DownloadedFileTexts fileTexts(renderings, records.fileIndex);
    for (const QString &name : records.storedFiles) {
        const QString id = QStringLiteral("file_") + name;
        if (used.contains(id))
            continue;
        add(id, name, Type::file, fileTexts.forName(name), std::nullopt);
    }

    for (const CanvasModule &module : records.modules) {
        if (!module.items)
            continue;
        for (const CanvasModuleItem &item : *module.items) {
            if (item.type == QLatin1String("SubHeader"))
                continue;
            const QString id = QStringLiteral("module_item_") + QString::number(item.id);
            if (used.contains(id))
                continue;
            std::optional<QString> text;
            if (item.pageUrl) {
                if (used.contains(QStringLiteral("page_") + *item.pageUrl))
                    continue;
                text = renderings.forKey(QStringLiteral("page_") + *item.pageUrl);
                if (!text) {
                    if (const auto path = storage.pagePath(*item.pageUrl, courseId)) {
                        if (const auto json = readJson(*path)) {
                            if (const auto page = CanvasPage::fromJson(*json))
                                text = strippedBody(page->body);
                        }
                    }
                }
            } else if (item.contentId) {
                // The content id is the id of what the item points at, a file's, an assignment's or a
                // discussion's, and is never read as another kind's.
                const QString pointed = contentKey(item.type, *item.contentId);
                if (item.type != QLatin1String("File") && used.contains(pointed))
                    continue; // the assignment or discussion is in the catalogue already
                if (!pointed.isEmpty())
                    text = renderings.forKey(pointed);
            }
            add(id, item.title, Type::moduleItem, text, item.htmlUrl);
        }
    }
    return materials;
}

Summary summarise(const QList<StudyMaterialItem> &materials)
{
    Summary summary;
    summary.materials = static_cast<int>(materials.size());
    for (const StudyMaterialItem &item : materials) {
        if (!item.content)
            continue;
        if (!item.content->isEmpty())
            ++summary.withContent;
        summary.totalChars += Graphemes::count(*item.content);
    }
    return summary;
}

} // namespace MaterialCatalogue
