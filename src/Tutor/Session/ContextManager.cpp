// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/ContextManager.h"

#include "Canvas/CanvasAssignment.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/PageMarkers.h"

#include <QVariantMap>

namespace ContextSourceTypes {

QString textForm(ContextSource::SourceType type)
{
    using T = ContextSource::SourceType;
    switch (type) {
    case T::assignment: return QStringLiteral("assignment");
    case T::lectureSlides: return QStringLiteral("lectureSlides");
    case T::reading: return QStringLiteral("reading");
    case T::syllabus: return QStringLiteral("syllabus");
    case T::discussion: return QStringLiteral("discussion");
    case T::file: return QStringLiteral("file");
    }
    return {};
}

std::optional<ContextSource::SourceType> fromText(QStringView text)
{
    using T = ContextSource::SourceType;
    for (const auto type : {T::assignment, T::lectureSlides, T::reading, T::syllabus, T::discussion, T::file})
        if (textForm(type) == text)
            return type;
    return std::nullopt;
}

} // namespace ContextSourceTypes

ContextManager::ContextManager(QObject *parent)
    : QObject(parent)
{
}

QString ContextManager::sizeText(qsizetype characters)
{
    if (characters >= 1001)
        return QString::number(characters / 1000) + QStringLiteral("k chars");
    return QString::number(characters) + QStringLiteral(" chars");
}

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

void ContextManager::rebuildSources(const CanvasAssignment *assignment, const QString &pageContent,
                                    const QString &pageTitle, const QString &courseContextText,
                                    const QString &linkedPagesContext)
{
    using T = ContextSource::SourceType;
    QList<ContextSource> sources;
    auto add = [&sources](T type, QString title, std::optional<QString> detail) {
        ContextSource source;
        source.type = type;
        source.title = std::move(title);
        source.detail = std::move(detail);
        sources.append(std::move(source));
    };

    if (assignment)
        add(T::assignment, QStringLiteral("Assignment Instructions"), assignment->name);

    const qsizetype pageLength = Graphemes::count(pageContent);
    if (pageContent.contains(PageMarkers::fileContent))
        add(T::file, pageTitle.isEmpty() ? QStringLiteral("Loaded File") : pageTitle, sizeText(pageLength));
    else if (pageLength > 100)
        add(T::file, pageTitle.isEmpty() ? QStringLiteral("Page Content") : pageTitle, sizeText(pageLength));

    if (!courseContextText.isEmpty()) {
        int lectures = 0, readings = 0, discussions = 0, otherRelevant = 0;
        bool syllabus = false;
        for (const QString &line : courseContextText.split(QLatin1Char('\n'))) {
            const QString lower = line.toLower();
            if (containsAny(lower, {"lecture", "slide"}))
                ++lectures;
            else if (containsAny(lower, {"reading", "chapter", "textbook"}))
                ++readings;
            else if (lower.contains(QLatin1String("syllabus")))
                syllabus = true;
            else if (lower.contains(QLatin1String("discussion")))
                ++discussions;
            else if (containsAny(lower, {"[high relevance]", "[medium relevance]"}))
                ++otherRelevant;
        }
        if (lectures > 0)
            add(T::lectureSlides, QStringLiteral("Lecture Materials"), QString::number(lectures) + QStringLiteral(" relevant sections"));
        if (readings > 0)
            add(T::reading, QStringLiteral("Course Readings"), QString::number(readings) + QStringLiteral(" relevant sections"));
        if (syllabus)
            add(T::syllabus, QStringLiteral("Course Syllabus"), std::nullopt);
        if (discussions > 0)
            add(T::discussion, QStringLiteral("Discussions"), QString::number(discussions) + QStringLiteral(" relevant posts"));
        if (sources.size() <= 2 && otherRelevant > 0)
            add(T::reading, QStringLiteral("Course Materials"), sizeText(Graphemes::count(courseContextText)));
    }

    if (!linkedPagesContext.isEmpty()) {
        const qsizetype parts = linkedPagesContext.split(PageMarkers::linkedPageHeading).size();
        if (parts >= 2)
            add(T::file, QStringLiteral("Linked Pages"), QString::number(parts - 1) + QStringLiteral(" pages loaded"));
    }

    m_loadedSources = std::move(sources);
    Q_EMIT loadedSourcesChanged();
}

QVariantList ContextManager::loadedSourcesForQml() const
{
    QVariantList list;
    for (const ContextSource &source : m_loadedSources) {
        QVariantMap entry{{QStringLiteral("id"), source.id.toString(QUuid::WithoutBraces)},
                          {QStringLiteral("type"), ContextSourceTypes::textForm(source.type)},
                          {QStringLiteral("title"), source.title}};
        if (source.detail)
            entry.insert(QStringLiteral("detail"), *source.detail);
        list.append(entry);
    }
    return list;
}
