// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/StudyMaterialItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Where a practice exam stands. `question` and `feedback` carry the question's index, `error`
// a message.
struct PracticeExamPhase
{
    enum class Kind { idle, generating, ready, question, feedback, results, retrying, error };
    Kind kind = Kind::idle;
    int index = 0;
    QString message;

    bool operator==(const PracticeExamPhase &) const = default;
};

// The practice exam's state, kept by the dashboard hub for the life of the main window. The
// window's overlay covers everything while the phase is not idle. Only the phase and `reset`
// exist until the practice exam arrives.
class PracticeExamViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isIdle READ isIdle NOTIFY phaseChanged)
public:
    explicit PracticeExamViewModel(QObject *parent = nullptr) : QObject(parent) {}

    const PracticeExamPhase &phase() const { return m_phase; }
    bool isIdle() const { return m_phase.kind == PracticeExamPhase::Kind::idle; }
    void setPhase(PracticeExamPhase phase)
    {
        if (m_phase == phase)
            return;
        m_phase = std::move(phase);
        Q_EMIT phaseChanged();
    }

    // What the study tools asked an exam to be made from.
    struct Request
    {
        QList<StudyMaterialItem> materials;
        QString label;
        QString instruction;
        double value = 0;
    };

    // Starts an exam over `materials`; an empty list changes nothing. Until the exam itself
    // arrives this keeps the request and shows the generating phase.
    void generate(const QList<StudyMaterialItem> &materials, const QString &label, const QString &instruction,
                  double value)
    {
        if (materials.isEmpty())
            return;
        m_lastRequest = Request{materials, label, instruction, value};
        setPhase({PracticeExamPhase::Kind::generating, 0, {}});
    }
    const std::optional<Request> &lastRequest() const { return m_lastRequest; }

    // Back to the initial state: no exam, idle.
    Q_INVOKABLE void reset() { setPhase({}); }

Q_SIGNALS:
    void phaseChanged();

private:
    PracticeExamPhase m_phase;
    std::optional<Request> m_lastRequest;
};
