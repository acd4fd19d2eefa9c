// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct OnboardingStep
{
    QString title;
    QString body;
    qint64 tabIndex = 0; // the tab the card talks about; it places the card vertically
};

// The first-run tour: six cards stepped through forwards with "Next"/"Done" (or Enter), or left
// with "Skip" (or Escape). Ending it either way stores "hasCompletedOnboarding", after which it
// never starts again. A new tour (one per showing of the tour layer) starts at the first card.
// Each card points at the sidebar row of its tab.
class OnboardingTour : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(int currentStepIndex READ currentStepIndex NOTIFY currentStepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY currentStepChanged)
    Q_PROPERTY(QString body READ body NOTIFY currentStepChanged)
    // Points the card row is moved down from the window's centre (negative: up).
    Q_PROPERTY(int verticalOffset READ verticalOffset NOTIFY currentStepChanged)
    // The tab whose sidebar row the card points at.
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY currentStepChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY currentStepChanged)
    Q_PROPERTY(bool isLastStep READ isLastStep NOTIFY currentStepChanged)
    Q_PROPERTY(QString advanceTitle READ advanceTitle NOTIFY currentStepChanged)
public:
    static inline const QString completedKey = QStringLiteral("hasCompletedOnboarding");

    explicit OnboardingTour(QObject *parent = nullptr);

    // The cards; the Settings card mentions Google Calendar only when Google sign-in is set up
    // (the settings screen shows its Google section only then).
    static QList<OnboardingStep> steps(bool googleSignInConfigured);
    // The cards of this build.
    static QList<OnboardingStep> steps();
    static int offsetForTabIndex(qint64 tabIndex);
    // Whether the tour was finished or skipped before (absent reads as false).
    static bool hasCompleted();

    bool isPresented() const { return m_isPresented; }
    int currentStepIndex() const { return m_currentStepIndex; }
    int stepCount() const { return int(m_steps.size()); }
    const OnboardingStep &currentStep() const { return m_steps.at(m_currentStepIndex); }
    QString title() const { return currentStep().title; }
    QString body() const { return currentStep().body; }
    int verticalOffset() const { return offsetForTabIndex(currentStep().tabIndex); }
    int tabIndex() const { return int(currentStep().tabIndex); }
    QString counterText() const;
    bool isLastStep() const { return m_currentStepIndex == stepCount() - 1; }
    QString advanceTitle() const;

    // "Next"/"Done": the next card, or on the last card the same as finish().
    Q_INVOKABLE void advance();
    // "Skip"/"Done": stores the key first, then hides the tour.
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void isPresentedChanged();
    void currentStepChanged();
    void finished();

private:
    QList<OnboardingStep> m_steps;
    bool m_isPresented = true;
    int m_currentStepIndex = 0;
};
