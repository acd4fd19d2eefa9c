// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/ChatMessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class CanvasAPIService;
struct CanvasAssignment;

// One AI tutor session: the page its browser shows and the chat about it.
//
// For now this holds the session's set-up only (what the dashboard hub fills in); the tutor's
// chat, retrieval and page analysis arrive with the tutor itself.
class StudySessionViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl currentURL READ currentURLValue NOTIFY currentURLChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY pageTitleChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messagesChanged)
public:
    explicit StudySessionViewModel(QObject *parent = nullptr);

    std::shared_ptr<CanvasAPIService> apiService;
    std::optional<qint64> currentCourseId;
    QString courseContextText;
    // A script the session's browser runs once, after the next page has loaded.
    std::optional<QString> pendingJavaScript;

    const std::optional<QUrl> &currentURL() const { return m_currentURL; }
    void setCurrentURL(std::optional<QUrl> url);
    QString pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString &title);
    const QList<ChatMessage> &messages() const { return m_messages; }
    void setMessages(QList<ChatMessage> messages);
    int messageCount() const { return int(m_messages.size()); }

    // Sets the session up for an assignment: its course and its page as the start address.
    void beginSession(const CanvasAssignment &assignment, const QString &courseName,
                      const QString &courseContextText);

Q_SIGNALS:
    void currentURLChanged();
    void pageTitleChanged();
    void messagesChanged();

private:
    QUrl currentURLValue() const { return m_currentURL.value_or(QUrl()); }

    std::optional<QUrl> m_currentURL;
    QString m_pageTitle;
    QList<ChatMessage> m_messages;
};
