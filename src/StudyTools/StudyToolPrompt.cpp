// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolPrompt.h"

#include "Platform/Graphemes.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace StudyToolPrompt {

// The return after the switch only covers values outside the enumeration, which yield an empty
// string.
QString modeText(StudyGuideMode mode)
{
    switch (mode) {
    case StudyGuideMode::combined:
        return QStringLiteral("One combined guide");
    case StudyGuideMode::perFile:
        return QStringLiteral("Separate sections per file");
    }
    return {};
}

// Matches the exact, case-sensitive text that modeText gives, so the two functions round-trip; any
// other text gives nothing.
std::optional<StudyGuideMode> modeFromText(QStringView text)
{
    for (StudyGuideMode mode : allStudyGuideModes) {
        if (modeText(mode) == text)
            return mode;
    }
    return std::nullopt;
}

// Rounds to hundredths so a slider value a hair below a band edge counts as on it. For example,
// 0.149 becomes 0.15 and reads "Beginner". Infinities and NaN pass through unchanged.
double snappedFamiliarity(double value)
{
    if (!std::isfinite(value))
        return value;
    return std::round(value * 100.0) / 100.0;
}

// Each band is half-open at its upper end. A value that no test matches, NaN included, falls
// through to "Expert".
QString familiarityLabel(double familiarity)
{
    const double f = snappedFamiliarity(familiarity);
    if (f >= 0 && f < 0.15)
        return QStringLiteral("Brand new");
    if (f >= 0.15 && f < 0.35)
        return QStringLiteral("Beginner");
    if (f >= 0.35 && f < 0.55)
        return QStringLiteral("Some exposure");
    if (f >= 0.55 && f < 0.75)
        return QStringLiteral("Comfortable");
    if (f >= 0.75 && f < 0.9)
        return QStringLiteral("Confident");
    return QStringLiteral("Expert");
}

// The instruction bands are cut at other points than the label bands. At 0.15, for example, the
// label is "Beginner", but the brand-new instruction is still given, because 0.15 < 0.2.
QString familiarityInstruction(double familiarity)
{
    const double f = snappedFamiliarity(familiarity);
    if (f >= 0 && f < 0.2)
        return QStringLiteral("The student is brand new to these topics. Use very simple language. Focus on definitions, "
                              "basic recall, and foundational understanding. Avoid jargon unless you define it. Assume "
                              "no prior knowledge.");
    if (f >= 0.2 && f < 0.4)
        return QStringLiteral("The student is a beginner with limited exposure. Include mostly recall and basic "
                              "comprehension questions/content. Introduce a few application-level items but keep them "
                              "straightforward. Define key terms.");
    if (f >= 0.4 && f < 0.6)
        return QStringLiteral("The student has moderate familiarity. Mix recall with application and some analysis. "
                              "They know the basics but need to strengthen connections between concepts. Challenge "
                              "them slightly beyond comfort.");
    if (f >= 0.6 && f < 0.8)
        return QStringLiteral("The student is fairly comfortable with these topics. Focus on application, analysis, "
                              "and synthesis. Include tricky edge cases. Less emphasis on basic definitions, more on "
                              "deeper understanding.");
    return QStringLiteral("The student considers themselves an expert. Focus on the hardest material: synthesis, "
                          "evaluation, edge cases, and connections across topics. Challenge assumptions. Include "
                          "problems that require deep, multi-step reasoning.");
}

// Uses the raw value, not the snapped one; 0.42 gives 42, and a non-finite value gives 0.
int familiarityPercent(double familiarity)
{
    if (!std::isfinite(familiarity))
        return 0;
    return static_cast<int>(std::lround(familiarity * 100.0));
}

AIRequestConfig requestConfig(AIStudyTool tool)
{
    // Only index cards get the smaller, cheaper settings; every other tool shares the study-guide
    // settings.
    const bool card = tool == AIStudyTool::indexCard;
    return AIRequestConfig{
        .maxTokens = card ? 1024 : 4096,
        .temperature = card ? 0.5 : 0.7,
        .usePromptCaching = true,
        .responseCacheTTL = card ? 600.0 : 300.0,
        .jsonMode = false,
        .maxRetries = 3,
        .timeout = card ? 180.0 : 300.0,
        .provider = AIProviderOverride::appDefault,
        .modelTier = card ? ModelTier::efficient : ModelTier::appDefault,
        .staticSystemPrefix = std::nullopt,
        .backendConfig = card ? QStringLiteral("indexCard") : QStringLiteral("studyGuide"),
        .routing = std::nullopt,
    };
}

QString noTextWarning()
{
    return QStringLiteral(
        "⚠️ **None of the selected materials have text content.**\n\nThis can happen when:\n• Content hasn't been "
        "synced yet\n• Files are in a format that couldn't be parsed\n• External links point to content that wasn't "
        "downloaded\n\n**Try:**\n1. Run a full sync first (⟳ button on Home tab) — this now automatically extracts "
        "text from PDFs, DOCX, and PPTX files\n2. Select materials that show a text preview in the list\n3. Check that "
        "your Canvas courses have downloadable content");
}

bool hasText(const StudyMaterialItem &item)
{
    // An absent content and an empty one both count as no text.
    return item.content && !item.content->isEmpty();
}

QString relatedQuery(const QList<StudyMaterialItem> &selected)
{
    QStringList titles;
    // Takes at most queryTitleCount titles, in selection order, joined by ", ".
    for (qsizetype i = 0; i < selected.size() && i < queryTitleCount; ++i)
        titles.append(selected[i].title);
    return titles.join(QStringLiteral(", "));
}

// Drops related passages whose title matches a selected item's title, ignoring case, because those
// items' full text is already in the source.
QList<RetrievalResult> unrelatedToSelection(const QList<RetrievalResult> &passages,
                                            const QList<StudyMaterialItem> &selected)
{
    QSet<QString> titles;
    for (const StudyMaterialItem &item : selected)
        titles.insert(item.title.toLower());
    QList<RetrievalResult> kept;
    for (const RetrievalResult &passage : passages) {
        if (!titles.contains(passage.title.toLower()))
            kept.append(passage);
    }
    return kept;
}

namespace {

QString joinedSources(const QList<StudyMaterialItem> &selected, const QList<RetrievalResult> &related, bool capped);

} // namespace

QString sourceText(const QList<StudyMaterialItem> &selected, const QList<RetrievalResult> &related)
{
    return joinedSources(selected, related, false);
}

QString cappedSourceText(const QList<StudyMaterialItem> &selected, const QList<RetrievalResult> &related)
{
    return joinedSources(selected, related, true);
}

namespace {

// Works in two passes: first it adds up the final length, then it appends into one buffer reserved
// to that length.
QString joinedSources(const QList<StudyMaterialItem> &selected, const QList<RetrievalResult> &related, bool capped)
{
    // Megabytes of selection: the blocks go straight into one buffer sized up front, not into
    // a list of copies joined into another.
    const auto header = [](const StudyMaterialItem &item) {
        return QStringLiteral("--- Source: ") + item.title + QStringLiteral(" (") + MaterialTypes::textForm(item.type)
               + QStringLiteral(") ---\n");
    };
    const QString separator = QStringLiteral("\n\n");
    qsizetype size = 0;
    for (const StudyMaterialItem &item : selected) {
        // Counts only the items the second pass will write. The header is built here just to
        // measure it and is built again when appended.
        if (hasText(item))
            size += header(item).size() + item.content->size() + separator.size();
    }
    QString passages;
    if (!related.isEmpty()) {
        QStringList parts;
        for (const RetrievalResult &passage : related)
            parts.append(QLatin1Char('[') + passage.title + QStringLiteral("]: ") + passage.chunkText);
        // The related passages are joined once here, so their exact length can join the total
        // before the buffer is reserved.
        passages = QStringLiteral("--- Semantically Related Material ---\n") + parts.join(separator);
        size += passages.size() + separator.size();
    }

    QString text;
    // When capped, the reservation is bounded, so megabytes of selection do not reserve megabytes
    // for text that will be cut.
    text.reserve(capped ? std::min<qsizetype>(size, 4 * sourceCap) : size);
    // Once the text holds more than the cap, what follows would be cut from the prompt anyway:
    // the cap's last boundary lies inside what is there and nothing appended can move it.
    const auto pastTheCap = [&] { return capped && text.size() > sourceCap && Graphemes::countUpTo(text, sourceCap + 1) > sourceCap; };
    for (const StudyMaterialItem &item : selected) {
        if (!hasText(item))
            continue;
        if (!text.isEmpty())
            text += separator;
        text += header(item);
        text += *item.content;
        if (pastTheCap())
            return text;
    }
    // The related passages always come after all the selected material, under their own heading.
    if (!passages.isEmpty()) {
        if (!text.isEmpty())
            text += separator;
        text += passages;
    }
    return text;
}

} // namespace

QString materialsList(const QList<StudyMaterialItem> &selected)
{
    // One bullet line per selected item, including items without text, so the list names
    // everything the student chose.
    QStringList lines;
    for (const StudyMaterialItem &item : selected)
        lines.append(QStringLiteral("• ") + item.title + QStringLiteral(" (") + MaterialTypes::textForm(item.type) + QLatin1Char(')'));
    return lines.join(QLatin1Char('\n'));
}

QString userPrompt(const UserPromptInput &input)
{
    // Only the cap's worth is read: the source may be megabytes.
    const QString source = Graphemes::truncated(input.sourceText, sourceCap);
    // A shorter result is how the prompt learns that the source was cut, and it adds "(truncated
    // to fit)" to say so.
    const bool truncated = source.size() < input.sourceText.size();
    QString prompt = QStringLiteral("The student has selected the following course materials:\n");
    prompt += materialsList(input.selected);
    prompt += QStringLiteral("\n\nStudent's self-assessed familiarity: ");
    prompt += familiarityLabel(input.familiarity);
    // The label and instruction use the snapped value, while the percentage uses the raw one.
    prompt += QStringLiteral(" (") + QString::number(familiarityPercent(input.familiarity)) + QStringLiteral("%)\n");
    prompt += familiarityInstruction(input.familiarity);
    prompt += QStringLiteral("\n\nHere is the full content from the selected materials");
    if (truncated)
        prompt += QStringLiteral(" (truncated to fit)");
    prompt += QStringLiteral(". Each block is labeled with its source — cite these when generating your output:\n\n");
    prompt += source;
    prompt += QStringLiteral("\n\nBased on ALL of the above material, please create a comprehensive ");
    prompt += StudyTools::textForm(input.tool).toLower();
    prompt += QStringLiteral(" calibrated to the student's familiarity level. Cover every major topic, concept, and "
                             "detail present in the material. Cite your sources throughout.");
    // The per-file structure is asked for only for a study guide over two or more materials; for a
    // single file, or for any other tool, the mode is ignored.
    if (input.tool == AIStudyTool::studyGuide && input.mode == StudyGuideMode::perFile && input.selected.size() >= 2) {
        prompt += QStringLiteral(
            "\n\nIMPORTANT STRUCTURE REQUIREMENT: Create SEPARATE sections for each source file/document. Use a "
            "top-level ## heading for each source (e.g., \"## Lecture 4 Notes\", \"## Chapter 5 Reading\"). Within "
            "each source section, cover all key concepts from that specific document. Do NOT merge content across "
            "sources — keep each source's material in its own section.");
    }
    return prompt;
}

QString systemPrompt(AIStudyTool tool, bool doubleSided, double cardWidth, double cardHeight)
{
    QString prompt = StudyTools::systemPrompt(tool);
    // Tools other than index cards get the base prompt unchanged, and the card arguments are not
    // used.
    if (tool != AIStudyTool::indexCard)
        return prompt;
    // QString::number formats without the user's locale: always "3.0", never "3,0".
    prompt += QStringLiteral("\n\nFORMAT: This content must fit on a ") + QString::number(cardWidth, 'f', 1)
              + QChar(0x00D7) + QString::number(cardHeight, 'f', 1)
              + QStringLiteral(" inch index card. Be ruthlessly concise.");
    if (doubleSided) {
        prompt += QStringLiteral("\n\nSTRUCTURE: Organize as two clearly labeled sections:\nFRONT — key terms, "
                                 "definitions, and formulas\nBACK — common mistakes, mnemonics, and quick reference");
    }
    return prompt;
}

} // namespace StudyToolPrompt
