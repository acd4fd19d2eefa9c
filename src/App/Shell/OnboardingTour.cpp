// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/OnboardingTour.h"

#include "Calendar/GoogleCalendarManager.h"
#include "Platform/DefaultsStore.h"

OnboardingTour::OnboardingTour(QObject *parent)
    : QObject(parent)
    , m_steps(steps())
{
}

QList<OnboardingStep> OnboardingTour::steps()
{
    return steps(!GoogleCalendarManager::isClientIDPlaceholder());
}

QList<OnboardingStep> OnboardingTour::steps(bool googleSignInConfigured)
{
    // Titles name the tabs as the sidebar does.
    QList<OnboardingStep> list = {
        {QStringLiteral("Your Assignments"),
         QStringLiteral("Your Canvas assignments appear here, sorted by due date. Never miss a deadline."), 0},
        {QStringLiteral("Course Material"),
         QStringLiteral("All your course files, pages, and modules \u2014 synced from Canvas and ready to study."), 2},
        {QStringLiteral("AI Study Tools"),
         QStringLiteral("Select materials and generate study guides, flashcards, and practice exams with AI."), 3},
        // The chat is no tab: "Start" on an assignment opens it beside the assignment.
        {QStringLiteral("AI Chat"),
         QStringLiteral("Press Start on an assignment to open it with AI Chat beside it. Ask questions about any "
                        "assignment or topic. The AI has context from all your course materials."),
         0},
        {QStringLiteral("Calendar"), QStringLiteral("Your assignment due dates and personal events, all in one place."), 1},
        {QStringLiteral("Settings"),
         googleSignInConfigured ? QStringLiteral("Connect Google Calendar, manage your account, and check for updates.")
                                : QStringLiteral("Manage your account and check for updates."),
         6},
    };
    return list;
}

int OnboardingTour::offsetForTabIndex(qint64 tabIndex)
{
    switch (tabIndex) {
    case 1: return -68;
    case 2: return -8;
    case 3: return 24;
    case 4: return 56;
    case 5: return 116;
    case 6: return 176;
    default: return -100;
    }
}

bool OnboardingTour::hasCompleted()
{
    return DefaultsStore::standard().boolean(completedKey).value_or(false);
}

QString OnboardingTour::counterText() const
{
    return QStringLiteral("%1 of %2").arg(m_currentStepIndex + 1).arg(stepCount());
}

QString OnboardingTour::advanceTitle() const
{
    return isLastStep() ? QStringLiteral("Done") : QStringLiteral("Next");
}

void OnboardingTour::advance()
{
    if (!m_isPresented)
        return;
    if (isLastStep()) {
        finish();
        return;
    }
    ++m_currentStepIndex;
    Q_EMIT currentStepChanged();
}

void OnboardingTour::finish()
{
    DefaultsStore::standard().setBoolean(completedKey, true);
    if (!m_isPresented)
        return;
    m_isPresented = false;
    Q_EMIT isPresentedChanged();
    Q_EMIT finished();
}
