// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Window/SessionFollower.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The chat pane's derived texts: the page status item and badges, the phase (before or after the
// first question), the suggested questions and whether the course is indexed. Everything is
// recomputed whenever the session publishes a change; the pane keeps no state of its own.
class ChatPaneState : public SessionFollower
{
    Q_OBJECT
    QML_ELEMENT
    // "none", "reading", "fileLoaded", "pageLoaded" or "unreadable".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString pageSizeBadge READ pageSizeBadge NOTIFY changed)
    Q_PROPERTY(QString pageSizeTooltip READ pageSizeTooltip NOTIFY changed)
    Q_PROPERTY(QString linkedPagesBadge READ linkedPagesBadge NOTIFY changed)
    Q_PROPERTY(int userMessageCount READ userMessageCount NOTIFY changed)
    // Maps with "title" and "message".
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    // Maps with "title", "message" and "icon".
    Q_PROPERTY(QVariantList quickActions READ quickActions NOTIFY changed)
    // What the session is about, in a word ("assignment", "page", "video", ...): "this video".
    Q_PROPERTY(QString subject READ subject NOTIFY changed)
    Q_PROPERTY(bool showsIndexBanner READ showsIndexBanner NOTIFY changed)
public:
    explicit ChatPaneState(QObject *parent = nullptr);

    QString statusKind() const { return m_statusKind; }
    QString statusText() const { return m_statusText; }
    QString pageSizeBadge() const { return m_pageSizeBadge; }
    QString pageSizeTooltip() const { return m_pageSizeTooltip; }
    QString linkedPagesBadge() const { return m_linkedPagesBadge; }
    int userMessageCount() const { return m_userMessageCount; }
    QVariantList suggestions() const { return m_suggestions; }
    QVariantList quickActions() const { return m_quickActions; }
    QString subject() const { return m_subject; }
    bool showsIndexBanner() const { return m_showsIndexBanner; }

    // A canned question: into the input field, then sent (the session ignores it while an
    // answer is coming, and the question stays in the field).
    Q_INVOKABLE void ask(const QString &question);
    // Whether the input holds anything besides white space.
    Q_INVOKABLE static bool hasQuestion(const QString &input);

Q_SIGNALS:
    void changed();

private:
    void recompute() override;

    QString m_statusKind = QStringLiteral("none");
    QString m_statusText;
    QString m_pageSizeBadge;
    QString m_pageSizeTooltip;
    QString m_linkedPagesBadge;
    int m_userMessageCount = 0;
    QVariantList m_suggestions;
    QVariantList m_quickActions;
    QString m_subject;
    bool m_showsIndexBanner = true;
};
