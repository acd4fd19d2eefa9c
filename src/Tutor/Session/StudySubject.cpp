// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/StudySubject.h"

namespace StudySubject {

QString forModuleItem(const QString &canvasType)
{
    if (canvasType == QLatin1String("File"))
        return file;
    if (canvasType == QLatin1String("Assignment"))
        return assignment;
    if (canvasType == QLatin1String("Quiz"))
        return quiz;
    if (canvasType == QLatin1String("Discussion"))
        return discussion;
    if (canvasType == QLatin1String("ExternalUrl"))
        return link;
    if (canvasType == QLatin1String("ExternalTool"))
        return tool;
    return page;
}

bool isTask(const QString &subject)
{
    return subject == assignment || subject == quiz || subject == discussion;
}

} // namespace StudySubject
