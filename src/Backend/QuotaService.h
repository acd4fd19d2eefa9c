// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

class QQmlEngine;
class QJSEngine;

// The observable mirror of the backend's AI usage counters and limits, for display only.
// Refreshed by the main window (then every 300 seconds), the tutor and the study tools.
class QuotaService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int dailyChatUsed READ dailyChatUsed NOTIFY dailyChatUsedChanged)
    Q_PROPERTY(int dailyChatLimit READ dailyChatLimit NOTIFY dailyChatLimitChanged)
    Q_PROPERTY(int dailyStudyUsed READ dailyStudyUsed NOTIFY dailyStudyUsedChanged)
    Q_PROPERTY(int dailyStudyLimit READ dailyStudyLimit NOTIFY dailyStudyLimitChanged)
    Q_PROPERTY(int sonnetUsed READ sonnetUsed NOTIFY sonnetUsedChanged)
    Q_PROPERTY(int sonnetCap READ sonnetCap NOTIFY sonnetCapChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)

public:
    static constexpr std::chrono::milliseconds defaultPollInterval = std::chrono::seconds(300);
    static constexpr std::chrono::milliseconds requestTimeout = std::chrono::seconds(15);

    static QuotaService &shared();
    static void setSharedForTesting(std::unique_ptr<QuotaService> service);
    static QuotaService *create(QQmlEngine *, QJSEngine *);

    // Not default-constructible on purpose: QML then makes its singleton through `create`, so
    // screens and C++ share the one instance.
    explicit QuotaService(QObject *parent);

    int dailyChatUsed() const { return m_dailyChatUsed; }
    int dailyChatLimit() const { return m_dailyChatLimit; }
    int dailyStudyUsed() const { return m_dailyStudyUsed; }
    int dailyStudyLimit() const { return m_dailyStudyLimit; }
    int sonnetUsed() const { return m_sonnetUsed; }
    int sonnetCap() const { return m_sonnetCap; }
    bool isLoaded() const { return m_isLoaded; }

    // Fetches "/ai/usage" with a valid account token and publishes the figures; every failure
    // is logged and leaves the figures as they were.
    QCoro::Task<void> refresh();
    // Fire-and-forget refresh for QML and timers.
    Q_INVOKABLE void requestRefresh();
    // (Re)starts the repeating poll; the first tick comes one interval after the call.
    Q_INVOKABLE void startPolling();
    void setPollIntervalForTesting(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    const QTimer *pollTimer() const { return m_pollTimer.get(); }

    // Copies the members of a usage reply that are present and integers; false when the body
    // is not a JSON object.
    bool applyUsage(const QByteArray &body);

Q_SIGNALS:
    void dailyChatUsedChanged();
    void dailyChatLimitChanged();
    void dailyStudyUsedChanged();
    void dailyStudyLimitChanged();
    void sonnetUsedChanged();
    void sonnetCapChanged();
    void isLoadedChanged();

private:
    void setField(int &field, int value, void (QuotaService::*changed)());

    int m_dailyChatUsed = 0;
    int m_dailyChatLimit = 75;
    int m_dailyStudyUsed = 0;
    int m_dailyStudyLimit = 15;
    int m_sonnetUsed = 0;
    int m_sonnetCap = 200;
    bool m_isLoaded = false;
    std::unique_ptr<QTimer> m_pollTimer;
    std::chrono::milliseconds m_pollInterval = defaultPollInterval;
};
