// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/ContentParser.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

ContentParser::ContentParser(QSet<QString> extensions, QSet<QString> contentTypes)
    : m_extensions(std::move(extensions))
    , m_contentTypes(std::move(contentTypes))
{
}

QString ContentParser::lowercaseExtension(const QString &filename)
{
    const qsizetype slash = filename.lastIndexOf(u'/');
    const QString lastComponent = slash >= 0 ? filename.mid(slash + 1) : filename;
    const qsizetype dot = lastComponent.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return lastComponent.mid(dot + 1).toLower();
}

bool ContentParser::canParse(const QString &filename, const std::optional<QString> &mimeType) const
{
    if (m_extensions.contains(lowercaseExtension(filename)))
        return true;
    if (!mimeType)
        return false;
    return m_contentTypes.contains(mimeType->toLower());
}

QCoro::Task<ParseResult> ContentParser::parseAsync(QByteArray data, QString filename) const
{
    // The parser outlives the call (the registry owns it); the bytes travel by value.
    co_return co_await QtConcurrent::run(
        [](const ContentParser *parser, QByteArray bytes, QString name) { return parser->parse(bytes, name); },
        this, std::move(data), std::move(filename));
}
