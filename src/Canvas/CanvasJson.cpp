// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasJson.h"

namespace {

// "key" + "[0].type" -> "key[0].type"; "key" + "type" -> "key.type"; "key" + "" -> "key".
QString joinPath(const QString &outer, const QString &inner)
{
    if (inner.isEmpty())
        return outer;
    if (inner.startsWith(QLatin1Char('[')))
        return outer + inner;
    return outer + QLatin1Char('.') + inner;
}

} // namespace

QString CanvasDecodeError::description() const
{
    if (path.isEmpty())
        return problem;
    return path + QStringLiteral(": ") + problem;
}

QString CanvasDecodeError::message() const
{
    return QStringLiteral("Canvas sent data that Vemparisto could not read (%1).").arg(description());
}

CanvasDecodeError CanvasDecodeError::underKey(const char *key) const
{
    return CanvasDecodeError{joinPath(QString::fromUtf8(key), path), problem};
}

CanvasDecodeError CanvasDecodeError::atIndex(std::size_t index) const
{
    return CanvasDecodeError{joinPath(QStringLiteral("[%1]").arg(index), path), problem};
}
