// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/EngineItems.h"

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasModuleItem.h"
#include "Ingestion/Parsers/HTMLParser.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <numeric>
#include <vector>

namespace EngineItems {

NormalizedContent finish(const Draft &draft, const ContentCategorizerProtocol &categorizer)
{
    const Categorization verdict =
        categorizer.categorize(draft.title, draft.text, draft.sourceType, draft.fileName, draft.moduleContext);
    NormalizedContent item;
    item.id = draft.id;
    item.courseId = draft.courseId;
    item.title = draft.title;
    item.textContent = draft.text;
    item.sourceType = draft.sourceType;
    item.category = verdict.category;
    item.tags = verdict.tags;
    item.moduleContext = draft.moduleContext;
    item.lastModified = draft.lastModified;
    item.ingestedAt = QDateTime::currentDateTimeUtc();
    item.originalSize = draft.originalSize;
    item.sourceFormat = draft.sourceFormat;
    item.rawFilePath = draft.rawFilePath;
    item.relevanceScore = verdict.relevanceScore;
    return item;
}

QString clean(const QString &html)
{
    const auto extracted = HTMLParser::extractText(html);
    return extracted ? *extracted : stripHTML(html);
}

namespace {

// The cleaned message when there is one worth a line.
std::optional<QString> cleanedMessage(const std::optional<QString> &message)
{
    if (!message || message->isEmpty())
        return std::nullopt;
    QString text = clean(*message);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString announcementText(const CanvasDiscussionTopic &topic)
{
    QStringList lines{QStringLiteral("Announcement: ") + topic.title};
    if (topic.postedAt)
        lines.append(QStringLiteral("Posted: ") + *topic.postedAt);
    if (topic.userName)
        lines.append(QStringLiteral("Author: ") + *topic.userName);
    if (auto message = cleanedMessage(topic.message))
        lines.append(*message);
    return lines.join(QLatin1Char('\n'));
}

QString discussionText(const CanvasDiscussionTopic &topic)
{
    QStringList lines{QStringLiteral("Discussion: ") + topic.title};
    if (topic.userName)
        lines.append(QStringLiteral("Author: ") + *topic.userName);
    if (auto message = cleanedMessage(topic.message))
        lines.append(*message);
    return lines.join(QLatin1Char('\n'));
}

QString pointsText(double points)
{
    QString text = QString::number(points, 'g', QLocale::FloatingPointShortest);
    const bool plainNumber = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i');
    if (plainNumber)
        text += QStringLiteral(".0");
    return text;
}

QString assignmentText(const CanvasAssignment &assignment)
{
    QStringList lines{QStringLiteral("Assignment: ") + assignment.name};
    if (assignment.dueAt)
        lines.append(QStringLiteral("Due: ") + *assignment.dueAt);
    if (assignment.pointsPossible)
        lines.append(QStringLiteral("Points: ") + pointsText(*assignment.pointsPossible));
    if (assignment.submissionTypes)
        lines.append(QStringLiteral("Submission types: ") + QStringList(*assignment.submissionTypes).join(QStringLiteral(", ")));
    if (auto description = cleanedMessage(assignment.description))
        lines.append(QStringLiteral("\nDescription:\n") + *description);
    return lines.join(QLatin1Char('\n'));
}

QString moduleItemKey(const CanvasModuleItem &item)
{
    if (item.type == QLatin1String("Page"))
        return QStringLiteral("page_") + item.pageUrl.value_or(QString());
    if (item.type == QLatin1String("File"))
        return QStringLiteral("file_") + QString::number(item.contentId.value_or(0));
    return item.type.toLower() + QLatin1Char('_') + QString::number(item.contentId.value_or(item.id));
}

QString linkKey(const LinkedFileResolver::FoundLink &link)
{
    if (link.canvasFileId)
        return QString::number(*link.canvasFileId);
    // Sixteen hex digits of the address's SHA-256: stable across runs and machines.
    return QString::fromLatin1(
        QCryptographicHash::hash(link.rawURL.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

void sortByRelevance(QList<NormalizedContent> &items)
{
    std::vector<QList<uint>> keys;
    keys.reserve(std::size_t(items.size()));
    for (const NormalizedContent &item : items)
        keys.push_back(item.title.normalized(QString::NormalizationForm_C).toUcs4());
    std::vector<qsizetype> order(std::size_t(items.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const double left = items[a].relevanceScore;
        const double right = items[b].relevanceScore;
        if (left != right)
            return left > right;
        return std::lexicographical_compare(keys[std::size_t(a)].begin(), keys[std::size_t(a)].end(),
                                            keys[std::size_t(b)].begin(), keys[std::size_t(b)].end());
    });
    QList<NormalizedContent> sorted;
    sorted.reserve(items.size());
    for (const qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

std::int64_t utf8Length(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace EngineItems
