// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/LaunchUrls.h"

#include "Platform/Log.h"

#include <QUrl>

#include <cstdio>

namespace LaunchUrls {

QStringList shownAddresses(const QStringList &arguments)
{
    QStringList addresses;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(u'-'))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        // A scheme of one letter would be a drive, and no scheme a plain path.
        if (!url.isValid() || url.scheme().size() < 2)
            continue;
        addresses.append(Log::redactUrl(url));
    }
    return addresses;
}

QStringList receivedUrlLines(const QStringList &arguments)
{
    QStringList lines;
    for (const QString &address : shownAddresses(arguments))
        lines.append(QStringLiteral("Received URL: ") + address);
    return lines;
}

void printReceivedUrls(const QStringList &arguments)
{
    for (const QString &line : receivedUrlLines(arguments)) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

} // namespace LaunchUrls
