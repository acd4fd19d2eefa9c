// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A new study session reads whether its course has an index as it opens, through the shared
// retriever, so the chat pane's "not indexed" warning is right before the first question.
#include "Retrieval/RetrievalTestSupport.h"
#include "Retrieval/SemanticRetriever.h"
#include "Retrieval/VectorStore.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

using IndexState = StudySessionViewModel::CourseIndexState;

class CourseIndexState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EmbeddingService::resetShared(testVocabularyLoader());
        VectorStore::resetShared();
        NormalizedContent notes;
        notes.id = QStringLiteral("notes");
        notes.courseId = 31;
        notes.title = QStringLiteral("Week 1 Notes");
        notes.textContent = QStringLiteral("The median is the middle value of an ordered list of numbers.");
        notes.category = ContentCategory::lecture;
        notes.ingestedAt = QDateTime::currentDateTimeUtc();
        SemanticRetriever::shared().ingestBlocking({notes}, 31);
        VectorStore::resetShared(); // as after a relaunch: the index is on disk, not in memory
    }
    void TearDown() override
    {
        EmbeddingService::resetShared();
        VectorStore::resetShared();
    }

    TestEnvironment environment;
};

} // namespace

TEST_F(CourseIndexState, ReadWhenTheSessionOpens)
{
    const struct
    {
        std::optional<qint64> courseId;
        IndexState state;
    } cases[] = {{31, IndexState::indexed}, {32, IndexState::notIndexed}, {std::nullopt, IndexState::notIndexed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.courseId.value_or(-1));
        StudySessionViewModel session;
        session.currentCourseId = c.courseId;
        std::vector<IndexState> shown;
        QObject::connect(&session, &StudySessionViewModel::courseIndexStateChanged, &session,
                         [&] { shown.push_back(session.courseIndexState()); });
        session.readCourseIndexState();
        if (c.courseId)
            ASSERT_TRUE(QTest::qWaitFor([&] { return session.courseIndexState() != IndexState::checking; }, 20000));
        EXPECT_EQ(session.courseIndexState(), c.state);
        // Never a warning before it is known: "checking" until the answer (an index already in
        // memory may answer at once), then the answer alone.
        if (c.courseId) {
            ASSERT_GE(shown.size(), 2u);
            EXPECT_EQ(shown.back(), c.state);
            for (std::size_t i = 0; i + 1 < shown.size(); ++i)
                EXPECT_EQ(shown[i], IndexState::checking) << "state " << i;
        }
        EXPECT_EQ(session.isCourseIndexed(), c.state == IndexState::indexed);
    }
}
