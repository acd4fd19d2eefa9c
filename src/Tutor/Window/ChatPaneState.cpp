// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/ChatPaneState.h"

#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Window/ChatPaneRules.h"

namespace {

// Maps the status kind to the string the QML compares against; none, and any value without a case,
// reaches the "none" fallback after the switch.
QString kindName(ChatPaneRules::StatusKind kind)
{
    using ChatPaneRules::StatusKind;
    switch (kind) {
    case StatusKind::reading: return QStringLiteral("reading");
    case StatusKind::fileLoaded: return QStringLiteral("fileLoaded");
    case StatusKind::pageLoaded: return QStringLiteral("pageLoaded");
    case StatusKind::unreadable: return QStringLiteral("unreadable");
    case StatusKind::none: break;
    }
    return QStringLiteral("none");
}

// Turns canned questions into QVariantMaps with title, message and icon keys for QML; suggestions
// carry an empty icon.
QVariantList questionMaps(const QList<ChatPaneRules::CannedQuestion> &questions)
{
    QVariantList list;
    for (const auto &question : questions)
        list.append(QVariantMap{{QStringLiteral("title"), question.title},
                                {QStringLiteral("message"), question.message},
                                {QStringLiteral("icon"), question.icon}});
    return list;
}

} // namespace

ChatPaneState::ChatPaneState(QObject *parent)
    // The indexing banner reads a plain member, so every published change re-evaluates all.
    : SessionFollower({&StudySessionViewModel::pageContentChanged, &StudySessionViewModel::pageTitleChanged,
                       &StudySessionViewModel::isExtractingContentChanged,
                       &StudySessionViewModel::linkedPagesContextChanged, &StudySessionViewModel::messagesChanged,
                       &StudySessionViewModel::isGeneratingChanged, &StudySessionViewModel::assignmentAnalysisChanged,
                       &StudySessionViewModel::extractedLinksChanged, &StudySessionViewModel::answerFinished,
                       &StudySessionViewModel::courseIndexStateChanged},
                      parent)
{
    // Runs once at construction, so the properties hold their no-session values at once: status
    // "none", no badges, zero user messages, the StudySubject::assignment subject with its general
    // questions, and the index banner shown.
    recompute();
}

void ChatPaneState::ask(const QString &question)
{
    // Without a session the question is dropped.
    if (!m_session)
        return;
    // The question goes through the input field, so it is set before sendMessage is called.
    m_session->setInputText(question);
    m_session->sendMessage();
}

bool ChatPaneState::hasQuestion(const QString &input)
{
    return !input.trimmed().isEmpty();
}

void ChatPaneState::recompute()
{
    // Reads the QPointer once into a plain pointer; each later use checks it and falls back to an
    // empty or default value.
    const StudySessionViewModel *session = m_session;
    const QString content = session ? session->pageContent() : QString();
    const auto status = ChatPaneRules::statusItem(session && session->isExtractingContent(), content,
                                                  session ? session->pageTitle() : QString());
    m_statusKind = kindName(status.kind);
    m_statusText = status.text;
    const auto badge = ChatPaneRules::pageSizeBadge(content);
    m_pageSizeBadge = badge ? badge->text : QString();
    m_pageSizeTooltip = badge ? badge->tooltip : QString();
    m_linkedPagesBadge = session ? ChatPaneRules::linkedPagesBadge(session->linkedPagesContext()).value_or(QString())
                                 : QString();
    m_userMessageCount = session ? int(ChatPaneRules::userMessageCount(session->messages())) : 0;
    // The subject is settled before the suggestions and quick actions, because both word their
    // questions with it.
    m_subject = session ? session->subject() : StudySubject::assignment;
    m_suggestions = questionMaps(ChatPaneRules::suggestions(session ? session->assignment() : std::nullopt, m_subject));
    m_quickActions = questionMaps(ChatPaneRules::quickActions(m_subject));
    // courseContextText is read as a plain member with no signal of its own, so a change to it is
    // only picked up when one of the followed signals triggers a recompute.
    m_showsIndexBanner = ChatPaneRules::showsIndexBanner(
        session ? session->courseIndexState() : StudySessionViewModel::CourseIndexState::notIndexed,
        session ? session->courseContextText : QString());
    // A single changed signal covers every property, even those whose values stayed the same.
    Q_EMIT changed();
}
