// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationChunking.h"

#include "Platform/Graphemes.h"

#include <QRegularExpression>

namespace AnnotationChunking {

namespace {

// The merged text takes the next page while it has at most this many characters.
constexpr qsizetype mergeLimit = 199;

QString label(qint64 pageNumber)
{
    return QStringLiteral("Page ") + QString::number(pageNumber);
}

} // namespace

QString pageMarker(int pageNumber)
{
    return QStringLiteral("--- Page ") + QString::number(pageNumber) + QStringLiteral(" ---");
}

QList<TextChunk> chunkText(const QString &extractedText)
{
    // ASCII digits only: the marker is ours, and a page number in another script is page text.
    static const QRegularExpression marker(QStringLiteral("\\A--- Page ([0-9]+) ---\\z"));

    QList<TextChunk> pages;
    QString currentLabel = label(1);
    qint64 currentNumber = 1;
    QString buffer;
    const auto flush = [&] {
        const QString trimmed = buffer.trimmed();
        if (!trimmed.isEmpty())
            pages.append({currentLabel, trimmed});
    };

    for (const QString &line : extractedText.split(u'\n')) {
        const auto match = marker.match(line);
        if (!match.hasMatch()) {
            buffer += line;
            buffer += u'\n';
            continue;
        }
        flush();
        bool ok = false;
        const qint64 number = match.captured(1).toLongLong(&ok);
        currentNumber = ok ? number : currentNumber + 1;
        currentLabel = label(currentNumber);
        buffer.clear();
    }
    flush();

    QList<TextChunk> chunks;
    TextChunk pending;
    for (const TextChunk &page : pages) {
        if (pending.text.isEmpty()) {
            pending = page;
        } else if (Graphemes::count(pending.text) > mergeLimit) {
            chunks.append(pending);
            pending = page;
        } else {
            pending.text += QStringLiteral("\n\n--- ") + page.pageLabel + QStringLiteral(" ---\n\n") + page.text;
            pending.pageLabel += u'-' + page.pageLabel;
        }
    }
    if (!pending.text.isEmpty())
        chunks.append(pending);
    if (chunks.isEmpty())
        chunks.append({label(1), extractedText});
    return chunks;
}

} // namespace AnnotationChunking
