// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <optional>

struct CanvasAssignment;

// One entry of the "AI Context" list: a kind of material the tutor currently has in view.
struct ContextSource
{
    enum class SourceType { assignment, lectureSlides, reading, syllabus, discussion, file };

    QUuid id = QUuid::createUuid();
    SourceType type = SourceType::file;
    QString title;
    std::optional<QString> detail;
};

namespace ContextSourceTypes {
// "assignment", "lectureSlides", "reading", "syllabus", "discussion", "file".
QString textForm(ContextSource::SourceType type);
std::optional<ContextSource::SourceType> fromText(QStringView text);
} // namespace ContextSourceTypes

// The study session's list of what the tutor sees, rebuilt from the texts its prompt is made of.
// It reads no material itself: markers and keywords in those texts decide the entries.
class ContextManager : public QObject
{
    Q_OBJECT
    // Maps with "id", "type", "title" and "detail" (absent when the entry has none).
    Q_PROPERTY(QVariantList loadedSources READ loadedSourcesForQml NOTIFY loadedSourcesChanged)
public:
    explicit ContextManager(QObject *parent = nullptr);

    const QList<ContextSource> &loadedSources() const { return m_loadedSources; }

    // Replaces the list as a whole; every entry gets a new id.
    void rebuildSources(const CanvasAssignment *assignment, const QString &pageContent, const QString &pageTitle,
                        const QString &courseContextText, const QString &linkedPagesContext);

    // "1000 chars" up to 1,000 characters, "1k chars" from 1,001 (rounded down).
    static QString sizeText(qsizetype characters);

Q_SIGNALS:
    void loadedSourcesChanged();

private:
    QVariantList loadedSourcesForQml() const;

    QList<ContextSource> m_loadedSources;
};
