// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Window/SessionFollower.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The context sidebar's derived values: the current-page card, the size badge, the link counts,
// the load bar and the summary. Recomputed on every published change of the session.
class ContextSidebarState : public SessionFollower
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contextSizeBadge READ contextSizeBadge NOTIFY changed)
    // "file", "page" or "empty".
    Q_PROPERTY(QString pageStatus READ pageStatus NOTIFY changed)
    Q_PROPERTY(bool hasReadablePage READ hasReadablePage NOTIFY changed)
    Q_PROPERTY(QString pageCountText READ pageCountText NOTIFY changed)
    Q_PROPERTY(QString shortenedTitle READ shortenedTitle NOTIFY changed)
    Q_PROPERTY(int loadedLinkCount READ loadedLinkCount NOTIFY changed)
    Q_PROPERTY(int pendingLinkCount READ pendingLinkCount NOTIFY changed)
    Q_PROPERTY(QString selectAllText READ selectAllText NOTIFY changed)
    // "button", "progress" or "none".
    Q_PROPERTY(QString loadBar READ loadBar NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
public:
    explicit ContextSidebarState(QObject *parent = nullptr);

    QString contextSizeBadge() const { return m_contextSizeBadge; }
    QString pageStatus() const { return m_pageStatus; }
    bool hasReadablePage() const { return m_hasReadablePage; }
    QString pageCountText() const { return m_pageCountText; }
    QString shortenedTitle() const { return m_shortenedTitle; }
    int loadedLinkCount() const { return m_loadedLinkCount; }
    int pendingLinkCount() const { return m_pendingLinkCount; }
    QString selectAllText() const { return m_selectAllText; }
    QString loadBar() const { return m_loadBar; }
    QString summaryText() const { return m_summaryText; }

    // Selects every link, or none when as many are selected as there are links.
    Q_INVOKABLE void selectAllOrNone();

Q_SIGNALS:
    void changed();

private:
    void recompute() override;

    QString m_contextSizeBadge;
    QString m_pageStatus = QStringLiteral("empty");
    bool m_hasReadablePage = false;
    QString m_pageCountText;
    QString m_shortenedTitle;
    int m_loadedLinkCount = 0;
    int m_pendingLinkCount = 0;
    QString m_selectAllText = QStringLiteral("Select All");
    QString m_loadBar = QStringLiteral("none");
    QString m_summaryText;
};
