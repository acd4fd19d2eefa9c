// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/HtmlToPlainText.h"

#include <QRegularExpression>

QString htmlToPlainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // In this order: "&amp;" first.
    static const std::pair<QString, QString> entities[] = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},         {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},          {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},         {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&ndash;"), QStringLiteral("\u2013")}, {QStringLiteral("&mdash;"), QStringLiteral("\u2014")},
        {QStringLiteral("&hellip;"), QStringLiteral("\u2026")},
    };
    QString text = html;
    text.replace(tags, QStringLiteral(" "));
    for (const auto &[entity, character] : entities)
        text.replace(entity, character);
    text.replace(whiteSpace, QStringLiteral(" "));
    return text.trimmed();
}
