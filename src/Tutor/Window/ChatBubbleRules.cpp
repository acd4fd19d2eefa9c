// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ChatBubbleRules.h"

namespace {

// A line of its own: a CRLF answer does not match, and neither does the first line.
const QString sourcesMarker = QStringLiteral("\nSources:\n");

qsizetype markerIndex(const QString &content)
{
    return content.indexOf(sourcesMarker, 0, Qt::CaseInsensitive);
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Spaces and tabs only: a carriage return stays, so a CRLF line keeps it.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace ChatBubbleRules {

QString answerText(ChatMessage::Role role, const QString &content)
{
    if (role != ChatMessage::Role::assistant)
        return content;
    const qsizetype index = markerIndex(content);
    if (index < 0)
        return content;
    return content.left(index).trimmed();
}

QStringList citations(ChatMessage::Role role, const QString &content)
{
    if (role != ChatMessage::Role::assistant)
        return {};
    const qsizetype index = markerIndex(content);
    if (index < 0)
        return {};
    QStringList lines;
    const QString block = content.mid(index + sourcesMarker.size());
    for (const QString &piece : block.split(QLatin1Char('\n'))) {
        const QString line = trimSpacesAndTabs(piece);
        if (line.startsWith(QLatin1String("- ")))
            lines.append(line.mid(2));
    }
    return lines;
}

QString citationIcon(const QString &text)
{
    const QString lower = text.toLower();
    const auto any = [&](std::initializer_list<const char *> words) {
        return std::ranges::any_of(words, [&](const char *word) { return lower.contains(QLatin1String(word)); });
    };
    if (any({"lecture", "slide"}))
        return QStringLiteral("rectangle.stack.fill");
    if (any({"syllabus"}))
        return QStringLiteral("list.clipboard.fill");
    if (any({"reading", "chapter"}))
        return QStringLiteral("book.fill");
    if (any({"discussion"}))
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    if (any({"file", "pdf"}))
        return QStringLiteral("arrow.down.circle.fill");
    return QStringLiteral("doc.text.fill");
}

QString citationCountText(qsizetype count)
{
    return QStringLiteral("%1 source%2 used").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace ChatBubbleRules

ParsedCitation ParsedCitation::parse(const QString &line)
{
    static const QString separator = QStringLiteral(" \u2192 ");
    const qsizetype index = line.indexOf(separator);
    if (index >= 0) {
        const QUrl url(trimSpacesAndTabs(line.mid(index + separator.size())), QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            return {trimSpacesAndTabs(line.left(index)), url};
    }
    return {line, std::nullopt};
}
