// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamTitle.h"

#include <algorithm>

namespace ExamTitle {

QString forMaterials(const QList<StudyMaterialItem> &materials)
{
    const QString prefix = QStringLiteral("Practice Exam: ");
    if (materials.size() == 1 && !materials.first().title.trimmed().isEmpty())
        return prefix + materials.first().title.trimmed();
    const QString count = materials.size() == 1 ? QStringLiteral("1 material")
                                                : QStringLiteral("%1 materials").arg(materials.size());
    const QString course = materials.isEmpty() ? QString() : materials.first().courseName.trimmed();
    const bool oneCourse = std::all_of(materials.begin(), materials.end(), [&](const StudyMaterialItem &material) {
        return material.courseId == materials.first().courseId;
    });
    if (oneCourse && !course.isEmpty())
        return prefix + course + QStringLiteral(" (") + count + QLatin1Char(')');
    return prefix + count;
}

} // namespace ExamTitle
