// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/ChatMessage.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// How a chat bubble reads an answer: the text it renders and the sources block the tutor's
// prompt asks every answer to end with ("Sources:" and one "- " line per source).
namespace ChatBubbleRules {

// The content before the sources block, trimmed; other roles and answers without a block whole.
QString answerText(ChatMessage::Role role, const QString &content);
// The "- " lines after the block's marker, without their "- ".
QStringList citations(ChatMessage::Role role, const QString &content);
// The icon of a source, chosen by the words of its line.
QString citationIcon(const QString &text);
// "1 source used", "2 sources used".
QString citationCountText(qsizetype count);

} // namespace ChatBubbleRules

// One source line: its text, and its address when the line ends with " → " and an http(s) one.
struct ParsedCitation
{
    QString text;
    std::optional<QUrl> url;

    static ParsedCitation parse(const QString &line);

    friend bool operator==(const ParsedCitation &, const ParsedCitation &) = default;
};
