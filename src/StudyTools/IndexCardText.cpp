// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/IndexCardText.h"

#include <QRegularExpression>

#include <array>

namespace IndexCardText {

std::pair<QString, QString> splitFrontBack(const QString &content)
{
    static const std::array<std::pair<QString, QString>, 4> markerPairs = {{
        {QStringLiteral("## FRONT"), QStringLiteral("## BACK")},
        {QStringLiteral("**FRONT**"), QStringLiteral("**BACK**")},
        {QStringLiteral("FRONT:"), QStringLiteral("BACK:")},
        {QStringLiteral("# FRONT"), QStringLiteral("# BACK")},
    }};
    for (const auto &[frontMarker, backMarker] : markerPairs) {
        const qsizetype front = content.indexOf(frontMarker, 0, Qt::CaseInsensitive);
        if (front < 0)
            continue;
        const qsizetype frontEnd = front + frontMarker.size();
        // Only a back label after the front one can close the front part.
        const qsizetype back = content.indexOf(backMarker, frontEnd, Qt::CaseInsensitive);
        if (back < 0)
            continue;
        const QString frontPart = content.mid(frontEnd, back - frontEnd).trimmed();
        const QString backPart = content.mid(back + backMarker.size()).trimmed();
        if (!frontPart.isEmpty() && !backPart.isEmpty())
            return {frontPart, backPart};
    }

    // The labels as the double-sided prompt words them ("FRONT — key terms…", "BACK — common
    // mistakes…"), which a model repeats, often bold or as a heading: the label lines go.
    static const QRegularExpression labelLine(QStringLiteral("^[#*_ \\t]*(FRONT|BACK)\\s*[\u2014\u2013-][^\n]*$"),
                                              QRegularExpression::MultilineOption
                                                  | QRegularExpression::CaseInsensitiveOption);
    for (auto it = labelLine.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch frontLine = it.next();
        if (frontLine.captured(1).compare(QLatin1String("FRONT"), Qt::CaseInsensitive) != 0)
            continue;
        while (it.hasNext()) {
            const QRegularExpressionMatch backLine = it.next();
            if (backLine.captured(1).compare(QLatin1String("BACK"), Qt::CaseInsensitive) != 0)
                continue;
            const QString frontPart =
                content.mid(frontLine.capturedEnd(), backLine.capturedStart() - frontLine.capturedEnd()).trimmed();
            const QString backPart = content.mid(backLine.capturedEnd()).trimmed();
            if (!frontPart.isEmpty() && !backPart.isEmpty())
                return {frontPart, backPart};
            break;
        }
        break;
    }

    const QString separator = QStringLiteral("\n## ");
    const QStringList parts = content.split(separator);
    if (parts.size() < 2)
        return {content, noBackText};
    const qsizetype half = parts.size() / 2;
    return {parts.mid(0, half).join(separator), QStringLiteral("## ") + parts.mid(half).join(separator)};
}

QString sizeCaption(double widthInches, double heightInches)
{
    return QString::number(widthInches, 'f', 1) + QStringLiteral(" × ") + QString::number(heightInches, 'f', 1)
           + QStringLiteral(" in");
}

} // namespace IndexCardText
