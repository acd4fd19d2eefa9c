// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWebEngineProfile;
class QTimer;

// Reads the main text of ordinary pages the student picked as context, in a web view that is
// never shown and runs on the study browser's very profile object (so the student's Canvas
// session and the browser's identity apply). One page at a time; each load ends exactly once,
// by the page's text, a load failure or the time-out, and the task awaiting it resumes once on a
// later turn of the event loop, also when the loader is destroyed mid-load.
class HiddenPageLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    static constexpr qsizetype textCap = 10000; // characters kept of one page

    struct Outcome
    {
        std::optional<QString> content;
        std::optional<QString> error;
    };

    // The state of one load, shared with the task that awaits it.
    struct PendingLoad
    {
        bool completed = false;
        Outcome outcome;
        std::coroutine_handle<> waiter;

        // The first call wins; later ones do nothing.
        void finish(Outcome result);
    };

    struct Awaiter
    {
        std::shared_ptr<PendingLoad> pending;
        bool await_ready() const noexcept { return pending->completed; }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
        Outcome await_resume() const { return pending->outcome; }
    };

    HiddenPageLoader(QQuickWebEngineProfile *profile, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~HiddenPageLoader() override;

    // Loads `url` and awaits its text (or the failure). A load still running is ended first.
    Awaiter load(const QUrl &url);

    // The script the page runs: the text of its main content without navigation and scripts.
    static const QString &pageTextScript();

private Q_SLOTS:
    void onLoadReported(int status, const QString &errorString);
    void onTextRead(const QVariant &result);

private:
    void ensureView();
    void finishCurrent(Outcome outcome);

    QPointer<QQuickWebEngineProfile> m_profile;
    std::chrono::milliseconds m_timeout;
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QObject> m_view;
    QTimer *m_timer = nullptr;
    std::shared_ptr<PendingLoad> m_current;
};
