// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/ChatMessage.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class StudySessionViewModel;
Q_MOC_INCLUDE("Tutor/Session/StudySessionViewModel.h")

// The session's messages as a list model for the chat's lazy ListView. It follows the session
// by message id, inserting and removing rows rather than resetting, so bubbles that stay keep
// their rendered page; and it remembers each answer's rendered height, so a bubble scrolled back
// into view starts at its size instead of jumping.
class ChatMessageList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StudySessionViewModel *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles {
        MessageIdRole = Qt::UserRole + 1,
        RoleNameRole,    // "user", "assistant", "thinking", "system"
        ContentRole,
        AnswerTextRole,  // what the bubble renders
        CitationsRole,   // maps with "text", "url" (empty without one) and "icon"
        TimeTextRole,
        CachedHeightRole // 0 until the answer has been measured
    };

    explicit ChatMessageList(QObject *parent = nullptr);

    StudySessionViewModel *session() const { return m_session; }
    void setSession(StudySessionViewModel *session);
    int count() const { return int(m_messages.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void rememberHeight(const QString &messageId, double height);
    // Mirrors `messages` by id: rows whose message went are removed, new ones inserted in place.
    void sync(const QList<ChatMessage> &messages);

Q_SIGNALS:
    void sessionChanged();
    void countChanged();

private:
    void syncFromSession();

    QPointer<StudySessionViewModel> m_session;
    QMetaObject::Connection m_connection;
    QList<ChatMessage> m_messages;
    QHash<QUuid, double> m_heights;
};
