// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Canvas timestamps as the ingestion engine reads them: an internet date-time with a zone
// designator, with or without fractional seconds ("2025-01-31T23:59:59Z",
// "2025-01-31T23:59:59.500Z", "2025-01-31T18:59:59-05:00"). Anything else is no date.
namespace CanvasTimestamp {

std::optional<QDateTime> parse(const std::optional<QString> &text);

} // namespace CanvasTimestamp
