// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

// A study guide cut at its "## " headings into sections.
struct StudyGuideSection
{
    QUuid id;
    QString title;   // "Overview" for text before the first heading
    QString content; // without the heading line
};

namespace StudyGuideText {

QList<StudyGuideSection> parseSections(const QString &markdown);
// Words split at blanks only; line breaks do not separate words.
qsizetype wordCount(const QString &markdown);
// "5 sections · ~3 min read".
QString summaryLine(qsizetype sectionCount, const QString &markdown);
// What a section's copy button puts on the clipboard.
QString sectionCopyText(const StudyGuideSection &section);

} // namespace StudyGuideText

// The sections of the guide on screen, with which cards are open. Every new text opens all cards.
class StudyGuideModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(int sectionCount READ sectionCount NOTIFY markdownChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY markdownChanged)
    Q_PROPERTY(bool allExpanded READ allExpanded NOTIFY expandedChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, ContentRole, ExpandedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString &markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    int sectionCount() const { return static_cast<int>(m_sections.size()); }
    QString summary() const { return StudyGuideText::summaryLine(m_sections.size(), m_markdown); }
    bool allExpanded() const { return m_expanded.size() == m_sections.size(); }

    Q_INVOKABLE void toggle(int row);
    // Collapses all when all are open, else opens all.
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void copyAll() const;
    Q_INVOKABLE void copySection(int row) const;

Q_SIGNALS:
    void markdownChanged();
    void expandedChanged();

private:
    QString m_markdown;
    QList<StudyGuideSection> m_sections;
    QSet<QUuid> m_expanded;
};
