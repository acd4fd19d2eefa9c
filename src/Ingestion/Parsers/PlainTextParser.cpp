// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PlainTextParser.h"

#include "Ingestion/Parsers/TextDecoding.h"

#include <QRegularExpression>

ParseResult PlainTextParser::parse(const QByteArray &data, const QString &filename) const
{
    // Windows-1252 maps every byte, so decoding itself never fails.
    const QString text = TextDecoding::normaliseLineBreaks(TextDecoding::decode(data));

    if (lowercaseExtension(filename) == u"rtf")
        return stripRTF(text);

    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::unexpected(ParserError::emptyContent());
    return trimmed;
}

QString PlainTextParser::stripRTF(const QString &text)
{
    // "\par" alone ends a paragraph: keep it as a line break so paragraphs do not run together.
    static const QRegularExpression paragraphMark(QStringLiteral("\\\\par(?![a-z])\\s?"));
    static const QRegularExpression controlWord(QStringLiteral("\\\\[a-z]+[0-9]*\\s?"));
    QString result = text;
    result.replace(paragraphMark, QStringLiteral("\n"));
    result.replace(controlWord, QString());
    result.remove(u'{');
    result.remove(u'}');
    return result.trimmed();
}
