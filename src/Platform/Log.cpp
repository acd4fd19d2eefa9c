// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Log.h"

#include <QDateTime>
#include <cstdio>

namespace Log {

QString redactUrl(const QUrl &url)
{
    if (!url.isValid())
        return QStringLiteral("<invalid address>");
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

QString redactUrl(const QString &url)
{
    return redactUrl(QUrl(url));
}

QString describeSecret(const QString &secret)
{
    return QStringLiteral("%1 characters").arg(secret.size());
}

namespace {
void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *level = "info";
    switch (type) {
    case QtDebugMsg: level = "debug"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "error"; break;
    case QtFatalMsg: level = "fault"; break;
    }
    const QByteArray line = QStringLiteral("%1 %2 [%3] %4\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                     QString::fromLatin1(context.category ? context.category : "default"),
                                     QString::fromLatin1(level), message)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}
} // namespace

void installMessageHandler()
{
    qInstallMessageHandler(writeMessage);
}

} // namespace Log
