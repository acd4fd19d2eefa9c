// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/StudySessionViewModel.h"

#include "Canvas/CanvasAssignment.h"

StudySessionViewModel::StudySessionViewModel(QObject *parent)
    : QObject(parent)
{
}

void StudySessionViewModel::setCurrentURL(std::optional<QUrl> url)
{
    if (m_currentURL == url)
        return;
    m_currentURL = std::move(url);
    Q_EMIT currentURLChanged();
}

void StudySessionViewModel::setPageTitle(const QString &title)
{
    if (m_pageTitle == title)
        return;
    m_pageTitle = title;
    Q_EMIT pageTitleChanged();
}

void StudySessionViewModel::setMessages(QList<ChatMessage> messages)
{
    m_messages = std::move(messages);
    Q_EMIT messagesChanged();
}

void StudySessionViewModel::beginSession(const CanvasAssignment &assignment, const QString &courseName,
                                         const QString &contextText)
{
    Q_UNUSED(courseName);
    currentCourseId = assignment.courseId;
    courseContextText = contextText;
    setPageTitle(assignment.name);
    if (assignment.htmlUrl) {
        const QUrl url(*assignment.htmlUrl);
        if (url.isValid())
            setCurrentURL(url);
    }
}
