// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ContextSidebarRules.h"

#include "Platform/Graphemes.h"
#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Window/ChatPaneRules.h"

#include <QFileInfo>
#include <QUrl>

namespace ContextSidebarRules {

PageStatus pageStatus(const QString &pageContent)
{
    // The file marker wins over the length, matching the chat status line's order, so a short
    // downloaded file still shows the file row.
    if (pageContent.contains(PageMarkers::fileContent))
        return PageStatus::file;
    return hasReadablePage(pageContent) ? PageStatus::page : PageStatus::empty;
}

bool hasReadablePage(const QString &pageContent)
{
    // Uses the same threshold as the chat pane's page status: 100 counted characters are not
    // enough, 101 are.
    return Graphemes::count(pageContent) > 100;
}

QString characterCountText(const QString &text)
{
    // For example, 12345 gives "12k chars", 800 gives "800 chars" and empty text gives "0 chars".
    return ChatPaneRules::compactCount(Graphemes::count(text)) + QStringLiteral(" chars");
}

QString shortenedTitle(const QString &title)
{
    // A 31-character title becomes its first 30 plus "…"; a title of 30 or fewer is returned
    // unchanged.
    if (Graphemes::count(title) <= 30)
        return title;
    return Graphemes::truncated(title, 30) + QStringLiteral("…");
}

std::optional<QString> contextSizeBadge(const QString &pageContent, const QString &linkedPagesContext)
{
    // Page and linked text are added before compacting, so 2500 plus 800 gives "3k"; only a total
    // of 0 gives none.
    const qsizetype total = Graphemes::count(pageContent) + Graphemes::count(linkedPagesContext);
    if (total <= 0)
        return std::nullopt;
    return ChatPaneRules::compactCount(total);
}

LinkKind linkKind(const QString &href)
{
    const QString lower = href.toLower();
    // The substring tests use the lowercased href, and files are checked first, so a href
    // containing both /files/ and /pages/ counts as a file.
    if (lower.contains(QLatin1String("/files/")) || lower.contains(QLatin1String("/download"))) {
        // The extension comes from the URL's path, so a query string doesn't hide it; a href that
        // fails strict parsing, or a path without a suffix such as ".../download", gets the purple
        // generic download icon.
        const QUrl url(href, QUrl::StrictMode);
        const QString extension =
            url.isValid() ? QFileInfo(url.path()).suffix().toLower() : QString();
        if (extension == QLatin1String("pdf"))
            return {QStringLiteral("doc.fill"), LinkColor::red};
        if (extension == QLatin1String("doc") || extension == QLatin1String("docx"))
            return {QStringLiteral("doc.text.fill"), LinkColor::blue};
        if (extension == QLatin1String("ppt") || extension == QLatin1String("pptx"))
            return {QStringLiteral("rectangle.fill.on.rectangle.fill"), LinkColor::orange};
        return {QStringLiteral("arrow.down.doc.fill"), LinkColor::purple};
    }
    if (lower.contains(QLatin1String("/pages/")))
        return {QStringLiteral("doc.text"), LinkColor::blue};
    if (lower.contains(QLatin1String("/assignments/")))
        return {QStringLiteral("pencil.circle"), LinkColor::green};
    return {QStringLiteral("link"), LinkColor::secondary};
}

LinkCounts linkCounts(const QList<PageLink> &links, const QSet<QString> &selected)
{
    LinkCounts counts;
    for (const PageLink &link : links) {
        // Links that are not selected are left out of both totals.
        if (!selected.contains(link.id))
            continue;
        // Fetched content counts as loaded even while a fetch runs; a link without content that is
        // still fetching counts in neither total.
        if (link.fetchedContent)
            ++counts.loaded;
        else if (!link.isFetching)
            ++counts.pending;
    }
    return counts;
}

bool selectAllClears(const QList<PageLink> &links, const QSet<QString> &selected)
{
    // Only the sizes are compared, so any selection with as many ids as there are links makes the
    // button clear.
    return selected.size() == links.size();
}

QSet<QString> selectionAfterSelectAll(const QList<PageLink> &links, const QSet<QString> &selected)
{
    if (selectAllClears(links, selected))
        return {};
    QSet<QString> all;
    for (const PageLink &link : links)
        all.insert(link.id);
    return all;
}

LoadBar loadBar(int pendingLinkCount, bool isFetchingLinks)
{
    if (pendingLinkCount > 0 && !isFetchingLinks)
        return LoadBar::button;
    // While a pass runs, the progress row shows whatever the pending count is; with nothing
    // pending and no pass running, no bar shows.
    return isFetchingLinks ? LoadBar::progress : LoadBar::none;
}

QString summaryText(int loadedLinkCount, const QString &linkedPagesContext)
{
    // The count appears only once linked text exists; for example, 2 loaded links give "Page + 2
    // links → AI".
    if (linkedPagesContext.isEmpty())
        return QStringLiteral("Select links to add context");
    return QStringLiteral("Page + %1 links → AI").arg(loadedLinkCount);
}

} // namespace ContextSidebarRules
