// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyGuideSections.h"

#include "Platform/Pasteboard.h"

namespace StudyGuideText {

QList<StudyGuideSection> parseSections(const QString &markdown)
{
    QList<StudyGuideSection> sections;
    std::optional<QString> title;
    QStringList block;
    const auto close = [&] {
        const QString content = block.join(QLatin1Char('\n')).trimmed();
        if (!content.isEmpty())
            sections.append({QUuid::createUuid(), title.value_or(QStringLiteral("Overview")), content});
        block.clear();
    };
    for (const QString &line : markdown.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## "))) {
            close();
            QString heading = line.mid(3);
            qsizetype start = 0;
            qsizetype end = heading.size();
            while (start < end && (heading[start] == QLatin1Char(' ') || heading[start] == QLatin1Char('\t')))
                ++start;
            while (end > start && (heading[end - 1] == QLatin1Char(' ') || heading[end - 1] == QLatin1Char('\t')))
                --end;
            title = heading.mid(start, end - start);
        } else {
            block.append(line);
        }
    }
    close();
    return sections;
}

qsizetype wordCount(const QString &markdown)
{
    return markdown.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

QString summaryLine(qsizetype sectionCount, const QString &markdown)
{
    const qsizetype words = wordCount(markdown);
    const qsizetype minutes = words < 200 ? 1 : words / 200;
    return QStringLiteral("%1 sections · ~%2 min read").arg(sectionCount).arg(minutes);
}

QString sectionCopyText(const StudyGuideSection &section)
{
    return QStringLiteral("## ") + section.title + QStringLiteral("\n\n") + section.content;
}

} // namespace StudyGuideText

int StudyGuideModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_sections.size());
}

QVariant StudyGuideModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StudyGuideSection &section = m_sections[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return section.title;
    case ContentRole:
        return section.content;
    case ExpandedRole:
        return m_expanded.contains(section.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> StudyGuideModel::roleNames() const
{
    return {{TitleRole, "title"}, {ContentRole, "content"}, {ExpandedRole, "expanded"}};
}

void StudyGuideModel::setMarkdown(const QString &markdown)
{
    if (markdown == m_markdown && !m_sections.isEmpty())
        return;
    beginResetModel();
    m_markdown = markdown;
    m_sections = StudyGuideText::parseSections(markdown);
    m_expanded.clear();
    for (const StudyGuideSection &section : m_sections)
        m_expanded.insert(section.id);
    endResetModel();
    Q_EMIT markdownChanged();
    Q_EMIT expandedChanged();
}

void StudyGuideModel::toggle(int row)
{
    if (row < 0 || row >= m_sections.size())
        return;
    const QUuid id = m_sections[row].id;
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    Q_EMIT dataChanged(index(row), index(row), {ExpandedRole});
    Q_EMIT expandedChanged();
}

void StudyGuideModel::toggleAll()
{
    if (allExpanded()) {
        m_expanded.clear();
    } else {
        for (const StudyGuideSection &section : m_sections)
            m_expanded.insert(section.id);
    }
    if (!m_sections.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_sections.size()) - 1), {ExpandedRole});
    Q_EMIT expandedChanged();
}

void StudyGuideModel::copyAll() const
{
    Pasteboard::copyText(m_markdown);
}

void StudyGuideModel::copySection(int row) const
{
    if (row >= 0 && row < m_sections.size())
        Pasteboard::copyText(StudyGuideText::sectionCopyText(m_sections[row]));
}
