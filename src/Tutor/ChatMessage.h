// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One message of a tutor chat.
struct ChatMessage
{
    enum class Role { system, user, assistant, thinking };

    QUuid id = QUuid::createUuid();
    Role role = Role::assistant;
    QString content; // Markdown
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
};
