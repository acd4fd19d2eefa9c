// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PlainTextParser.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

std::optional<QString> decodeStrictUtf8(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

ParseResult PlainTextParser::parse(const QByteArray &data, const QString &filename) const
{
    // UTF-8 first; Latin-1 maps every byte, so it is the last resort (ASCII is a subset of both).
    const QString text = decodeStrictUtf8(data).value_or(QString::fromLatin1(data));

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
