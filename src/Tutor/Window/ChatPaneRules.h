// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/ChatMessage.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Session/StudySubject.h"

#include <QList>
#include <QString>

#include <optional>

struct CanvasAssignment;

// What the chat pane shows above and around its messages, decided from the session's state.
namespace ChatPaneRules {

// The page text the tutor's prompt keeps; longer pages get the warning badge.
inline constexpr qsizetype pageTextCap = 30000;

// n as it is when at most 1000, otherwise whole thousands and "k": 1000, 1k, 45k.
QString compactCount(qsizetype count);

enum class StatusKind { none, reading, fileLoaded, pageLoaded, unreadable };

struct StatusItem
{
    StatusKind kind = StatusKind::none;
    QString text; // empty for none

    friend bool operator==(const StatusItem &, const StatusItem &) = default;
};

StatusItem statusItem(bool isExtractingContent, const QString &pageContent, const QString &pageTitle);

struct Badge
{
    QString text;
    QString tooltip;

    friend bool operator==(const Badge &, const Badge &) = default;
};

// "AI sees 30k of 45k" once the page text is longer than the prompt keeps.
std::optional<Badge> pageSizeBadge(const QString &pageContent);
// "+3k" while linked pages add text.
std::optional<QString> linkedPagesBadge(const QString &linkedPagesContext);

qsizetype userMessageCount(const QList<ChatMessage> &messages);

struct CannedQuestion
{
    QString title;
    QString message;
    QString icon; // quick actions only
};

// Three first questions, by the kind of the session's assignment; without one, about the
// session's subject (a StudySubject word), named as what it is.
QList<CannedQuestion> suggestions(const std::optional<CanvasAssignment> &assignment,
                                  const QString &subject = StudySubject::assignment);
// The three questions of a session without assignment.
QList<CannedQuestion> generalQuestions(const QString &subject);
// The shortcuts shown once the conversation has begun, about the session's subject.
QList<CannedQuestion> quickActions(const QString &subject = StudySubject::assignment);

// "Course materials not indexed yet": only when the course is known to have no index and no
// question has brought back course material; not while its index is still being read.
bool showsIndexBanner(StudySessionViewModel::CourseIndexState index, const QString &courseContextText);

} // namespace ChatPaneRules
