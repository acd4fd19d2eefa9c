// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/PageLink.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the context sidebar shows of the current page and of the page's links.
namespace ContextSidebarRules {

enum class PageStatus { file, page, empty };

// The file row whenever the text holds a downloaded file, the page row for more than 100
// characters, the empty row otherwise.
PageStatus pageStatus(const QString &pageContent);
// The label dot is green only for more than 100 characters.
bool hasReadablePage(const QString &pageContent);
// "12k chars"
QString characterCountText(const QString &text);
// The first 30 characters, with "…" when there were more.
QString shortenedTitle(const QString &title);
// The total the tutor reads besides the question; none while it is 0.
std::optional<QString> contextSizeBadge(const QString &pageContent, const QString &linkedPagesContext);

enum class LinkColor { red, blue, orange, purple, green, secondary };

struct LinkKind
{
    QString icon;
    LinkColor color = LinkColor::secondary;

    friend bool operator==(const LinkKind &, const LinkKind &) = default;
};

// Files (by extension) first, then Canvas pages and assignments, then any other link.
LinkKind linkKind(const QString &href);

struct LinkCounts
{
    int loaded = 0;
    // Selected, not loaded and not loading; a failed link is offered again.
    int pending = 0;

    friend bool operator==(const LinkCounts &, const LinkCounts &) = default;
};

LinkCounts linkCounts(const QList<PageLink> &links, const QSet<QString> &selected);

// Select All selects every link unless as many ids as links are selected; then it clears.
bool selectAllClears(const QList<PageLink> &links, const QSet<QString> &selected);
QSet<QString> selectionAfterSelectAll(const QList<PageLink> &links, const QSet<QString> &selected);

enum class LoadBar { button, progress, none };

// The button while something is pending and no pass runs; the progress row while one runs.
LoadBar loadBar(int pendingLinkCount, bool isFetchingLinks);
// "Page + 2 links → AI" once linked text reaches the tutor.
QString summaryText(int loadedLinkCount, const QString &linkedPagesContext);

} // namespace ContextSidebarRules
