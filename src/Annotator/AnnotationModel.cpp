// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationModel.h"

#include "Annotator/AnnotationPrompts.h"

#include <QHashFunctions>

namespace {

template <typename Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N> &all, QStringView raw, QString (*rawValue)(Enum))
{
    for (const Enum value : all) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

namespace AIProviders {

QString rawValue(AIProvider provider)
{
    return provider == AIProvider::claude ? QStringLiteral("Claude") : QStringLiteral("OpenAI");
}

std::optional<AIProvider> fromRawValue(QStringView raw)
{
    return fromRaw(allAIProviders, raw, rawValue);
}

QString modelIdentifier(AIProvider provider)
{
    return provider == AIProvider::claude ? QStringLiteral("claude-sonnet-4-6") : QStringLiteral("gpt-4.1-nano");
}

qsizetype textCap(AIProvider provider)
{
    return provider == AIProvider::claude ? 30'000 : 20'000;
}

} // namespace AIProviders

namespace AnnotationStyles {

QString rawValue(AnnotationStyle style)
{
    switch (style) {
    case AnnotationStyle::student:
        return QStringLiteral("student");
    case AnnotationStyle::critical:
        return QStringLiteral("critical");
    case AnnotationStyle::exam:
        return QStringLiteral("exam");
    case AnnotationStyle::vocab:
        return QStringLiteral("vocab");
    }
    return {};
}

std::optional<AnnotationStyle> fromRawValue(QStringView raw)
{
    return fromRaw(allAnnotationStyles, raw, rawValue);
}

QString displayName(AnnotationStyle style)
{
    switch (style) {
    case AnnotationStyle::student:
        return QStringLiteral("Student Notes");
    case AnnotationStyle::critical:
        return QStringLiteral("Critical Analysis");
    case AnnotationStyle::exam:
        return QStringLiteral("Exam Prep");
    case AnnotationStyle::vocab:
        return QStringLiteral("Vocabulary");
    }
    return {};
}

QString systemPrompt(AnnotationStyle style)
{
    return AnnotationPrompts::stylePreamble() + AnnotationPrompts::styleParagraph(style);
}

} // namespace AnnotationStyles

namespace AnnotationTypes {

QString rawValue(AnnotationType type)
{
    switch (type) {
    case AnnotationType::keyIdea:
        return QStringLiteral("keyIdea");
    case AnnotationType::newInfo:
        return QStringLiteral("newInfo");
    case AnnotationType::confusing:
        return QStringLiteral("confusing");
    case AnnotationType::vocab:
        return QStringLiteral("vocab");
    case AnnotationType::personalConnection:
        return QStringLiteral("personalConnection");
    case AnnotationType::question:
        return QStringLiteral("question");
    }
    return {};
}

std::optional<AnnotationType> fromRawValue(QStringView raw)
{
    return fromRaw(allAnnotationTypes, raw, rawValue);
}

QString label(AnnotationType type)
{
    switch (type) {
    case AnnotationType::keyIdea:
        return QStringLiteral("Key Idea");
    case AnnotationType::newInfo:
        return QStringLiteral("New / Surprising");
    case AnnotationType::confusing:
        return QStringLiteral("Confusing");
    case AnnotationType::vocab:
        return QStringLiteral("Vocabulary");
    case AnnotationType::personalConnection:
        return QStringLiteral("Personal Connection");
    case AnnotationType::question:
        return QStringLiteral("Question");
    }
    return {};
}

QString icon(AnnotationType type)
{
    switch (type) {
    case AnnotationType::keyIdea:
        return QStringLiteral("star.fill");
    case AnnotationType::newInfo:
        return QStringLiteral("sparkles");
    case AnnotationType::confusing:
        return QStringLiteral("questionmark.circle.fill");
    case AnnotationType::vocab:
        return QStringLiteral("textformat.abc");
    case AnnotationType::personalConnection:
        return QStringLiteral("person.fill");
    case AnnotationType::question:
        return QStringLiteral("bubble.left.fill");
    }
    return {};
}

QColor color(AnnotationType type)
{
    // The desktop's standard named colours (system yellow, green, orange, blue and pink).
    switch (type) {
    case AnnotationType::keyIdea:
        return QColor(0xff, 0xcc, 0x00);
    case AnnotationType::newInfo:
        return QColor(0x34, 0xc7, 0x59);
    case AnnotationType::confusing:
    case AnnotationType::question:
        return QColor(0xff, 0x95, 0x00);
    case AnnotationType::vocab:
        return QColor(0x00, 0x7a, 0xff);
    case AnnotationType::personalConnection:
        return QColor(0xff, 0x2d, 0x55);
    }
    return {};
}

} // namespace AnnotationTypes

size_t qHash(const AIAnnotation &annotation, size_t seed) noexcept
{
    return qHashMulti(seed, annotation.id, AnnotationTypes::rawValue(annotation.type), annotation.highlight,
                      annotation.note, annotation.pageHint, qint64(annotation.order));
}

QString AnnotationError::message() const
{
    switch (kind) {
    case Kind::networkError:
        return QStringLiteral("Network request failed.");
    case Kind::parseError:
        return QStringLiteral("Could not parse AI response.");
    case Kind::apiError:
        return carried;
    }
    return {};
}
