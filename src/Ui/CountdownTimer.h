// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The due-date countdown behind CountdownTimerView: the seconds left until the due date, ticking
// once a second from the moment the view appears, and the text, symbol and urgency it shows. Work
// that is done (handed in, graded or excused) is never past due: it reads "Done", whatever its date.
class CountdownTimer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The due date as Canvas writes it; unparseable text counts as already due.
    Q_PROPERTY(QString dueAt READ dueAt WRITE setDueAt NOTIFY dueAtChanged)
    // Whether the work is done by the done rule; its owner decides.
    Q_PROPERTY(bool isDone READ isDone WRITE setIsDone NOTIFY tick)
    Q_PROPERTY(double timeRemaining READ timeRemaining NOTIFY tick)
    Q_PROPERTY(bool isPastDue READ isPastDue NOTIFY tick)
    Q_PROPERTY(Urgency urgency READ urgency NOTIFY tick)
    Q_PROPERTY(QString text READ text NOTIFY tick)
    Q_PROPERTY(QString symbol READ symbol NOTIFY tick)
public:
    enum Urgency { Calm, WithinADay, WithinSixHours, PastDue, Done };
    Q_ENUM(Urgency)

    using Clock = std::function<QDateTime()>;

    explicit CountdownTimer(QObject *parent = nullptr);

    QString dueAt() const { return m_dueAt; }
    void setDueAt(const QString &dueAt);
    bool isDone() const { return m_isDone; }
    void setIsDone(bool done);
    double timeRemaining() const { return m_timeRemaining; }
    bool isPastDue() const { return !m_isDone && m_timeRemaining <= 0; }
    Urgency urgency() const { return m_isDone ? Done : urgencyFor(m_timeRemaining); }
    QString text() const { return m_isDone ? QStringLiteral("Done") : textFor(m_timeRemaining); }
    QString symbol() const;

    // "Past Due" at t ≤ 0; "2d 3h 15m" from one day on; "05:07:09" below that.
    static QString textFor(double secondsRemaining);
    static Urgency urgencyFor(double secondsRemaining);

    // Starts following the clock (the view has appeared): updates now, then every second.
    void start();
    // Recomputes the remaining time from the clock (what each tick does).
    void update();

    void classBegin() override {}
    void componentComplete() override { start(); }

    // Tests read time from their own clock; an empty clock restores the system clock.
    static void setClockForTesting(Clock clock);

Q_SIGNALS:
    void dueAtChanged();
    void tick();

private:
    QString m_dueAt;
    bool m_isDone = false;
    QDateTime m_target;
    double m_timeRemaining = 0;
    QTimer m_timer;
};
