// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationModel.h"
#include "Annotator/AnnotationReplies.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(AnnotationModel, RawValuesAreExactAndCaseSensitive)
{
    struct Case
    {
        QString raw;
        bool provider, style, type;
    };
    const Case cases[] = {
        {"Claude", true, false, false},  {"OpenAI", true, false, false},     {"claude", false, false, false},
        {"openai", false, false, false}, {"student", false, true, false},    {"Student", false, false, false},
        {"vocab", false, true, true},    {"keyIdea", false, false, true},    {"KeyIdea", false, false, false},
        {"personalConnection", false, false, true}, {" question", false, false, false}, {"", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(AIProviders::fromRawValue(c.raw).has_value(), c.provider);
        EXPECT_EQ(AnnotationStyles::fromRawValue(c.raw).has_value(), c.style);
        EXPECT_EQ(AnnotationTypes::fromRawValue(c.raw).has_value(), c.type);
    }
    // Every case reads back from its own raw value.
    for (const AIProvider p : allAIProviders)
        EXPECT_EQ(AIProviders::fromRawValue(AIProviders::rawValue(p)), p);
    for (const AnnotationStyle s : allAnnotationStyles)
        EXPECT_EQ(AnnotationStyles::fromRawValue(AnnotationStyles::rawValue(s)), s);
    for (const AnnotationType t : allAnnotationTypes)
        EXPECT_EQ(AnnotationTypes::fromRawValue(AnnotationTypes::rawValue(t)), t);
}

TEST(AnnotationModel, FixedValuesOfTheTables)
{
    EXPECT_EQ(AIProviders::modelIdentifier(AIProvider::claude), "claude-sonnet-4-6");
    EXPECT_EQ(AIProviders::modelIdentifier(AIProvider::openai), "gpt-4.1-nano");
    EXPECT_EQ(AIProviders::textCap(AIProvider::claude), 30000);
    EXPECT_EQ(AIProviders::textCap(AIProvider::openai), 20000);
    const QStringList names{"Student Notes", "Critical Analysis", "Exam Prep", "Vocabulary"};
    for (size_t i = 0; i < allAnnotationStyles.size(); ++i)
        EXPECT_EQ(AnnotationStyles::displayName(allAnnotationStyles[i]), names[qsizetype(i)]);
    const QStringList labels{"Key Idea", "New / Surprising", "Confusing", "Vocabulary", "Personal Connection", "Question"};
    for (size_t i = 0; i < allAnnotationTypes.size(); ++i)
        EXPECT_EQ(AnnotationTypes::label(allAnnotationTypes[i]), labels[qsizetype(i)]);

    // Confusing and question share orange but not their symbol or label.
    EXPECT_EQ(AnnotationTypes::color(AnnotationType::confusing), AnnotationTypes::color(AnnotationType::question));
    EXPECT_NE(AnnotationTypes::icon(AnnotationType::confusing), AnnotationTypes::icon(AnnotationType::question));
    EXPECT_NE(AnnotationTypes::label(AnnotationType::confusing), AnnotationTypes::label(AnnotationType::question));
    // The other five colours differ from each other.
    QSet<QRgb> colours;
    for (const AnnotationType t : allAnnotationTypes)
        colours.insert(AnnotationTypes::color(t).rgb());
    EXPECT_EQ(colours.size(), 5);
}

TEST(AnnotationModel, ErrorsAndEquality)
{
    EXPECT_EQ(AnnotationError::networkError().message(), "Network request failed.");
    EXPECT_EQ(AnnotationError::parseError().message(), "Could not parse AI response.");
    EXPECT_EQ(AnnotationError::apiError("Please sign in to use AI features.").message(),
              "Please sign in to use AI features.");
    EXPECT_EQ(AnnotationError::apiError(QString()).message(), QString());
    EXPECT_EQ(AnnotationError::apiError("a"), AnnotationError::apiError("a"));
    EXPECT_NE(AnnotationError::apiError("a"), AnnotationError::apiError("b"));
    EXPECT_NE(AnnotationError::parseError(), AnnotationError::networkError());

    // The same passage read twice gives two notes, different by their identity only.
    const QString reply = R"({"annotations":[{"type":"vocab","highlight":"h","note":"n","page_hint":"Page 1"}]})";
    const auto first = AnnotationReplies::parseAnnotations(reply, "Page 1");
    const auto second = AnnotationReplies::parseAnnotations(reply, "Page 1");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->first(), second->first());
    AIAnnotation copy = second->first();
    copy.id = first->first().id;
    EXPECT_EQ(copy, first->first());
    EXPECT_EQ(qHash(copy), qHash(first->first()));
}
