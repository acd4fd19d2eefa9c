// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/MathTokens.h"

namespace {

// Marks the start of an inline token; a "⟨" with no later "⟩" stays in the plain text as an
// ordinary character.
constexpr QChar openDelimiter(u'⟨');
constexpr QChar closeDelimiter(u'⟩');

} // namespace

std::optional<MathToken> MathToken::make(const QString &content)
{
    // KeepEmptyParts keeps blank arguments in place, so "lim§x§0§" yields an empty body rather
    // than losing a part; empty content splits to one empty part, which matches no kind.
    const QStringList parts = content.split(QChar(u'§'), Qt::KeepEmptyParts);
    const QString &kind = parts.first();
    struct Shape
    {
        const char16_t *name;
        Kind kind;
        qsizetype needed; // parts, kind included
        qsizetype taken;  // arguments kept
    };
    // The needed count includes the kind, so frac needs 3 parts for 2 arguments; lim needs 3 but
    // keeps 3, so "lim§x§0" is padded below to x, 0 and an empty body, while extra parts such as
    // "frac§a§b§c" are dropped after b.
    static constexpr Shape shapes[] = {
        {u"frac", Kind::fraction, 3, 2},  {u"lim", Kind::limit, 3, 3},     {u"sqrt", Kind::squareRoot, 2, 1},
        {u"nrt", Kind::nthRoot, 3, 2},    {u"sum", Kind::summation, 3, 2}, {u"intg", Kind::integral, 3, 2},
    };
    for (const auto &shape : shapes) {
        if (kind != QStringView(shape.name))
            continue;
        if (parts.size() < shape.needed)
            return std::nullopt;
        MathToken token{shape.kind, parts.mid(1, shape.taken)};
        while (token.arguments.size() < shape.taken)
            token.arguments.append(QString()); // a limit written with three parts has an empty body
        return token;
    }
    return std::nullopt;
}

namespace MathText {

QList<MathToken> parseTokens(const QString &text)
{
    QList<MathToken> tokens;
    QString pending;
    const auto flush = [&] {
        if (!pending.isEmpty())
            tokens.append(MathToken{MathToken::Kind::plain, {pending}});
        pending.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != openDelimiter) {
            pending += c;
            ++i;
            continue;
        }
        // Flushing before each "⟨" keeps the plain text ahead of a token in its own run; text
        // after an unclosed or unknown token starts a new plain run.
        flush();
        const qsizetype close = text.indexOf(closeDelimiter, i + 1);
        if (close < 0) {
            pending += c;
            ++i;
            continue;
        }
        if (auto token = MathToken::make(text.mid(i + 1, close - i - 1)))
            tokens.append(std::move(*token));
        else
            pending += text.mid(i, close - i + 1);
        i = close + 1;
    }
    flush();
    return tokens;
}

QStringList wordPieces(const QString &run)
{
    QStringList pieces;
    qsizetype start = 0;
    // Example: "a  b" gives "a ", " " and "b"; an empty run gives no pieces.
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (run.at(i) == QLatin1Char(' ')) {
            pieces.append(run.mid(start, i - start + 1));
            start = i + 1;
        }
    }
    if (start < run.size())
        pieces.append(run.mid(start));
    return pieces;
}

} // namespace MathText
