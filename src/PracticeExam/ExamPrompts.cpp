// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamPrompts.h"

#include "Platform/Graphemes.h"

#include <QSet>

namespace ExamPrompts {

const QString &examSystemPrompt()
{
    // Built once on the first call, as a function-local static. The lines are joined with '\n',
    // and each empty QString becomes a blank line between sections. The JSON example below shows
    // the keys and value shapes the reply is asked to use, so editing it changes what the model is
    // asked to send back.
    static const QString prompt = QStringList{
        QStringLiteral("You are an expert academic exam creator. Generate a practice exam as a JSON object."),
        QString(),
        QStringLiteral("CRITICAL RULES:"),
        QStringLiteral("1. Respond with ONLY valid JSON. No markdown, no code fences, no text before or after the JSON."),
        QStringLiteral("2. Use mostly \"multiple_choice\" questions with exactly four choices labeled a, b, c and d."),
        QStringLiteral("3. Include a few \"true_false\" questions whose choices are a = True and b = False."),
        QStringLiteral("4. Every question must have exactly one clear, unambiguous correct answer. Work the problem "
                       "yourself before writing the explanation to confirm the answer."),
        QStringLiteral("5. Group questions by the topics and sub-topics of the material."),
        QString(),
        QStringLiteral("SOURCE RULES (VERY IMPORTANT):"),
        QStringLiteral("- Write questions ONLY from the course materials provided."),
        QStringLiteral("- The materials the student selected are what the exam is about: every question tests a topic "
                       "of a selected material. Related passages only support them: use them to choose and sharpen "
                       "questions on the selected materials, never as topics of their own."),
        QStringLiteral("- Every question must include a \"source\" field naming the document or page it came from."),
        QStringLiteral("- Among the selected materials, exam reviews, practice problems and study guides get "
                       "PRIORITY: weight their topics heavily."),
        QStringLiteral("- Explanations cite their source."),
        QString(),
        QStringLiteral("EXPLANATION RULES (VERY IMPORTANT):"),
        QStringLiteral("- Start every explanation with \"Correct answer: X\", where X is the correct choice label "
                       "followed by the choice text."),
        QStringLiteral("- Then explain why that answer is correct, citing the material."),
        QStringLiteral("- Then briefly explain why each wrong choice is wrong."),
        QStringLiteral("- Never contradict yourself, never hesitate and never switch answers. For a computation, show "
                       "the work and arrive at one definitive answer that matches the \"correct_answer\" value."),
        QString(),
        QStringLiteral("MATH/SCIENCE FORMATTING (VERY IMPORTANT — STRUCTURED TOKENS):"),
        QStringLiteral("- NEVER use LaTeX: no $...$, $$...$$, \\(...\\) or \\[...\\] delimiters and no commands such "
                       "as \\frac, \\sqrt, \\lim, \\to, \\rightarrow, \\text, \\left, \\right or \\ldots."),
        QStringLiteral("- Never use ^ for exponents or _ for subscripts."),
        QStringLiteral("- Use Unicode characters for simple inline math: superscripts (x², x³, xⁿ), subscripts "
                       "(x₁, xₙ), operators (× ÷ ± ≤ ≥ ≠ ≈ · ∞), arrows (→ ←) and Greek letters (π θ α β Δ σ μ λ). "
                       "Write the minus sign as − (U+2212), not the hyphen."),
        QStringLiteral("- FOR FRACTIONS: Use the token ⟨frac§numerator§denominator⟩, for example "
                       "⟨frac§x² − 16§x − 4⟩ or ⟨frac§1§2⟩"),
        QStringLiteral("- FOR LIMITS: Use the token ⟨lim§variable§approach§body⟩, for example "
                       "⟨lim§x§4§⟩ ⟨frac§x² − 16§x − 4⟩ or ⟨lim§x§∞§⟩ ⟨frac§1§x⟩"),
        QStringLiteral("- FOR SQUARE ROOTS: Use the token ⟨sqrt§radicand⟩, for example ⟨sqrt§x² + 1⟩"),
        QStringLiteral("- FOR SUMMATION: Use the token ⟨sum§lower§upper⟩, for example ⟨sum§i=1§n⟩ i²"),
        QStringLiteral("- FOR INTEGRALS: Use the token ⟨intg§lower§upper⟩, for example ⟨intg§0§1⟩ x² dx"),
        QStringLiteral("- The § character separates arguments inside tokens. The ⟨ and ⟩ delimiters wrap each token."),
        QStringLiteral("- Simple numeric fractions such as 1/2 may stay inline. Tokens may be mixed with plain text. "
                       "Simple expressions use Unicode alone."),
        QString(),
        QStringLiteral("JSON SCHEMA (respond with exactly this structure):"),
        QStringLiteral("{"),
        QStringLiteral("    \"title\": \"Practice Exam: [Topic]\","),
        QStringLiteral("    \"topic\": \"Main topic of the exam\","),
        QStringLiteral("    \"questions\": ["),
        QStringLiteral("        {"),
        QStringLiteral("            \"number\": 1,"),
        QStringLiteral("            \"text\": \"The question text\","),
        QStringLiteral("            \"type\": \"multiple_choice\","),
        QStringLiteral("            \"choices\": ["),
        QStringLiteral("                {\"label\": \"a\", \"text\": \"First choice\"},"),
        QStringLiteral("                {\"label\": \"b\", \"text\": \"Second choice\"},"),
        QStringLiteral("                {\"label\": \"c\", \"text\": \"Third choice\"},"),
        QStringLiteral("                {\"label\": \"d\", \"text\": \"Fourth choice\"}"),
        QStringLiteral("            ],"),
        QStringLiteral("            \"correct_answer\": \"b\","),
        QStringLiteral("            \"explanation\": \"Correct answer: b) Second choice. According to [source], ... "
                       "Choice a is wrong because ... Choice c is wrong because ... Choice d is wrong because ...\","),
        QStringLiteral("            \"topic\": \"Sub-topic of this question\","),
        QStringLiteral("            \"difficulty\": \"medium\","),
        QStringLiteral("            \"source\": \"Name of the document or page\""),
        QStringLiteral("        }"),
        QStringLiteral("    ]"),
        QStringLiteral("}"),
        QStringLiteral("For true/false questions, use:"),
        QStringLiteral("\"type\": \"true_false\", \"choices\": [{\"label\": \"a\", \"text\": \"True\"}, "
                       "{\"label\": \"b\", \"text\": \"False\"}]"),
    }.join(QLatin1Char('\n'));
    // Returns a reference to the static, so callers may keep it for the life of the program.
    return prompt;
}

// Bands are 0.2 wide from 0. Negative values, values from 0.8 up (including above 1) and NaN all
// fall through to the 20-question, mostly hard exam. For example, 0.5 gives 15 questions at
// 20/50/30.
ExamSize examSize(double f)
{
    if (f >= 0 && f < 0.2)
        return {10, QStringLiteral("70% easy, 25% medium, 5% hard")};
    if (f >= 0.2 && f < 0.4)
        return {12, QStringLiteral("40% easy, 45% medium, 15% hard")};
    if (f >= 0.4 && f < 0.6)
        return {15, QStringLiteral("20% easy, 50% medium, 30% hard")};
    // Same question count as the band below it; only the difficulty mix shifts toward hard.
    if (f >= 0.6 && f < 0.8)
        return {15, QStringLiteral("10% easy, 40% medium, 50% hard")};
    return {20, QStringLiteral("5% easy, 25% medium, 70% hard")};
}

const QStringList &reviewQueries()
{
    // Kept in this fixed order, since the header promises the queries in order.
    static const QStringList queries = {QStringLiteral("exam review"), QStringLiteral("practice test"),
                                        QStringLiteral("midterm review"), QStringLiteral("final review"),
                                        QStringLiteral("study guide")};
    return queries;
}

QList<RetrievalResult> keptPassages(const QList<RetrievalResult> &found, const QList<StudyMaterialItem> &materials)
{
    // Titles are lower-cased on both sides, so "Midterm Notes" and "midterm notes" count as the
    // same material.
    QSet<QString> selectedTitles;
    for (const auto &material : materials)
        selectedTitles.insert(material.title.toLower());
    QSet<QString> seen;
    QList<RetrievalResult> kept;
    for (const auto &passage : found) {
        // The id is recorded before the title check, so the first copy of a chunk decides. Later
        // copies are skipped whether or not that first copy was kept.
        if (seen.contains(passage.chunkId))
            continue;
        seen.insert(passage.chunkId);
        // A passage titled like a selected material is dropped, because content() already includes
        // that material's own text in full.
        if (selectedTitles.contains(passage.title.toLower()))
            continue;
        kept.append(passage);
    }
    return kept;
}

std::optional<QString> missingTextMessage(const QList<RetrievalResult> &passages,
                                          const QList<StudyMaterialItem> &materials)
{
    // Any passage at all means there is text to work from, so there is no refusal.
    if (!passages.isEmpty())
        return std::nullopt;
    QStringList titles;
    for (const auto &material : materials) {
        // One selected material with non-blank text also cancels the refusal. The early return
        // throws away the titles gathered so far.
        if (material.content && !material.content->trimmed().isEmpty())
            return std::nullopt;
        // Only the first namedMaterialsLimit (5) titles are named, each wrapped in curly quotes.
        if (titles.size() < namedMaterialsLimit)
            titles.append(QStringLiteral("\u201C") + material.title + QStringLiteral("\u201D"));
    }
    QString named = titles.join(QStringLiteral(", "));
    // With 7 materials, the 5 names are followed by " and 2 more".
    if (materials.size() > titles.size())
        named += QStringLiteral(" and %1 more").arg(materials.size() - titles.size());
    // The verb agrees with the material count: "has" for exactly one, "have" otherwise.
    return QStringLiteral("There is no text to write an exam from: %1 %2 no text yet. Choose materials that show "
                          "a text preview, or sync the course so their files are read, then try again.")
        .arg(named, materials.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"));
}

QString content(const QList<RetrievalResult> &passages, const QList<StudyMaterialItem> &materials)
{
    // The selection first, so that the cut falls on the related passages, which only support it.
    QStringList blocks;
    for (const auto &material : materials) {
        // Absent or empty content is skipped. Whitespace-only content is still included here,
        // although missingTextMessage treats it as no text.
        if (!material.content || material.content->isEmpty())
            continue;
        // Each block starts with "--- Source: Title (type) ---" and a line break. The user prompt
        // asks the model to copy that source name into each question's "source" field.
        blocks.append(QStringLiteral("--- Source: ") + material.title + QStringLiteral(" (") +
                      MaterialTypes::textForm(material.type) + QStringLiteral(") ---\n") + *material.content);
    }
    if (!passages.isEmpty()) {
        QStringList entries;
        for (const auto &passage : passages)
            entries.append(QStringLiteral("[") + passage.title + QStringLiteral("]: ") + passage.chunkText);
        // All passages go under one heading, each as "[title]: text", separated by blank lines.
        blocks.append(relatedPassagesHeading + QLatin1Char('\n') + entries.join(QStringLiteral("\n\n")));
    }
    // Because the selected materials come first, a cut at contentLimit trims the related passages
    // before it reaches any material's text.
    return Graphemes::truncated(blocks.join(QStringLiteral("\n\n")), contentLimit);
}

QString systemPrompt(double familiarity, const QString &familiarityInstruction)
{
    const ExamSize size = examSize(familiarity);
    // The per-exam parameters are appended after the constant prompt. The count and mix come from
    // examSize, so they agree with the count userPrompt states for the same familiarity.
    return examSystemPrompt() + QStringLiteral("\nDYNAMIC PARAMETERS FOR THIS EXAM:\n- Generate exactly ") +
           QString::number(size.questionCount) + QStringLiteral(" questions.\n- Difficulty mix: ") + size.difficultyMix +
           QStringLiteral(".\n- ") + familiarityInstruction;
}

QString userPrompt(const QList<StudyMaterialItem> &materials, const QString &familiarityLabel, double familiarity,
                   const QString &content)
{
    QStringList list;
    // Lists every selected material, including those with no content that content() left out.
    for (const auto &material : materials)
        list.append(QStringLiteral("• ") + material.title + QStringLiteral(" (") +
                    MaterialTypes::textForm(material.type) + QStringLiteral(")"));
    // Truncated toward zero: 0.29 × 100 is just below 29 in double precision and reads 28.
    const auto percent = static_cast<std::int64_t>(familiarity * 100.0);
    const ExamSize size = examSize(familiarity);
    // The percentage uses the truncated value computed above: 0.5 reads "50%".
    return QStringLiteral("The student has selected the following course materials:\n") + list.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nStudent's self-assessed familiarity: ") + familiarityLabel + QStringLiteral(" (") +
           QString::number(percent) +
           QStringLiteral("%)\n\nHere is the content from the selected materials. Each block is labeled with its "
                          "source — include the source name in each question's \"source\" field:\n\n") +
           content + QStringLiteral("\n\nGenerate a practice exam with exactly ") + QString::number(size.questionCount) +
           QStringLiteral(" questions on the selected materials. If a selected material is an exam review or "
                          "practice test, weight its topics heavily. Remember: respond ONLY with valid JSON, no "
                          "markdown code fences, no extra text.");
}

AIRequestConfig requestConfig()
{
    // The values are positional, so each binds to the AIRequestConfig member in the same
    // declaration order; reordering the members there would shift these. The system prompt passed
    // here is the constant one, without the dynamic parameters systemPrompt() appends.
    return AIRequestConfig{8192,
                           0.7,
                           true,
                           0, // every exam is a fresh request
                           true,
                           3,
                           300,
                           AIProviderOverride::appDefault,
                           ModelTier::reasoning,
                           examSystemPrompt(),
                           QStringLiteral("practiceExam"),
                           std::nullopt};
}

} // namespace ExamPrompts
