// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ChatMessageList.h"

#include "Platform/TimeText.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Window/ChatBubbleRules.h"

#include <QSet>

namespace {

QString roleName(ChatMessage::Role role)
{
    switch (role) {
    case ChatMessage::Role::system: return QStringLiteral("system");
    case ChatMessage::Role::user: return QStringLiteral("user");
    case ChatMessage::Role::assistant: return QStringLiteral("assistant");
    case ChatMessage::Role::thinking: return QStringLiteral("thinking");
    }
    return {};
}

QVariantList citationRows(const ChatMessage &message)
{
    QVariantList rows;
    for (const QString &line : ChatBubbleRules::citations(message.role, message.content)) {
        const ParsedCitation parsed = ParsedCitation::parse(line);
        rows.append(QVariantMap{{QStringLiteral("text"), parsed.text},
                                {QStringLiteral("url"), parsed.url ? parsed.url->toString() : QString()},
                                {QStringLiteral("icon"), ChatBubbleRules::citationIcon(parsed.text)}});
    }
    return rows;
}

QString timeOfDay(const QDateTime &timestamp)
{
    return TimeText::shortTime(timestamp.toLocalTime().time());
}

} // namespace

ChatMessageList::ChatMessageList(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ChatMessageList::setSession(StudySessionViewModel *session)
{
    if (m_session == session)
        return;
    disconnect(m_connection);
    m_session = session;
    if (session)
        m_connection = connect(session, &StudySessionViewModel::messagesChanged, this, &ChatMessageList::syncFromSession);
    syncFromSession();
    Q_EMIT sessionChanged();
}

void ChatMessageList::syncFromSession()
{
    sync(m_session ? m_session->messages() : QList<ChatMessage>{});
}

void ChatMessageList::sync(const QList<ChatMessage> &messages)
{
    const int before = count();
    QSet<QUuid> wanted;
    for (const ChatMessage &message : messages)
        wanted.insert(message.id);
    // The answer takes its placeholder's row, so the bubble (and its warmed-up web view) stays.
    QSet<QUuid> known;
    for (const ChatMessage &message : std::as_const(m_messages))
        known.insert(message.id);
    for (int row = 0; row < count() && row < messages.size(); ++row) {
        const ChatMessage &current = m_messages.at(row);
        const ChatMessage &next = messages.at(row);
        if (current.role == ChatMessage::Role::thinking && !wanted.contains(current.id)
            && next.role == ChatMessage::Role::assistant && !known.contains(next.id)) {
            m_heights.remove(current.id);
            m_messages[row] = next;
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
    for (int row = count() - 1; row >= 0; --row) {
        if (wanted.contains(m_messages.at(row).id))
            continue;
        beginRemoveRows({}, row, row);
        m_heights.remove(m_messages.at(row).id);
        m_messages.removeAt(row);
        endRemoveRows();
    }
    // What is left is in the session's order; walk both lists and insert what is new.
    for (int row = 0; row < messages.size(); ++row) {
        const ChatMessage &message = messages.at(row);
        if (row < count() && m_messages.at(row).id == message.id) {
            if (!(m_messages.at(row) == message)) {
                m_messages[row] = message;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        const qsizetype existing = [&] {
            for (qsizetype i = row + 1; i < m_messages.size(); ++i)
                if (m_messages.at(i).id == message.id)
                    return i;
            return qsizetype(-1);
        }();
        if (existing >= 0) {
            // Reordered: move the row up to its place.
            beginMoveRows({}, int(existing), int(existing), {}, row);
            m_messages.move(existing, row);
            endMoveRows();
            if (!(m_messages.at(row) == message)) {
                m_messages[row] = message;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_messages.insert(row, message);
        endInsertRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

int ChatMessageList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ChatMessageList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const ChatMessage &message = m_messages.at(index.row());
    switch (role) {
    case MessageIdRole: return message.id.toString(QUuid::WithoutBraces);
    case RoleNameRole: return roleName(message.role);
    case ContentRole: return message.content;
    case AnswerTextRole: return ChatBubbleRules::answerText(message.role, message.content);
    case CitationsRole: return citationRows(message);
    case TimeTextRole: return timeOfDay(message.timestamp);
    case CachedHeightRole: return m_heights.value(message.id, 0.0);
    default: return {};
    }
}

QHash<int, QByteArray> ChatMessageList::roleNames() const
{
    return {{MessageIdRole, "messageId"},     {RoleNameRole, "role"},         {ContentRole, "content"},
            {AnswerTextRole, "answerText"},   {CitationsRole, "citations"},   {TimeTextRole, "timeText"},
            {CachedHeightRole, "cachedHeight"}};
}

void ChatMessageList::rememberHeight(const QString &messageId, double height)
{
    const QUuid id = QUuid::fromString(messageId);
    if (id.isNull() || height <= 0)
        return;
    // Not announced: the bubble that measured it already has this height.
    m_heights.insert(id, height);
}
