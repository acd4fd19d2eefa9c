// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "PracticeExam/ExamRecords.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The exam screens' texts and colour choices worked out from the records, so the rules live here
// and the screens only bind. Colour names are the theme's: "green", "blue", "orange", "red".
class ExamFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "Correct!" … "Excellent!" by |number| mod 6 (no overflow at the smallest integer), or "Not quite!".
    Q_INVOKABLE static QString feedbackTitle(bool isCorrect, qint64 number);
    // The answer upper-cased, followed by ". " and the text of the choice it names (found by the
    // scoring's comparison) when there is one.
    static QString answerDisplayText(const ExamQuestion &question, const QString &answer);
    Q_INVOKABLE static QString answerDisplayText(const QVariant &question, const QString &answer);
    // Whether `label` names the same answer as `answer` under the scoring's comparison.
    Q_INVOKABLE static bool sameAnswer(const QString &label, const QString &answer);
    // 45s, 2m 5s, 62m 5s, to the nearest second.
    Q_INVOKABLE static QString formatTime(double seconds);
    // Seconds per question to the nearest whole second, "12s": 33 s over 12 questions is "3s".
    Q_INVOKABLE static QString averageTime(double totalSeconds, qint64 questions);
    Q_INVOKABLE static QString wholeSeconds(double seconds);
    Q_INVOKABLE static QString percentText(double percentage);
    Q_INVOKABLE static QString scoreColor(double percentage);
    Q_INVOKABLE static QString verdict(double percentage);
    // The running accuracy pill: green from 70 %, orange below.
    Q_INVOKABLE static QString accuracyColor(double percentage);
    Q_INVOKABLE static QString difficultyColor(int difficulty);
    Q_INVOKABLE static QString difficultyWord(int difficulty);
    // The exam's named colours ("green", "blue", "orange", "red", "purple", "yellow") for the
    // light or dark appearance; greens and reds stay readable as text on the window colour.
    Q_INVOKABLE static QColor color(const QString &name, bool dark);
    // Per answered question in order: "correct", "wrong"; then "current" and "pending".
    Q_INVOKABLE static QStringList segmentStates(const QVariantList &outcomes, int total, int currentIndex);
    // The math text's pieces for QML: each {kind, text, args}; plain runs come as word pieces.
    Q_INVOKABLE static QVariantList mathPieces(const QString &text);
    // True when the text is one plain run (drawn as a single wrapped text).
    Q_INVOKABLE static bool isPlainText(const QString &text);
};
