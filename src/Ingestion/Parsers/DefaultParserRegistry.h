// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

#include <memory>
#include <vector>

class ContentParserRegistry
{
public:
    virtual ~ContentParserRegistry() = default;
    // The first parser that accepts the file, or nullptr.
    virtual const ContentParser *parser(const QString &filename, const std::optional<QString> &mimeType) const = 0;
    virtual std::vector<const ContentParser *> allParsers() const = 0;
};

// The five parsers, asked in this order: PDF (with transcription), HTML, Word, PowerPoint,
// plain text. An earlier parser that accepts by content type wins over a later one that
// accepts by extension. Immutable; usable from any thread.
class DefaultParserRegistry : public ContentParserRegistry
{
public:
    DefaultParserRegistry();

    const ContentParser *parser(const QString &filename, const std::optional<QString> &mimeType) const override;
    std::vector<const ContentParser *> allParsers() const override;

private:
    std::vector<std::unique_ptr<ContentParser>> m_parsers;
};
