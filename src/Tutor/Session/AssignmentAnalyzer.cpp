// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/AssignmentAnalyzer.h"

#include "Backend/AIService.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasPoints.h"
#include "Platform/Graphemes.h"

#include <QRegularExpression>

#include <array>

namespace AssignmentKinds {

QString textForm(AssignmentKind kind)
{
    switch (kind) {
    case AssignmentKind::essay: return QStringLiteral("essay");
    case AssignmentKind::labReport: return QStringLiteral("labReport");
    case AssignmentKind::problemSet: return QStringLiteral("problemSet");
    case AssignmentKind::readingResponse: return QStringLiteral("readingResponse");
    case AssignmentKind::presentation: return QStringLiteral("presentation");
    case AssignmentKind::general: return QStringLiteral("general");
    }
    return {};
}

} // namespace AssignmentKinds

namespace {

// The reply's format. The materials are asked for only when course material was given: with
// nothing to choose from, the model would invent titles.
QString formatBlock(bool withMaterials)
{
    return QStringLiteral("\n\nRespond in this EXACT format (no markdown, no extra text):\nSUMMARY: [1-2 sentence "
                          "summary of what is required]\nREQUIREMENTS:\n- [requirement 1]\n- [requirement 2]\n- "
                          "[requirement 3]\n")
        + (withMaterials ? QStringLiteral("MATERIALS:\n- [relevant material 1]\n- [relevant material 2]\n") : QString())
        + QStringLiteral("APPROACH: [1-2 sentence strategic advice on how to start]\nTIME: [estimated time like "
                         "\"2-3 hours\" or \"UNKNOWN\" if not inferable]");
}

// Blanks and tabs only: a carriage return stays part of the line.
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(begin, end - begin).toString();
}

AIRequestConfig analysisConfig()
{
    return AIRequestConfig{1024, 0.3, true, 0, false, 3, 120, AIProviderOverride::appDefault, ModelTier::appDefault,
                           std::nullopt, QStringLiteral("chat"), std::nullopt};
}

} // namespace

QString AssignmentAnalyzer::userPrompt(const CanvasAssignment &assignment, const QString &pageText,
                                       const QString &courseContext)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString prompt = QStringLiteral("Analyze this assignment and provide a brief overview.\n\nAssignment: ")
        + assignment.name + QLatin1Char('\n');
    if (assignment.description) {
        QString description = *assignment.description;
        description.replace(tag, QStringLiteral(" "));
        prompt += QStringLiteral("Description: ") + Graphemes::truncated(description, 2000);
    }
    prompt += QLatin1Char('\n');
    if (assignment.pointsPossible)
        if (const auto points = CanvasPoints::number(*assignment.pointsPossible))
            prompt += QStringLiteral("Points: ") + *points;
    prompt += QLatin1Char('\n');
    if (assignment.submissionTypes)
        prompt += QStringLiteral("Submission types: ") + assignment.submissionTypes->join(QStringLiteral(", "));
    prompt += QStringLiteral("\n\nPage content (first 3000 chars):\n") + Graphemes::truncated(pageText, 3000);
    const bool withMaterials = hasMaterialText(courseContext);
    if (withMaterials)
        prompt += QStringLiteral("\n\nCourse materials context (first 3000 chars):\n")
            + Graphemes::truncated(courseContext, 3000);
    return prompt + formatBlock(withMaterials);
}

bool AssignmentAnalyzer::hasMaterialText(const QString &courseContext)
{
    return !courseContext.trimmed().isEmpty();
}

QCoro::Task<std::optional<AssignmentAnalysis>> AssignmentAnalyzer::analyze(CanvasAssignment assignment, QString pageText,
                                                                           QString courseContext)
{
    if (const auto cached = m_cache.constFind(assignment.id); cached != m_cache.constEnd())
        co_return *cached;
    const QString reply = co_await AIService::shared().studyTool(
        systemPrompt, userPrompt(assignment, pageText, courseContext), analysisConfig());
    auto analysis = parseAnalysis(reply);
    // Materials the model names without having been shown any are made up.
    if (analysis && !hasMaterialText(courseContext))
        analysis->relevantMaterials.clear();
    if (analysis)
        m_cache.insert(assignment.id, *analysis);
    co_return analysis;
}

std::optional<AssignmentAnalysis> AssignmentAnalyzer::parseAnalysis(const QString &reply)
{
    enum class Section { none, summary, requirements, materials, approach, time };
    Section section = Section::none;
    AssignmentAnalysis analysis;
    for (const QStringView rawLine : QStringView(reply).split(u'\n')) {
        const QString line = trimBlanks(rawLine);
        auto rest = [&line](qsizetype prefix) { return trimBlanks(QStringView(line).mid(prefix)); };
        if (line.startsWith(QLatin1String("SUMMARY:"))) {
            analysis.summary = rest(8);
            section = Section::summary;
        } else if (line == QLatin1String("REQUIREMENTS:")) {
            section = Section::requirements;
        } else if (line == QLatin1String("MATERIALS:")) {
            section = Section::materials;
        } else if (line.startsWith(QLatin1String("APPROACH:"))) {
            analysis.suggestedApproach = rest(9);
            section = Section::approach;
        } else if (line.startsWith(QLatin1String("TIME:"))) {
            const QString time = rest(5);
            analysis.estimatedTime = time == QLatin1String("UNKNOWN") ? std::nullopt : std::optional(time);
            section = Section::time;
        } else if (line.startsWith(QLatin1String("- "))) {
            if (section == Section::requirements)
                analysis.keyRequirements.append(line.mid(2));
            else if (section == Section::materials)
                analysis.relevantMaterials.append(line.mid(2));
        }
    }
    if (analysis.summary.isEmpty())
        return std::nullopt;
    return analysis;
}

AssignmentKind AssignmentAnalyzer::assignmentKind(const QString &title, const std::optional<QString> &description)
{
    const QString text = (title + QLatin1Char(' ') + description.value_or(QString())).toLower();
    struct Group
    {
        std::array<const char *, 5> words; // unused slots stay null
        AssignmentKind kind;
    };
    static constexpr Group groups[] = {
        {{"essay", "paper", "argument", "write", "thesis"}, AssignmentKind::essay},
        {{"lab", "experiment", "data", "results", "report"}, AssignmentKind::labReport},
        {{"problem", "calculate", "solve", "equation", "homework"}, AssignmentKind::problemSet},
        {{"reading", "response", "reflection", "discuss"}, AssignmentKind::readingResponse},
        {{"present", "slides", "talk", "poster"}, AssignmentKind::presentation},
    };
    for (const Group &group : groups)
        for (const char *word : group.words)
            if (word && text.contains(QLatin1String(word)))
                return group.kind;
    return AssignmentKind::general;
}
