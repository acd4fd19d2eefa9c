// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseRenderings.h"

#include "CourseContent/HtmlToPlainText.h"
#include "Platform/DefaultsStore.h"

#include <QStringDecoder>

namespace CourseRendering {

QString textFileName(const QString &baseName)
{
    QString name = baseName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(u'\0'));
    return name + QStringLiteral(".txt");
}

QString announcement(const CanvasDiscussionTopic &topic)
{
    QString text = QStringLiteral("Announcement: ") + topic.title;
    if (topic.postedAt)
        text += QStringLiteral("\nPosted: ") + *topic.postedAt;
    if (topic.message)
        text += QStringLiteral("\n\n") + htmlToPlainText(*topic.message);
    return text;
}

QString discussion(const CanvasDiscussionTopic &topic)
{
    QString text = QStringLiteral("Discussion: ") + topic.title;
    if (topic.message)
        text += QStringLiteral("\n\n") + htmlToPlainText(*topic.message);
    return text;
}

QString points(double value)
{
    return DefaultsStore::formatDecimal(value);
}

QString assignment(const CanvasAssignment &assignment)
{
    QString text = QStringLiteral("Assignment: ") + assignment.name;
    if (assignment.dueAt)
        text += QStringLiteral("\nDue: ") + *assignment.dueAt;
    if (assignment.pointsPossible)
        text += QStringLiteral("\nPoints: ") + points(*assignment.pointsPossible);
    if (assignment.submissionTypes)
        text += QStringLiteral("\nSubmission types: ") + assignment.submissionTypes->join(QStringLiteral(", "));
    if (assignment.description && !assignment.description->isEmpty())
        text += QStringLiteral("\n\nDescription:\n") + htmlToPlainText(*assignment.description);
    return text;
}

QString frontPage(const CanvasPage &page)
{
    return QStringLiteral("Front Page: ") + page.title + QStringLiteral("\n\n") + htmlToPlainText(page.body.value_or(QString()));
}

QString page(const CanvasPage &page)
{
    return QStringLiteral("Page: ") + page.title + QStringLiteral("\n\n") + htmlToPlainText(page.body.value_or(QString()));
}

QString parsedFile(const CanvasFile &file, const QString &trimmedText)
{
    return QStringLiteral("File: ") + file.displayName + QStringLiteral("\n\n") + trimmedText;
}

QString rawTextFile(const CanvasFile &file, const QString &text)
{
    return QStringLiteral("File: ") + file.displayName + QStringLiteral("\n\n") + text;
}

QString placeholderFile(const CanvasFile &file)
{
    return QStringLiteral("File: ") + file.displayName + QStringLiteral(" (")
        + file.contentType.value_or(QStringLiteral("unknown type")) + QLatin1Char(')');
}

QString tooLargeFile(const CanvasFile &file)
{
    return QStringLiteral("File (too large to download): ") + file.displayName;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

QString lowercaseExtension(const QString &filename)
{
    const QString name = filename.mid(filename.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

} // namespace CourseRendering
