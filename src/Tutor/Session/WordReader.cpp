// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/WordReader.h"

#include "Ingestion/Zip/ZipReader.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/SessionLog.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace WordReader {

namespace {

const QString documentPart = QStringLiteral("word/document.xml");

// The run text as the XML writes it, with its character references read (an ampersand in the
// document is "&amp;" in the XML).
QString decodeXmlText(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression reference(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (name == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            else
                out += match.captured(0);
        }
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

std::optional<QString> extractDocxText(const QByteArray &bytes, const QString &fileName)
{
    const auto extraction = ZipReader::extract(bytes, [](const QString &name) { return name == documentPart; });
    const auto part = extraction.files.constFind(documentPart);
    if (part == extraction.files.constEnd())
        return std::nullopt;
    static const QRegularExpression run(QStringLiteral("<w:t[^>]*>([^<]+)</w:t>"));
    static const QRegularExpression longSpace(QStringLiteral("\\s{3,}"), QRegularExpression::UseUnicodePropertiesOption);
    const QString xml = QString::fromUtf8(*part);
    QStringList runs;
    for (auto it = run.globalMatch(xml); it.hasNext();)
        runs.append(decodeXmlText(it.next().captured(1)));
    QString text = runs.join(QLatin1Char(' '));
    text.replace(longSpace, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("✅ [FileFetch] DOCX: %1 chars from '%2'").arg(Graphemes::count(text)).arg(fileName);
    return Graphemes::truncated(text, textCap);
}

QCoro::Task<std::optional<QString>> readDocx(QByteArray bytes, QString fileName)
{
    co_return co_await QtConcurrent::run(&extractDocxText, std::move(bytes), std::move(fileName));
}

} // namespace WordReader
