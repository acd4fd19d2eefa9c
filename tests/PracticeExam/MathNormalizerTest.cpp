// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/MathNormalizer.h"

#include <gtest/gtest.h>

namespace {

struct Row
{
    const char *input;
    const char *output;
    bool mended; // differs from the plain rewrite on purpose (see the comment at the row)
};

// Whole input → whole output.
const Row rows[] = {
    {"", "", false},
    {"$$x^2$$", "x²", false},
    {"\\(x_1\\)", "x₁", false},
    // Amounts: "$5 and $10" is money, not math.
    {"$5 and $10", "$5 and $10", true},
    {"Solve $x^2 = 4$ now", "Solve x² = 4 now", false},
    {"costs $3 or $ 4 $", "costs $3 or $ 4 $", true},
    {"\\frac{a}{b}", "⟨frac§a§b⟩", false},
    {"\\frac{x^{2}}{2}", "frac{x²}{2}", false},
    {"\\frac{\\pi}{2}", "⟨frac§π§2⟩", false},
    {"\\sqrt[3]{8}", "⟨nrt§3§8⟩", false},
    {"\\sqrt{2}, sqrt(2) and √(2)", "⟨sqrt§2⟩, ⟨sqrt§2⟩ and ⟨sqrt§2⟩", false},
    {"√(x+(1))", "⟨sqrt§x+(1⟩)", false},
    {"⟨frac§√(2)§2⟩", "⟨frac§√(2)§2⟩", false},
    {"\\infty, \\cdots, \\subseteq, \\rightarrow", "∞, ⋯, ⊆, →", false},
    {"\\neg p", "¬ p", false},
    {"\\left( x \\right)", "( x )", false},
    {"\\inf", "∞", false},
    {"x → inf; approaches infinity; infinite", "x → ∞; approaches ∞; infinite", false},
    {"x^{n+1}, x^{-1}, a_{n-1}", "xⁿ⁺¹, x⁻¹, aₙ₋₁", false},
    // A caret or underscore takes the whole digit run.
    {"x^10", "x¹⁰", true},
    {"a_12 + b_n", "a₁₂ + bₙ", true},
    {"H_2O", "H₂O", false},
    {"x^{2y}", "x^{2y}", false},
    {"a_{k} and e^x", "a_{k} and e^x", false},
    {"a \\n b", "a \\n b", false},
    {"\\vec v; \\sinh x", "vec v; sinh x", false},
    {"\\text{if } x \\mathbf{v}", "if x v", false},
    {"(x+1)/(x+2)", "⟨frac§x+1§x+2⟩", false},
    {"(x-1)/(x+1); (2.5)/(3); (x+1) / (x+2)", "(x-1)/(x+1); (2.5)/(3); (x+1) / (x+2)", false},
    {"(x² − 16)/(x − 4)", "⟨frac§x² − 16§x − 4⟩", false},
    {"(1)/(2) and (3)/(4)", "⟨frac§1§2⟩ and ⟨frac§3§4⟩", false},
    {"lim(x->0) and lim(x→0)", "⟨lim§x§0§⟩ and ⟨lim§x§0§⟩", false},
    {"lim(x → 0)", "lim(x → 0)", false},
    // "<-" before a digit is less-than and minus.
    {"a>=b; x<-1; +-3; a<->b; y <- z", "a≥b; x<-1; ±3; a↔b; y ← z", true},
    // Code between backticks is left as written.
    {"Check `is_null` and `p->next` but x_1", "Check `is_null` and `p->next` but x₁", true},
    {"an odd ` backtick x_1", "an odd ` backtick x₁", true},
    {"a   b  c d", "a b c d", false},
    {"line\n\n  break\tkept", "line\n\n break\tkept", false},
    // A dollar pair never spans a line break.
    {"$a\nb$", "$a\nb$", false},
};

} // namespace

TEST(MathNormalizer, RewritesTheTableRows)
{
    for (const auto &row : rows) {
        EXPECT_EQ(MathNormalizer::normalize(QString::fromUtf8(row.input)), QString::fromUtf8(row.output))
            << "input: " << row.input << (row.mended ? " (mended row)" : "");
    }
}

TEST(MathNormalizer, WordBoundaryIsUnicodeAware)
{
    // "inf" inside a word of non-ASCII letters stays, as ICU's \b sees it.
    EXPECT_EQ(MathNormalizer::normalize(QStringLiteral("éinf inf")), QStringLiteral("éinf ∞"));
}
