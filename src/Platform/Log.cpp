// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Log.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdio>

namespace Log {

namespace {

const QString redactedAddress = QStringLiteral("…@…");

// An e-mail address with its "@" written plainly, percent-encoded ("%40", a Google calendar id in a
// path) or encoded twice ("%2540", an address inside an encoded address).
const QRegularExpression &emailAddress()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"([\p{L}\p{N}._%+-]+(?:@|%40|%2540)[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// An address with a scheme, up to the first character that cannot be part of one.
const QRegularExpression &addressWithScheme()
{
    static const QRegularExpression pattern(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s"'<>]+)"));
    return pattern;
}

QString withoutEmailAddresses(QString text)
{
    return text.replace(emailAddress(), redactedAddress);
}

} // namespace

QString redactUrl(const QUrl &url)
{
    if (!url.isValid())
        return QStringLiteral("<invalid address>");
    // The query, fragment and user info are stripped before the text is made. The pattern accepts
    // both a plain and an encoded "@", so however toString writes the path, an address in it is
    // caught.
    return withoutEmailAddresses(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                     .toString(QUrl::FullyEncoded));
}

QString redactUrl(const QString &url)
{
    return redactUrl(QUrl(url));
}

QString redactText(const QString &text)
{
    QString result;
    qsizetype done = 0;
    for (auto matches = addressWithScheme().globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += redactUrl(match.captured());
        done = match.capturedEnd();
    }
    // Whatever follows the last match, or the whole text when nothing matched.
    result += QStringView(text).mid(done);
    // A second pass catches e-mail addresses that stood outside any scheme address.
    return withoutEmailAddresses(std::move(result));
}

QString describeSecret(const QString &secret)
{
    return QStringLiteral("%1 characters").arg(secret.size());
}

QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message type not listed keeps "info".
    const char *level = "info";
    switch (type) {
    case QtDebugMsg: level = "debug"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "error"; break;
    case QtFatalMsg: level = "fault"; break;
    }
    // For example "<ISO time with ms> default [warning] text\n" when the context has no category.
    return QStringLiteral("%1 %2 [%3] %4\n")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
             QString::fromLatin1(context.category ? context.category : "default"), QString::fromLatin1(level),
             redactText(message));
}

namespace {
void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = formatLine(type, context, message).toUtf8();
    // The UTF-8 bytes go to standard error as they are, with no further buffering added here.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}
} // namespace

void installMessageHandler()
{
    qInstallMessageHandler(writeMessage);
}

} // namespace Log
