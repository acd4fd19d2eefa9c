// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <optional>

struct CanvasAssignment;

// The short AI overview of an assignment shown before the student's first question.
struct AssignmentAnalysis
{
    QString summary; // never empty
    QStringList keyRequirements;
    QStringList relevantMaterials;
    QString suggestedApproach;
    std::optional<QString> estimatedTime; // absent for "UNKNOWN"

    // Overviews are the same overview when they say the same thing first.
    friend bool operator==(const AssignmentAnalysis &a, const AssignmentAnalysis &b) { return a.summary == b.summary; }
};

enum class AssignmentKind { essay, labReport, problemSet, readingResponse, presentation, general };

namespace AssignmentKinds {
QString textForm(AssignmentKind kind);
} // namespace AssignmentKinds

// Asks the AI for the overview in a fixed line format and reads it back; also sorts an
// assignment into a kind by keywords (the chat pane picks its suggested questions by kind).
class AssignmentAnalyzer
{
public:
    static inline const QString systemPrompt =
        QStringLiteral("You are a study assistant. Analyze assignments concisely. Follow the exact format requested.");

    // The cached overview, or one request through the shared AI client; nothing when the reply
    // is not an overview (a failure sentence included). Without course material text the
    // overview lists no materials, whatever the reply says.
    QCoro::Task<std::optional<AssignmentAnalysis>> analyze(CanvasAssignment assignment, QString pageText,
                                                           QString courseContext);

    // The request; it asks for relevant materials only when there is course material text.
    static QString userPrompt(const CanvasAssignment &assignment, const QString &pageText, const QString &courseContext);
    static bool hasMaterialText(const QString &courseContext);
    static std::optional<AssignmentAnalysis> parseAnalysis(const QString &reply);
    static AssignmentKind assignmentKind(const QString &title, const std::optional<QString> &description);

    const QHash<qint64, AssignmentAnalysis> &cache() const { return m_cache; }

private:
    QHash<qint64, AssignmentAnalysis> m_cache;
};
