// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QVariantMap>

// What ConfirmationDialog shows: the question before something that cannot be taken back.
namespace ConfirmationTexts {

inline QVariantMap make(const QString &title, const QString &message, const QString &confirmLabel)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("message"), message},
            {QStringLiteral("confirmLabel"), confirmLabel}};
}

} // namespace ConfirmationTexts
