// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/CanvasTimestamp.h"

#include <QRegularExpression>

namespace CanvasTimestamp {

std::optional<QDateTime> parse(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Qt's own reader also takes a bare date or a time without zone; Canvas's form needs both.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = form.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(*text, match.capturedLength(1) > 0 ? Qt::ISODateWithMs : Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace CanvasTimestamp
