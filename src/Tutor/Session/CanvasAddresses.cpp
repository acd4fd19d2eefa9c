// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/CanvasAddresses.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace CanvasAddresses {

namespace {

std::optional<QString> firstDigits(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const auto match = digits.match(text);
    return match.hasMatch() ? std::optional(match.captured(0)) : std::nullopt;
}

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

std::optional<QString> extractCanvasFileId(const QUrl &url)
{
    static const QRegularExpression filesPath(QStringLiteral("/files/(\\d+)"));
    static const QRegularExpression fileIdText(QStringLiteral("file_id[=/](\\d+)"));
    const QString absolute = url.toString(QUrl::FullyEncoded);
    if (const auto match = filesPath.match(absolute); match.hasMatch())
        return firstDigits(match.captured(0));
    const QUrlQuery query(url);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if ((name == QLatin1String("file_id") || name == QLatin1String("doc_id") || name == QLatin1String("id"))
            && allDigits(value))
            return value;
    }
    if (const auto match = fileIdText.match(absolute); match.hasMatch())
        return firstDigits(match.captured(0));
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> extractAssignmentIds(const QUrl &url)
{
    static const QRegularExpression pattern(QStringLiteral("/courses/(\\d+)/assignments/(\\d+)"));
    const auto match = pattern.match(url.path());
    if (!match.hasMatch())
        return std::nullopt;
    bool courseOk = false, assignmentOk = false;
    const qint64 course = match.captured(1).toLongLong(&courseOk);
    const qint64 assignment = match.captured(2).toLongLong(&assignmentOk);
    if (!courseOk || !assignmentOk)
        return std::nullopt; // beyond 64 bits
    return std::pair{course, assignment};
}

std::optional<QString> assignmentKey(const QUrl &url)
{
    const auto ids = extractAssignmentIds(url);
    if (!ids)
        return std::nullopt;
    return QString::number(ids->first) + QLatin1Char('-') + QString::number(ids->second);
}

bool isCanvasFileLink(const QUrl &url)
{
    if (url.path().toLower().contains(QLatin1String("/files/")))
        return true;
    if (url.host().toLower().contains(previewCDNHostFragment))
        return true;
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList documentExtensions = {QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("doc"),
                                                   QStringLiteral("pptx"), QStringLiteral("ppt"), QStringLiteral("xlsx"),
                                                   QStringLiteral("xls"), QStringLiteral("txt")};
    return documentExtensions.contains(name.mid(dot + 1).toLower());
}

std::optional<QUrl> fileDownloadURL(const QUrl &url)
{
    static const QRegularExpression filesPath(QStringLiteral("/files/(\\d+)"));
    const QString path = url.path();
    const auto match = filesPath.match(path);
    if (!match.hasMatch() || path.contains(QLatin1String("/download")))
        return std::nullopt;
    QUrl download = url;
    download.setPath(match.captured(0) + QStringLiteral("/download"));
    if (!download.isValid())
        return std::nullopt;
    return download;
}

QList<QUrl> embeddedPDFURLs(const QString &pageText, const std::optional<QUrl> &currentURL)
{
    static const QRegularExpression patterns[] = {QRegularExpression(QStringLiteral("Document: (\\S+)")),
                                                  QRegularExpression(QStringLiteral("Embedded: (\\S+)"))};
    QList<QUrl> urls;
    for (const QRegularExpression &pattern : patterns) {
        for (auto it = pattern.globalMatch(pageText); it.hasNext();) {
            const QString captured = it.next().captured(1);
            const QString lower = captured.toLower();
            const bool looksLikeDocument = lower.endsWith(QLatin1String(".pdf")) || lower.contains(QLatin1String("/files/"))
                || lower.contains(QLatin1String("download")) || lower.contains(QLatin1String("preview"))
                || lower.contains(QLatin1String("verifier=")) || lower.contains(previewCDNHostFragment);
            if (!looksLikeDocument)
                continue;
            const QUrl url(captured, QUrl::StrictMode);
            if (url.isValid() && !url.isRelative())
                urls.append(url);
        }
    }
    if (currentURL && currentURL->path().toLower().endsWith(QLatin1String(".pdf")) && !urls.contains(*currentURL))
        urls.prepend(*currentURL);
    return urls;
}

} // namespace CanvasAddresses
