// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// What a tutor session is about, as the chat names it ("Ask about this video..."): the kind of
// thing the student opened it on, in a word. An assignment session is about an assignment; a
// session opened on a course's page, file or module item is about that.
namespace StudySubject {

inline const QString assignment = QStringLiteral("assignment");
inline const QString page = QStringLiteral("page");
inline const QString file = QStringLiteral("file");
inline const QString video = QStringLiteral("video");
inline const QString recording = QStringLiteral("recording");
inline const QString syllabus = QStringLiteral("syllabus");
inline const QString announcement = QStringLiteral("announcement");
inline const QString discussion = QStringLiteral("discussion");
inline const QString quiz = QStringLiteral("quiz");
inline const QString link = QStringLiteral("link");
inline const QString tool = QStringLiteral("tool");

// The word for a Canvas module item of this type ("Page", "File", "ExternalUrl", ...); a type
// the app does not know is a page's.
QString forModuleItem(const QString &canvasType);
// Work the student hands in (an assignment, a quiz, a discussion to post in): the chat asks what
// it asks of the student; of anything else, what it holds.
bool isTask(const QString &subject);

} // namespace StudySubject
