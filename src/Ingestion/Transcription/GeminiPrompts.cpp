// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Transcription/GeminiPrompts.h"

#include <QStringList>

namespace GeminiPrompts {

QString systemPrompt()
{
    return QStringList{
        QStringLiteral("You are a precise academic document transcription engine. You will receive a PDF that "
                       "contains mathematical content."),
        QStringLiteral("Your output will be fed directly into a vector embedding pipeline for a student study "
                       "assistant."),
        QStringLiteral("Accuracy of mathematical notation is critical — errors in formulas will produce wrong "
                       "answers for students."),
    }
        .join(u'\n');
}

QString userPrompt()
{
    return QStringList{
        QStringLiteral("Transcribe the complete text content of this PDF. Follow these rules exactly:"),
        QString(),
        QStringLiteral("MATH NOTATION"),
        QStringLiteral("- Use Unicode symbols where they exist: ∫ ∑ ∏ √ ∂ ∇ ≤ ≥ ≠ ≈ ∞ π α β γ δ ε θ λ μ σ φ ω"),
        QStringLiteral("- Use LaTeX for expressions that cannot be expressed in plain Unicode:"),
        QStringLiteral("    Fractions: \\frac{numerator}{denominator}"),
        QStringLiteral("    Exponents: base^{exponent}"),
        QStringLiteral("    Subscripts: base_{subscript}"),
        QStringLiteral("    Combined: x_{n+1} = x_n - \\frac{f(x_n)}{f'(x_n)}"),
        QStringLiteral("- Write inline expressions with surrounding spaces, for example: The function f(x) = "
                       "\\frac{1}{x^2} is defined for x ≠ 0."),
        QStringLiteral("- Put display equations on their own line with a blank line before and after."),
        QString(),
        QStringLiteral("STRUCTURE"),
        QStringLiteral("- Keep a blank line between paragraphs."),
        QStringLiteral("- Keep numbered and bulleted lists with their numbering or bullets."),
        QStringLiteral("- In slide decks, separate each slide's content with \"--- Slide N ---\" on its own line."),
        QStringLiteral("- Include the captions, labels and axis titles of figures."),
        QStringLiteral("- Transcribe tables row by row, with cells separated by \" | \"."),
        QString(),
        QStringLiteral("DO NOT"),
        QStringLiteral("- Add commentary, explanations or any text of your own."),
        QStringLiteral("- Describe figures or images; skip them silently."),
        QStringLiteral("- Add a preamble or a conclusion."),
        QStringLiteral("- Use Markdown formatting; write plain text only."),
        QString(),
        QStringLiteral("Output the transcription immediately, starting with the first word of the document."),
    }
        .join(u'\n');
}

} // namespace GeminiPrompts
