// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Exam texts carry math constructs as inline tokens: "⟨" kind, each argument after "§", "⟩".
// Kinds: frac (numerator, denominator), lim (variable, approach, body — may be empty),
// sqrt (radicand), nrt (index, radicand), sum and intg (lower, upper). No nesting, no escape.
struct MathToken
{
    enum class Kind { plain, fraction, limit, squareRoot, nthRoot, summation, integral };

    Kind kind = Kind::plain;
    QStringList arguments; // plain: the run; otherwise the arguments in the order above

    friend bool operator==(const MathToken &, const MathToken &) = default;

    // The token of the text strictly between the delimiters, or nothing when it is not one.
    static std::optional<MathToken> make(const QString &content);
};

namespace MathText {

QList<MathToken> parseTokens(const QString &text);

// A plain run cut after every U+0020, each piece keeping its trailing space, so rows can break
// between words and a word travels with its space.
QStringList wordPieces(const QString &run);

} // namespace MathText
