// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ContextSidebarState.h"

#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Window/ContextSidebarRules.h"

// Follows only the page and link signals, so message and indexing changes never recompute the
// sidebar.
ContextSidebarState::ContextSidebarState(QObject *parent)
    : SessionFollower({&StudySessionViewModel::pageContentChanged, &StudySessionViewModel::pageTitleChanged,
                       &StudySessionViewModel::extractedLinksChanged, &StudySessionViewModel::selectedLinkIDsChanged,
                       &StudySessionViewModel::isFetchingLinksChanged,
                       &StudySessionViewModel::linkedPagesContextChanged},
                      parent)
{
    // Fills every property for the no-session case before any session is set.
    recompute();
}

void ContextSidebarState::selectAllOrNone()
{
    if (!m_session)
        return;
    // The session changes its selection one link at a time; toggle exactly the links whose
    // membership differs from the wanted selection.
    const QSet<QString> wanted =
        ContextSidebarRules::selectionAfterSelectAll(m_session->extractedLinks(), m_session->selectedLinkIDs());
    // The toggles are collected from the starting selection before any are applied. For example,
    // with links a, b and c and only a selected, it wants all three and toggles b and c; with all
    // three selected it wants none and toggles each of them.
    QSet<QString> toggles;
    for (const QString &id : m_session->selectedLinkIDs())
        if (!wanted.contains(id))
            toggles.insert(id);
    for (const QString &id : wanted)
        if (!m_session->selectedLinkIDs().contains(id))
            toggles.insert(id);
    for (const QString &id : std::as_const(toggles))
        m_session->toggleLinkSelection(id);
}

void ContextSidebarState::recompute()
{
    using namespace ContextSidebarRules;
    const StudySessionViewModel *session = m_session;
    const QString content = session ? session->pageContent() : QString();
    const QString linked = session ? session->linkedPagesContext() : QString();
    m_contextSizeBadge = ContextSidebarRules::contextSizeBadge(content, linked).value_or(QString());
    // Maps the rules enum to the strings the QML switches on.
    switch (ContextSidebarRules::pageStatus(content)) {
    case PageStatus::file: m_pageStatus = QStringLiteral("file"); break;
    case PageStatus::page: m_pageStatus = QStringLiteral("page"); break;
    case PageStatus::empty: m_pageStatus = QStringLiteral("empty"); break;
    }
    m_hasReadablePage = ContextSidebarRules::hasReadablePage(content);
    m_pageCountText = ContextSidebarRules::characterCountText(content);
    m_shortenedTitle = ContextSidebarRules::shortenedTitle(session ? session->pageTitle() : QString());
    // Without a session both lists are empty, so both counts are zero.
    const QList<PageLink> links = session ? session->extractedLinks() : QList<PageLink>{};
    const QSet<QString> selected = session ? session->selectedLinkIDs() : QSet<QString>{};
    const LinkCounts counts = linkCounts(links, selected);
    m_loadedLinkCount = counts.loaded;
    m_pendingLinkCount = counts.pending;
    m_selectAllText = selectAllClears(links, selected) ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
    // Uses the pending count just computed, and treats a missing session as not fetching.
    switch (ContextSidebarRules::loadBar(counts.pending, session && session->isFetchingLinks())) {
    case LoadBar::button: m_loadBar = QStringLiteral("button"); break;
    case LoadBar::progress: m_loadBar = QStringLiteral("progress"); break;
    case LoadBar::none: m_loadBar = QStringLiteral("none"); break;
    }
    // The summary's link count is the loaded count among the selected links only.
    m_summaryText = ContextSidebarRules::summaryText(counts.loaded, linked);
    Q_EMIT changed();
}
