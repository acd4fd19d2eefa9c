// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/AnnotationPrompts.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The prompt file as committed beside the code (the resource compiled from it must equal it).
QString promptFile(const QString &name)
{
    QFile file(QStringLiteral(ANNOTATOR_PROMPTS_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

QStringList everyPromptText()
{
    QStringList texts{AnnotationPrompts::instructorRequirements(), AnnotationPrompts::stylePreamble()};
    for (const AnnotationStyle style : allAnnotationStyles)
        texts.append(AnnotationPrompts::styleParagraph(style));
    return texts;
}

} // namespace

TEST(AnnotationPrompts, ResourcesEqualTheirFilesAndAssembleExactly)
{
    EXPECT_EQ(AnnotationPrompts::instructorRequirements(), promptFile("instructor-requirements.txt"));
    EXPECT_EQ(AnnotationPrompts::stylePreamble(), promptFile("style-preamble.txt"));
    for (const AnnotationStyle style : allAnnotationStyles) {
        const QString raw = AnnotationStyles::rawValue(style);
        SCOPED_TRACE(raw.toStdString());
        const QString paragraph = promptFile("style-" + raw + ".txt");
        EXPECT_FALSE(paragraph.isEmpty());
        EXPECT_FALSE(paragraph.contains(u'\n')) << "a style's paragraph is one line";
        EXPECT_EQ(AnnotationStyles::systemPrompt(style), promptFile("style-preamble.txt") + paragraph);

        const QString label = QStringLiteral("Page 2-Page 3");
        const QString instruction = promptFile("chunk-instruction.txt").replace("{label}", label);
        EXPECT_EQ(AnnotationPrompts::systemPrompt(style, label),
                  promptFile("instructor-requirements.txt") + "\n\n" + promptFile("style-preamble.txt") + paragraph
                      + "\n\n" + instruction);
        EXPECT_EQ(instruction.count(label), 2);
    }
    // The preamble ends with an empty line so the paragraph follows one; the others end bare.
    EXPECT_TRUE(AnnotationPrompts::stylePreamble().endsWith("\"\n\n"));
    EXPECT_FALSE(AnnotationPrompts::instructorRequirements().endsWith(u'\n'));
    EXPECT_EQ(AnnotationPrompts::chunkInstruction("Page 7"),
              "IMPORTANT: You are annotating a CHUNK of a larger document. The page reference for this chunk is: "
              "Page 7. Use \"Page 7\" as the page_hint for all annotations in this chunk. Return ONLY valid JSON "
              "with an \"annotations\" array. No markdown fences, no text outside the JSON.");
    // The chunk text goes in as it is, even when it holds the placeholder itself.
    EXPECT_EQ(AnnotationPrompts::userPrompt("a {text} b"),
              "Here is the text to annotate:\n\na {text} b\n\nReturn only JSON.");
    // Runs of three spaces and em dashes belong to the texts.
    EXPECT_TRUE(AnnotationPrompts::stylePreamble().contains("others with   \""));
    EXPECT_TRUE(AnnotationPrompts::instructorRequirements().contains(QString::fromUtf8("\u2014")));
}

// The notes are study aids shown as the AI's: no grading frame, nothing about passing for a
// person or hiding the AI, no invented experiences, no answering of the reading's questions.
// What makes good notes stays.
TEST(AnnotationPrompts, AskForStudyNotesNotWorkPassedOffAsTheStudents)
{
    const QStringList forbidden{
        "grades annotations", "straight-A", "NOT sound like", "sound like an AI", "AI wrote",
        "written by a real", "Prof mentioned", "in lecture last week", "personal experiences, news",
        "what we read last week", "must also answer", "answer any reading questions", "real person",
        "things a friend said"};
    for (const QString &text : everyPromptText()) {
        for (const QString &phrase : forbidden)
            EXPECT_FALSE(text.contains(phrase, Qt::CaseInsensitive)) << phrase.toStdString();
    }
    const QString requirements = AnnotationPrompts::instructorRequirements();
    for (const char *kept : {"ENTIRE text", "COLOR-CODED", "1-3 DETAILED SENTENCES", "NEVER use emojis",
                             "Yellow = key ideas", "Pink = personal connections", "definition in your own words",
                             "not work for the student to hand in", "do not answer them"})
        EXPECT_TRUE(requirements.contains(QString::fromUtf8(kept))) << kept;
    const QString preamble = AnnotationPrompts::stylePreamble();
    for (const char *kept : {"first person", "NEVER use emojis", "Each note should be 1-3 sentences",
                             "\"type\": one of: keyIdea, newInfo, confusing, vocab, personalConnection, question",
                             "\"page_hint\"", "\"annotations\" array", "It's worth noting",
                             "Never invent experiences"})
        EXPECT_TRUE(preamble.contains(QString::fromUtf8(kept))) << kept;
    for (const AnnotationStyle style : allAnnotationStyles)
        EXPECT_TRUE(AnnotationPrompts::styleParagraph(style).contains("IMPORTANT: Only annotate 2-4"));
}

TEST(AnnotationPrompts, RequestSettings)
{
    const AIRequestConfig claude = AnnotationPrompts::requestConfig(AIProvider::claude, AnnotationStyle::exam);
    EXPECT_EQ(claude.maxTokens, 4096);
    EXPECT_DOUBLE_EQ(claude.temperature, 0.4);
    EXPECT_TRUE(claude.usePromptCaching);
    EXPECT_DOUBLE_EQ(claude.responseCacheTTL, 600);
    EXPECT_TRUE(claude.jsonMode);
    EXPECT_EQ(claude.maxRetries, 3);
    EXPECT_DOUBLE_EQ(claude.timeout, 180);
    EXPECT_EQ(claude.provider, AIProviderOverride::claude);
    EXPECT_EQ(claude.modelTier, ModelTier::appDefault);
    EXPECT_EQ(claude.staticSystemPrefix, AnnotationPrompts::systemPromptPrefix(AnnotationStyle::exam));
    EXPECT_EQ(claude.backendConfig, "chat");
    EXPECT_FALSE(claude.routing.has_value());
    EXPECT_EQ(AnnotationPrompts::requestConfig(AIProvider::openai, AnnotationStyle::exam).provider,
              AIProviderOverride::openai);
    EXPECT_DOUBLE_EQ(AnnotationPrompts::requestConfig(AIProvider::openai, AnnotationStyle::exam, false).responseCacheTTL, 0);
}
