// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasCourse.h"

#include <QString>

namespace TeacherMessage {

// The greeting of a page session (and of a teacher message, whose title is "Message <name>").
QString greeting(const QString &title);

// The script run in the Canvas inbox: presses "Compose" (once more after 1.5 s when the button is
// not there yet), then picks the course and types the teacher's name into the recipient field.
// The name enters the script as a JSON string literal, so no name can break out of it.
QString composeScript(qint64 courseId, const QString &teacherName);

struct MailDraft
{
    QString subject;
    QString body;
};
// Subject "<course label> - <student>", body "Dear Prof. <last name>," and a signature.
MailDraft mailDraft(const CanvasCourse &course, const QString &teacherDisplayName, const QString &studentName);

} // namespace TeacherMessage
