// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/PageMerge.h"

#include "Platform/Graphemes.h"
#include "Tutor/Session/PageMarkers.h"

#include <QRegularExpression>

namespace PageMerge {

QString plainDescription(const QString &html)
{
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression listItem(QStringLiteral("<li[^>]*>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression longSpace(QStringLiteral("\\s{3,}"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = html;
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(QLatin1String("</p>"), QLatin1String("\n\n"));
    text.replace(QLatin1String("</li>"), QLatin1String("\n"));
    text.replace(listItem, QStringLiteral("• "));
    text.replace(tag, QString());
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(longSpace, QStringLiteral("\n\n"));
    return text.trimmed();
}

std::optional<QString> mergeDescription(const QString &pageContent, const QString &plainDescription)
{
    if (pageContent.contains(Graphemes::truncated(plainDescription, 200)))
        return std::nullopt;
    const QString merged = pageContent.isEmpty()
        ? plainDescription
        : pageContent + PageMarkers::descriptionHeading + plainDescription;
    return Graphemes::truncated(merged, PageMarkers::pageContentCap);
}

} // namespace PageMerge
