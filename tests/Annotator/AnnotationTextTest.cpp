// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Cutting the extracted text into chunks and reading the AI's replies.
#include "Annotator/AnnotationChunking.h"
#include "Annotator/AnnotationReplies.h"

#include <gtest/gtest.h>

namespace {

QString marker(int page)
{
    return AnnotationChunking::pageMarker(page);
}

QString page(int number, const QString &text)
{
    return u'\n' + marker(number) + u'\n' + text;
}

} // namespace

TEST(AnnotationChunking, CutsPagesAndMergesShortOnes)
{
    const QString five(500, u'a');
    const QString fifty(50, u'b');
    struct Case
    {
        const char *name;
        QString input;
        QList<TextChunk> expected;
    };
    const QList<Case> cases = {
        {"two long pages", page(1, five) + page(2, five), {{"Page 1", five}, {"Page 2", five}}},
        {"three short pages merge into the fourth",
         page(1, fifty) + page(2, fifty) + page(3, fifty) + page(4, five),
         {{"Page 1-Page 2-Page 3-Page 4", fifty + "\n\n--- Page 2 ---\n\n" + fifty + "\n\n--- Page 3 ---\n\n" + fifty
                                              + "\n\n--- Page 4 ---\n\n" + five}}},
        {"a short last page stays on its own", page(1, five) + page(2, "tail"), {{"Page 1", five}, {"Page 2", "tail"}}},
        {"no marker: one page 1, trimmed", "  plain text\n\n", {{"Page 1", "plain text"}}},
        {"markers only: the input unchanged", page(1, "  \n") + page(2, "\n"), {{"Page 1", page(1, "  \n") + page(2, "\n")}}},
        {"labels follow the markers' numbers", page(3, five) + page(7, five), {{"Page 3", five}, {"Page 7", five}}},
        {"a blank page is skipped but its marker labels what follows",
         page(1, five) + page(2, "   ") + "\nmore", {{"Page 1", five}, {"Page 2", "more"}}},
        {"a marker with a leading space is text",
         page(1, five) + "\n " + marker(2) + "\nx", {{"Page 1", five + "\n " + marker(2) + "\nx"}}},
        {"a marker with text after it is text",
         page(1, five) + u'\n' + marker(2) + " and more\nx", {{"Page 1", five + u'\n' + marker(2) + " and more\nx"}}},
        {"text before the first marker is page 1", "intro " + five + page(2, five),
         {{"Page 1", "intro " + five}, {"Page 2", five}}},
        {"a number too large for 64 bits counts on from the last",
         page(4, five) + "\n--- Page 99999999999999999999 ---\n" + five, {{"Page 4", five}, {"Page 5", five}}},
        {"page text keeps inner white space", page(1, "  a\n\n  b  "), {{"Page 1", "a\n\n  b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnnotationChunking::chunkText(c.input), c.expected);
    }
    EXPECT_EQ(AnnotationChunking::chunkText(QString()), (QList<TextChunk>{{"Page 1", QString()}}));
}

TEST(AnnotationChunking, MergeLimitCountsUserPerceivedCharacters)
{
    // 199 family emoji are 199 characters (but over a thousand UTF-16 units): still merged.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    const QString short199 = family.repeated(199);
    const QList<TextChunk> merged = AnnotationChunking::chunkText(page(1, short199) + page(2, "next"));
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().pageLabel, "Page 1-Page 2");
    const QList<TextChunk> split = AnnotationChunking::chunkText(page(1, family.repeated(200)) + page(2, "next"));
    EXPECT_EQ(split.size(), 2);
}

TEST(AnnotationReplies, ReadsNotesFromReplies)
{
    struct Case
    {
        const char *name;
        QString reply;
        qsizetype count; // -1: parse error
    };
    const QList<Case> cases = {
        {"plain object", R"({"annotations":[{"type":"keyIdea","highlight":"h","note":"n","page_hint":"Page 2"}]})", 1},
        {"json fence", "```json\n{\"annotations\":[{\"type\":\"vocab\"}]}\n```", 1},
        {"bare fence", "  ```\n{\"annotations\":[]}\n```  ", 0},
        {"empty array", R"({"annotations":[]})", 0},
        {"array at the top", R"([{"type":"keyIdea"}])", -1},
        {"no annotations member", R"({"notes":[]})", -1},
        {"annotations not an array", R"({"annotations":{}})", -1},
        {"an element that is not an object", R"({"annotations":[{"type":"vocab"}, "x"]})", -1},
        {"a fence further on is not removed", "{\"annotations\":[]} ```", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = AnnotationReplies::parseAnnotations(c.reply, "Page 9");
        if (c.count < 0) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), AnnotationError::parseError());
        } else {
            ASSERT_TRUE(parsed) << parsed.error().message().toStdString();
            EXPECT_EQ(parsed->size(), c.count);
        }
    }

    const auto notes = AnnotationReplies::parseAnnotations(
        R"({"annotations":[{"type":"Vocabulary","highlight":"Hegemony","note":"Dominance.","page_hint":"","highlight_color":"red"},
                           {"note":"no type, no highlight, no hint"},
                           {"type":7,"highlight":3,"page_hint":"Page 4"}]})",
        "Page 3-Page 4");
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 3);
    EXPECT_EQ(notes->at(0).type, AnnotationType::vocab);
    EXPECT_EQ(notes->at(0).highlight, "Hegemony");
    EXPECT_EQ(notes->at(0).pageHint, "Page 3-Page 4"); // an empty hint takes the chunk's label
    EXPECT_EQ(notes->at(1).type, AnnotationType::keyIdea);
    EXPECT_EQ(notes->at(1).highlight, QString());
    EXPECT_EQ(notes->at(1).pageHint, "Page 3-Page 4");
    EXPECT_EQ(notes->at(2).type, AnnotationType::keyIdea);
    EXPECT_EQ(notes->at(2).highlight, QString());
    EXPECT_EQ(notes->at(2).pageHint, "Page 4");
    for (qsizetype i = 0; i < notes->size(); ++i)
        EXPECT_EQ(notes->at(i).order, i);
    EXPECT_NE(notes->at(0).id, notes->at(1).id);
}

TEST(AnnotationReplies, NormalizesTypeNames)
{
    const std::pair<const char *, AnnotationType> cases[] = {
        {"keyIdea", AnnotationType::keyIdea},         {"KeyIdea", AnnotationType::keyIdea},
        {"KEY_IDEA", AnnotationType::keyIdea},        {"main_idea", AnnotationType::keyIdea},
        {"important", AnnotationType::keyIdea},       {"newInfo", AnnotationType::newInfo},
        {"New_Info", AnnotationType::newInfo},        {"Surprising", AnnotationType::newInfo},
        {"interesting", AnnotationType::newInfo},     {"unclear", AnnotationType::confusing},
        {"Difficult", AnnotationType::confusing},     {"Vocabulary", AnnotationType::vocab},
        {"term", AnnotationType::vocab},              {"definition", AnnotationType::vocab},
        {"personal_connection", AnnotationType::personalConnection},
        {"Reaction", AnnotationType::personalConnection}, {"connection", AnnotationType::personalConnection},
        {"QUESTION", AnnotationType::question},       {"question", AnnotationType::question},
        {"summary", AnnotationType::keyIdea},         {" vocab", AnnotationType::keyIdea},
        {"", AnnotationType::keyIdea},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(AnnotationReplies::normalizeAnnotationType(QString::fromUtf8(name)), type) << name;
}

// A reply is read as JSON first; what is not JSON is the AI client's sentence about a failure and
// reaches the student whole.
TEST(AnnotationReplies, FailureSentencesAreShownAndNotesThatMentionFailureAreKept)
{
    const QString signIn = QStringLiteral("Please sign in to use AI features.");
    const auto refused = AnnotationReplies::readReply(signIn, "Page 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AnnotationError::apiError(signIn));

    const QString exhausted = QStringLiteral("Server error (500). Retrying...\n\nAll 3 attempts failed.");
    EXPECT_EQ(AnnotationReplies::readReply(exhausted, "Page 1").error().message(), exhausted);

    const auto kept = AnnotationReplies::readReply(
        R"({"annotations":[{"type":"question","highlight":"h","note":"Why had all attempts failed? ⚠️"}]})", "Page 1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 1);

    // JSON of another shape, and JSON cut short, are broken answers to retry, not sentences.
    EXPECT_EQ(AnnotationReplies::readReply(R"({"result":"ok"})", "Page 1").error(), AnnotationError::parseError());
    EXPECT_EQ(AnnotationReplies::readReply(R"({"annotations":[{"type":"vo)", "Page 1").error(),
              AnnotationError::parseError());
    EXPECT_EQ(AnnotationReplies::readReply("```json\n{\"annotations\": [\n```", "Page 1").error(),
              AnnotationError::parseError());
}
