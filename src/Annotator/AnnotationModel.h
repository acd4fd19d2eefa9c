// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>

// The annotator's value types: the provider and style picked for a run, the kinds of margin note,
// one note, and the annotator's failures. Providers, styles and types are stored in the history by
// their raw values, which are exact and case-sensitive.

enum class AIProvider {
    claude,
    openai,
};

enum class AnnotationStyle {
    student,
    critical,
    exam,
    vocab,
};

enum class AnnotationType {
    keyIdea,
    newInfo,
    confusing,
    vocab,
    personalConnection,
    question,
};

inline constexpr std::array<AIProvider, 2> allAIProviders = {AIProvider::claude, AIProvider::openai};
inline constexpr std::array<AnnotationStyle, 4> allAnnotationStyles = {
    AnnotationStyle::student, AnnotationStyle::critical, AnnotationStyle::exam, AnnotationStyle::vocab};
inline constexpr std::array<AnnotationType, 6> allAnnotationTypes = {
    AnnotationType::keyIdea, AnnotationType::newInfo,           AnnotationType::confusing,
    AnnotationType::vocab,   AnnotationType::personalConnection, AnnotationType::question};

namespace AIProviders {
QString rawValue(AIProvider provider);                        // "Claude", "OpenAI"
std::optional<AIProvider> fromRawValue(QStringView raw);
QString modelIdentifier(AIProvider provider);                 // written into the Markdown report
// The most user-perceived characters of a chunk sent in one request.
qsizetype textCap(AIProvider provider);
} // namespace AIProviders

namespace AnnotationStyles {
QString rawValue(AnnotationStyle style);                      // "student", "critical", "exam", "vocab"
std::optional<AnnotationStyle> fromRawValue(QStringView raw);
QString displayName(AnnotationStyle style);                   // "Student Notes", ...
// The style's whole system prompt: the shared preamble followed by the style's paragraph.
QString systemPrompt(AnnotationStyle style);
} // namespace AnnotationStyles

namespace AnnotationTypes {
QString rawValue(AnnotationType type);
std::optional<AnnotationType> fromRawValue(QStringView raw);
QString label(AnnotationType type);                           // "Key Idea", ...
QString icon(AnnotationType type);                            // a system-symbol name for SymbolIcon
QColor color(AnnotationType type);                            // confusing and question share orange
} // namespace AnnotationTypes

// One margin note.
struct AIAnnotation
{
    QUuid id;
    AnnotationType type = AnnotationType::keyIdea;
    QString highlight; // the passage the note is about, as the model copied it
    QString note;
    QString pageHint;  // "Page 3", or the labels of merged pages joined by "-"
    std::int64_t order = 0; // position in its chunk's reply, from 0

    friend bool operator==(const AIAnnotation &, const AIAnnotation &) = default;
};

size_t qHash(const AIAnnotation &annotation, size_t seed = 0) noexcept;

// Why a chunk could not be annotated; `message()` is what the student sees.
struct AnnotationError
{
    enum class Kind {
        networkError,
        parseError, // the reply was JSON of another shape
        apiError,   // the reply was a failure sentence of the AI client; carried whole
    };

    Kind kind = Kind::parseError;
    QString carried; // apiError only

    static AnnotationError networkError() { return {Kind::networkError, {}}; }
    static AnnotationError parseError() { return {Kind::parseError, {}}; }
    static AnnotationError apiError(QString message) { return {Kind::apiError, std::move(message)}; }

    QString message() const;

    friend bool operator==(const AnnotationError &a, const AnnotationError &b)
    {
        return a.kind == b.kind && (a.kind != Kind::apiError || a.carried == b.carried);
    }
};
