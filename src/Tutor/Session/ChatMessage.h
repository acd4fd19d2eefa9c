// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One message of a tutor chat.
struct ChatMessage
{
    // `thinking` is the placeholder shown while an answer is on its way; the tutor never writes
    // a `system` message.
    enum class Role { system, user, assistant, thinking };

    QUuid id = QUuid::createUuid();
    Role role = Role::assistant;
    QString content; // Markdown
    QDateTime timestamp = QDateTime::currentDateTimeUtc();

    static ChatMessage make(Role role, QString content)
    {
        ChatMessage message;
        message.role = role;
        message.content = std::move(content);
        return message;
    }

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};
