// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/AnswerMatching.h"

#include <QChar>

namespace AnswerMatching {

namespace {

// A tab is tested on its own because it is a control character and not in the Zs category; line
// feeds and other line breaks are in neither, so trimming keeps them.
bool isBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

} // namespace

QString trimBlanks(const QString &text)
{
    // The text is worked on as Unicode scalars rather than UTF-16 units, so a character written as
    // a surrogate pair is judged as one character.
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && isBlank(scalars[first]))
        ++first;
    while (last > first && isBlank(scalars[last - 1]))
        --last;
    // When nothing was trimmed, the original string is returned as it is instead of being rebuilt
    // from scalars.
    if (first == 0 && last == scalars.size())
        return text;
    // Rebuilds only the kept range [first, last): for " \tb " the blanks at indices 0, 1 and 3 go,
    // leaving "b".
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData() + first), last - first);
}

// Lower-cases first, then trims, then normalises: " B\t" and "b" both become "b".
QString comparable(const QString &text)
{
    // toLower is Qt's locale-independent default case mapping.
    return trimBlanks(text.toLower()).normalized(QString::NormalizationForm_C);
}

bool sameAnswer(const QString &a, const QString &b)
{
    return comparable(a) == comparable(b);
}

std::optional<AnswerChoice> findChoice(const ExamQuestion &question, const QString &answer)
{
    if (!question.choices)
        return std::nullopt;
    const QString wanted = comparable(answer);
    for (const auto &choice : *question.choices) {
        // The first match wins, so when two labels compare equal the earlier choice is returned.
        if (comparable(choice.label) == wanted)
            return choice;
    }
    return std::nullopt;
}

} // namespace AnswerMatching
