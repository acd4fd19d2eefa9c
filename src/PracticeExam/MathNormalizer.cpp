// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/MathNormalizer.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace MathNormalizer {

namespace {

using Replacement = std::function<std::optional<QString>(const QRegularExpressionMatch &)>;

// ICU's "." stops at every line terminator, PCRE2's only at the configured newline.
const QString anyButLineBreak = QStringLiteral("[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]");

QRegularExpression pattern(const QString &source)
{
    // Unicode properties make \b, \S and \d Unicode-aware, as ICU's are.
    QRegularExpression expression(source, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

QString token(const QString &kind, const QStringList &arguments, bool emptyTail = false)
{
    QString written = QStringLiteral("⟨") + kind;
    for (const auto &argument : arguments)
        written += QStringLiteral("§") + argument;
    if (emptyTail)
        written += QStringLiteral("§");
    return written + QStringLiteral("⟩");
}

// Leftmost match, replaced, then searched again until none is left. The search resumes where
// the replacement began rather than at the start of the text: for these patterns a match that
// begins earlier would have been the leftmost one already (no replacement writes a character
// that lets an earlier opener's match succeed), and rescanning from 0 made dense text quadratic.
void repeatPass(QString &text, const QRegularExpression &expression, const std::function<QString(const QRegularExpressionMatch &)> &replace)
{
    qsizetype from = 0;
    for (;;) {
        const auto match = expression.match(text, from);
        if (!match.hasMatch())
            return;
        from = match.capturedStart();
        text.replace(from, match.capturedLength(), replace(match));
    }
}

// All matches of the text as it stands, visited last to first so earlier positions stay valid.
void scanPass(QString &text, const QRegularExpression &expression, const Replacement &replace)
{
    std::vector<QRegularExpressionMatch> matches;
    auto iterator = expression.globalMatch(text);
    while (iterator.hasNext())
        matches.push_back(iterator.next());
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (const auto replacement = replace(*it))
            text.replace(it->capturedStart(), it->capturedLength(), *replacement);
    }
}

const QList<std::pair<QString, QString>> &commandTable()
{
    // Listed order; applied longest first (stable), so no command is cut short by a prefix.
    static const QList<std::pair<QString, QString>> sorted = [] {
        QList<std::pair<QString, QString>> rows = {
            {"\\lim", "lim"}, {"\\sin", "sin"}, {"\\cos", "cos"}, {"\\tan", "tan"}, {"\\ln", "ln"}, {"\\log", "log"},
            {"\\exp", "exp"}, {"\\max", "max"}, {"\\min", "min"}, {"\\sup", "sup"}, {"\\inf", "inf"},
            {"\\infty", "∞"}, {"\\infinity", "∞"},
            {"\\to", "→"}, {"\\rightarrow", "→"}, {"\\leftarrow", "←"}, {"\\Rightarrow", "⇒"}, {"\\Leftarrow", "⇐"},
            {"\\leftrightarrow", "↔"}, {"\\Leftrightarrow", "⇔"}, {"\\implies", "⇒"}, {"\\iff", "⇔"},
            {"\\pi", "π"}, {"\\theta", "θ"}, {"\\alpha", "α"}, {"\\beta", "β"}, {"\\gamma", "γ"}, {"\\delta", "δ"},
            {"\\Delta", "Δ"}, {"\\epsilon", "ε"}, {"\\varepsilon", "ε"}, {"\\lambda", "λ"}, {"\\mu", "μ"},
            {"\\sigma", "σ"}, {"\\Sigma", "Σ"}, {"\\phi", "φ"}, {"\\varphi", "φ"}, {"\\omega", "ω"}, {"\\Omega", "Ω"},
            {"\\tau", "τ"}, {"\\rho", "ρ"}, {"\\eta", "η"}, {"\\zeta", "ζ"}, {"\\nu", "ν"}, {"\\xi", "ξ"},
            {"\\psi", "ψ"}, {"\\Psi", "Ψ"}, {"\\chi", "χ"}, {"\\kappa", "κ"},
            {"\\sum", "∑"}, {"\\prod", "∏"}, {"\\int", "∫"}, {"\\partial", "∂"}, {"\\nabla", "∇"},
            {"\\cdot", "·"}, {"\\times", "×"}, {"\\div", "÷"}, {"\\pm", "±"}, {"\\mp", "∓"},
            {"\\neq", "≠"}, {"\\ne", "≠"}, {"\\leq", "≤"}, {"\\le", "≤"}, {"\\geq", "≥"}, {"\\ge", "≥"},
            {"\\approx", "≈"}, {"\\equiv", "≡"}, {"\\ll", "≪"}, {"\\gg", "≫"}, {"\\in", "∈"}, {"\\notin", "∉"},
            {"\\subset", "⊂"}, {"\\supset", "⊃"}, {"\\subseteq", "⊆"}, {"\\supseteq", "⊇"}, {"\\cup", "∪"},
            {"\\cap", "∩"},
            {"\\emptyset", "∅"}, {"\\forall", "∀"}, {"\\exists", "∃"}, {"\\neg", "¬"}, {"\\land", "∧"}, {"\\lor", "∨"},
            {"\\ldots", "…"}, {"\\cdots", "⋯"}, {"\\dots", "…"},
            {"\\quad", " "}, {"\\qquad", "  "}, {"\\,", " "}, {"\\;", " "}, {"\\!", ""},
        };
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return rows;
    }();
    return sorted;
}

const QHash<QChar, QString> &superscripts()
{
    static const QHash<QChar, QString> table = {
        {'0', "⁰"}, {'1', "¹"}, {'2', "²"}, {'3', "³"}, {'4', "⁴"}, {'5', "⁵"}, {'6', "⁶"}, {'7', "⁷"}, {'8', "⁸"},
        {'9', "⁹"}, {'n', "ⁿ"}, {'+', "⁺"}, {'-', "⁻"}, {'(', "⁽"}, {')', "⁾"}, {'i', "ⁱ"}, {'x', "ˣ"},
    };
    return table;
}

const QHash<QChar, QString> &subscripts()
{
    static const QHash<QChar, QString> table = {
        {'0', "₀"}, {'1', "₁"}, {'2', "₂"}, {'3', "₃"}, {'4', "₄"}, {'5', "₅"}, {'6', "₆"}, {'7', "₇"}, {'8', "₈"},
        {'9', "₉"}, {'n', "ₙ"}, {'i', "ᵢ"}, {'+', "₊"}, {'-', "₋"}, {'(', "₍"}, {')', "₎"}, {'x', "ₓ"}, {'a', "ₐ"},
        {'e', "ₑ"}, {'o', "ₒ"},
    };
    return table;
}

QString mapped(const QString &run, const QHash<QChar, QString> &table)
{
    QString out;
    for (const QChar c : run)
        out += table.value(c, QString(c));
    return out;
}

bool isSimpleFractionPart(const QString &part)
{
    static const QString extra = QStringLiteral("²³⁴⁵⁶⁷⁸⁹⁰ⁿ₀₁₂₃₄₅₆₇₈₉ₙᵢ−+×·πεδ ");
    const auto scalars = part.toUcs4();
    for (const uint scalar : scalars) {
        if (scalar > 0x7F)
            continue;
        const QChar c{char16_t(scalar)};
        if (c.isLetter() || c.isMark() || c.isDigit() || c.isNumber() || extra.contains(c))
            continue;
        return false;
    }
    return true;
}

struct Patterns
{
    QRegularExpression inlineDollars = pattern(QStringLiteral("(?<!\\$)\\$(?!\\$)(?=\\S)(%1+?)(?<=\\S)(?<!\\$)\\$(?!\\$)(?!\\d)")
                                                   .arg(anyButLineBreak));
    QRegularExpression fraction = pattern(QStringLiteral("\\\\frac\\{([^}]*)\\}\\{([^}]*)\\}"));
    QRegularExpression nthRoot = pattern(QStringLiteral("\\\\sqrt\\[([^\\]]*)\\]\\{([^}]*)\\}"));
    QRegularExpression squareRoot = pattern(QStringLiteral("\\\\sqrt\\{([^}]*)\\}"));
    QRegularExpression textCommand = pattern(QStringLiteral("\\\\text\\{([^}]*)\\}"));
    QRegularExpression fontCommand = pattern(QStringLiteral("\\\\math[a-z]+\\{([^}]*)\\}"));
    QRegularExpression bracedSuperscript = pattern(QStringLiteral("\\^\\{([0-9n+\\-ix]+)\\}"));
    // A whole digit run: x^10 is x¹⁰.
    QRegularExpression singleSuperscript = pattern(QStringLiteral("\\^([0-9]+|n)"));
    QRegularExpression bracedSubscript = pattern(QStringLiteral("_\\{([0-9ni+\\-xaeo]+)\\}"));
    QRegularExpression singleSubscript = pattern(QStringLiteral("_([0-9]+|[ni])"));
    // "<-" before a digit is a less-than and a minus (x<-1), not an arrow.
    QRegularExpression leftArrow = pattern(QStringLiteral("<-(?!\\d)"));
    QRegularExpression wordInf = pattern(QStringLiteral("\\binf\\b"));
    QRegularExpression leftoverCommand = pattern(QStringLiteral("\\\\([a-zA-Z]+)"));
    QRegularExpression parenthesisedFraction = pattern(QStringLiteral("\\(([^()]+)\\)/\\(([^()]+)\\)"));
    QRegularExpression limit = pattern(QStringLiteral("lim\\(([a-zA-Z])→([^)]+)\\)"));
    QRegularExpression rootSign = pattern(QStringLiteral("√\\(([^)]+)\\)"));
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

QString normalizeOutsideCode(QString text)
{
    const Patterns &p = patterns();

    // 1. Delimiters.
    for (const char *delimiter : {"\\(", "\\)", "$$", "\\[", "\\]"})
        text.remove(QString::fromLatin1(delimiter));

    // 2. Inline dollars: only a pair that hugs its content and is not an amount ("$5 and $10").
    text.replace(p.inlineDollars, QStringLiteral("\\1"));

    // 3-7. Fractions, roots, \text and font commands.
    repeatPass(text, p.fraction, [](const auto &m) { return token("frac", {m.captured(1), m.captured(2)}); });
    repeatPass(text, p.nthRoot, [](const auto &m) { return token("nrt", {m.captured(1), m.captured(2)}); });
    repeatPass(text, p.squareRoot, [](const auto &m) { return token("sqrt", {m.captured(1)}); });
    repeatPass(text, p.textCommand, [](const auto &m) { return m.captured(1); });
    repeatPass(text, p.fontCommand, [](const auto &m) { return m.captured(1); });

    // 8. Sized delimiters, arrows first so \left does not cut \leftarrow.
    static const std::pair<const char *, const char *> sized[] = {
        {"\\leftrightarrow", "↔"}, {"\\leftarrow", "←"}, {"\\rightarrow", "→"}, {"\\left(", "("}, {"\\right)", ")"},
        {"\\left[", "["},          {"\\right]", "]"},     {"\\left{", "{"},      {"\\right}", "}"}, {"\\left|", "|"},
        {"\\right|", "|"},         {"\\left", ""},        {"\\right", ""},
    };
    for (const auto &[from, to] : sized)
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));

    // 9. Commands.
    for (const auto &[command, replacement] : commandTable())
        text.replace(command, replacement);

    // 10-13. Super- and subscripts.
    repeatPass(text, p.bracedSuperscript, [](const auto &m) { return mapped(m.captured(1), superscripts()); });
    repeatPass(text, p.singleSuperscript, [](const auto &m) { return mapped(m.captured(1), superscripts()); });
    repeatPass(text, p.bracedSubscript, [](const auto &m) { return mapped(m.captured(1), subscripts()); });
    repeatPass(text, p.singleSubscript, [](const auto &m) { return mapped(m.captured(1), subscripts()); });

    // 14. ASCII operators.
    text.replace(QStringLiteral("<->"), QStringLiteral("↔"));
    text.replace(QStringLiteral("->"), QStringLiteral("→"));
    text.replace(p.leftArrow, QStringLiteral("←"));
    text.replace(QStringLiteral("=>"), QStringLiteral("⇒"));
    text.replace(QStringLiteral(">="), QStringLiteral("≥"));
    text.replace(QStringLiteral("<="), QStringLiteral("≤"));
    text.replace(QStringLiteral("!="), QStringLiteral("≠"));
    text.replace(QStringLiteral("~="), QStringLiteral("≈"));
    text.replace(QStringLiteral("+-"), QStringLiteral("±"));
    text.replace(QStringLiteral("sqrt("), QStringLiteral("√("));

    // 15-16. The words inf and infinity.
    text.replace(p.wordInf, QStringLiteral("∞"));
    text.replace(QStringLiteral("infinity"), QStringLiteral("∞"));

    // 17. Leftover commands lose their backslash, except the escapes \n, \t and \r.
    scanPass(text, p.leftoverCommand, [](const auto &m) -> std::optional<QString> {
        const QString run = m.captured(1);
        if (run == u"n" || run == u"t" || run == u"r")
            return std::nullopt;
        return run;
    });

    // 18. (a)/(b) with simple parts.
    scanPass(text, p.parenthesisedFraction, [](const auto &m) -> std::optional<QString> {
        if (!isSimpleFractionPart(m.captured(1)) || !isSimpleFractionPart(m.captured(2)))
            return std::nullopt;
        return token("frac", {m.captured(1), m.captured(2)});
    });

    // 19. lim(x→a).
    scanPass(text, p.limit, [](const auto &m) { return token("lim", {m.captured(1), m.captured(2)}, true); });

    // 20. √(…), unless it already begins a token's argument.
    scanPass(text, p.rootSign, [&text](const auto &m) -> std::optional<QString> {
        const qsizetype start = m.capturedStart();
        if (start > 0 && text.at(start - 1) == QChar(u'§'))
            return std::nullopt;
        return token("sqrt", {m.captured(1)});
    });

    // 21. Runs of spaces become one.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text;
}

} // namespace

QString normalize(const QString &text)
{
    // Code between backticks (is_null, p->next) is left exactly as written.
    QString result;
    qsizetype position = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('`'), position);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('`'), open + 1);
        if (close < 0) {
            result += normalizeOutsideCode(text.mid(position));
            return result;
        }
        result += normalizeOutsideCode(text.mid(position, open - position));
        result += QStringView(text).mid(open, close - open + 1);
        position = close + 1;
    }
}

} // namespace MathNormalizer
