// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The pane's and sidebar's state objects on a real session: the message list follows the
// session by id, and the derived values follow each published change.

#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Window/ChatMessageList.h"
#include "Tutor/Window/ChatPaneRules.h"
#include "Tutor/Window/ChatPaneState.h"
#include "Tutor/Window/ContextSidebarState.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

ChatMessage message(ChatMessage::Role role, const char *content)
{
    return ChatMessage::make(role, QString::fromUtf8(content));
}

QStringList ids(const ChatMessageList &list)
{
    QStringList result;
    for (int row = 0; row < list.rowCount(); ++row)
        result.append(list.data(list.index(row), ChatMessageList::MessageIdRole).toString());
    return result;
}

QString idOf(const ChatMessage &m)
{
    return m.id.toString(QUuid::WithoutBraces);
}

} // namespace

TEST(ChatMessageList, FollowsTheSessionByIdWithoutResetting)
{
    ChatMessageList list;
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy counted(&list, &ChatMessageList::countChanged);

    const ChatMessage greeting = message(ChatMessage::Role::assistant, "Hello");
    const ChatMessage question = message(ChatMessage::Role::user, "Why?");
    const ChatMessage thinking = message(ChatMessage::Role::thinking, "Thinking...");
    list.sync({greeting});
    list.rememberHeight(idOf(greeting), 120);
    list.sync({greeting, question, thinking});
    EXPECT_EQ(ids(list), (QStringList{idOf(greeting), idOf(question), idOf(thinking)}));
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(counted.count(), 2);

    // The answer takes the placeholder's row: the count (and the bubble) stay.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    const ChatMessage answer = message(ChatMessage::Role::assistant, "Because.\nSources:\n- [Lecture] Week 1 \u2192 https://s.test/p");
    list.sync({greeting, question, answer});
    EXPECT_EQ(ids(list), (QStringList{idOf(greeting), idOf(question), idOf(answer)}));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(inserted.count(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), 2);
    EXPECT_EQ(counted.count(), 2);
    EXPECT_EQ(resets.count(), 0);

    const QModelIndex last = list.index(2);
    EXPECT_EQ(list.data(last, ChatMessageList::AnswerTextRole).toString(), QStringLiteral("Because."));
    const QVariantList citations = list.data(last, ChatMessageList::CitationsRole).toList();
    ASSERT_EQ(citations.size(), 1);
    EXPECT_EQ(citations.first().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("[Lecture] Week 1"));
    EXPECT_EQ(citations.first().toMap().value(QStringLiteral("url")).toString(), QStringLiteral("https://s.test/p"));
    EXPECT_EQ(citations.first().toMap().value(QStringLiteral("icon")).toString(), QStringLiteral("rectangle.stack.fill"));
    // The measured height stays with its message.
    EXPECT_EQ(list.data(list.index(0), ChatMessageList::CachedHeightRole).toDouble(), 120);
    EXPECT_EQ(list.data(last, ChatMessageList::CachedHeightRole).toDouble(), 0);

    list.sync({});
    EXPECT_EQ(list.rowCount(), 0);
}

static QCoro::Task<bool> indexed(qint64)
{
    co_return true;
}

static QCoro::Task<bool> notIndexed(qint64)
{
    co_return false;
}

// The warning is about the course's index, read when the session opens: an indexed course shows
// none before the first question, and nothing is claimed while the index is being read.
TEST(ChatPaneState, IndexBannerFollowsTheCourseIndexReadAtOpening)
{
    using State = StudySessionViewModel::CourseIndexState;
    EXPECT_TRUE(ChatPaneRules::showsIndexBanner(State::notIndexed, QString()));
    EXPECT_FALSE(ChatPaneRules::showsIndexBanner(State::checking, QString()));
    EXPECT_FALSE(ChatPaneRules::showsIndexBanner(State::indexed, QString()));
    EXPECT_FALSE(ChatPaneRules::showsIndexBanner(State::notIndexed, QStringLiteral("passages")));

    for (const bool hasIndex : {true, false}) {
        StudySessionViewModel session;
        session.hasIndex = hasIndex ? &indexed : &notIndexed;
        session.currentCourseId = 31;
        ChatPaneState state;
        state.setSession(&session);
        session.readCourseIndexState();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return session.courseIndexState() != StudySessionViewModel::CourseIndexState::checking; }, 5000));
        EXPECT_EQ(state.showsIndexBanner(), !hasIndex) << hasIndex;
    }
}

TEST(ChatPaneState, FollowsTheSession)
{
    StudySessionViewModel session;
    ChatPaneState state;
    state.setSession(&session);
    EXPECT_EQ(state.statusKind(), QStringLiteral("none"));
    EXPECT_TRUE(state.showsIndexBanner());

    session.updatePageContent(QStringLiteral("Week 1"), QString(30001, QLatin1Char('a')), std::nullopt);
    EXPECT_EQ(state.statusText(), QStringLiteral("Page loaded · 30k chars"));
    EXPECT_EQ(state.pageSizeBadge(), QStringLiteral("AI sees 30k of 30k"));
    session.setExtractingContent(true);
    EXPECT_EQ(state.statusKind(), QStringLiteral("reading"));
    EXPECT_EQ(state.pageSizeBadge(), QStringLiteral("AI sees 30k of 30k"));

    EXPECT_EQ(state.userMessageCount(), 0);
    session.setMessages({message(ChatMessage::Role::user, "Q")});
    EXPECT_EQ(state.userMessageCount(), 1);

    // A plain member: read again at the next published change.
    session.courseContextText = QStringLiteral("Lecture 1 notes");
    session.setExtractingContent(false);
    EXPECT_FALSE(state.showsIndexBanner());

    EXPECT_FALSE(ChatPaneState::hasQuestion(QStringLiteral(" \n\t ")));
    EXPECT_TRUE(ChatPaneState::hasQuestion(QStringLiteral(" why ")));
}

TEST(ContextSidebarState, SelectAllThenDeselectAll)
{
    StudySessionViewModel session;
    ContextSidebarState state;
    state.setSession(&session);
    QList<PageLink> links;
    for (const char *id : {"a", "b", "c"}) {
        PageLink link;
        link.id = QString::fromUtf8(id);
        link.text = link.id;
        link.href = QStringLiteral("https://s.test/courses/1/pages/") + link.id;
        links.append(link);
    }
    links[2].fetchError = QStringLiteral("Timed out");
    session.setExtractedLinks(links);
    session.toggleLinkSelection(QStringLiteral("a"));
    session.toggleLinkSelection(QStringLiteral("b"));
    EXPECT_EQ(state.selectAllText(), QStringLiteral("Select All"));
    EXPECT_EQ(state.pendingLinkCount(), 2);
    EXPECT_EQ(state.loadBar(), QStringLiteral("button"));

    state.selectAllOrNone();
    EXPECT_EQ(session.selectedLinkIDs().size(), 3);
    EXPECT_EQ(state.selectAllText(), QStringLiteral("Deselect All"));
    EXPECT_EQ(state.pendingLinkCount(), 3);

    state.selectAllOrNone();
    EXPECT_TRUE(session.selectedLinkIDs().isEmpty());
    EXPECT_EQ(state.loadBar(), QStringLiteral("none"));
    EXPECT_EQ(state.summaryText(), QStringLiteral("Select links to add context"));
}

// Both pane states share their session hookup: a new session replaces the old one entirely, a
// session that goes leaves them empty, and a state follows only its own signals.
template <typename State>
class PaneStateFollowing : public ::testing::Test
{
};
using PaneStates = ::testing::Types<ChatPaneState, ContextSidebarState>;
TYPED_TEST_SUITE(PaneStateFollowing, PaneStates);

TYPED_TEST(PaneStateFollowing, FollowsOnlyTheCurrentSession)
{
    auto old = std::make_unique<StudySessionViewModel>();
    StudySessionViewModel current;
    TypeParam state;
    QSignalSpy sessionChanged(&state, &TypeParam::sessionChanged);
    state.setSession(old.get());
    state.setSession(&current);
    EXPECT_EQ(sessionChanged.count(), 2);
    EXPECT_EQ(state.session(), &current);
    state.setSession(&current);
    EXPECT_EQ(sessionChanged.count(), 2);

    QSignalSpy changed(&state, &TypeParam::changed);
    old->updatePageContent(QStringLiteral("Old"), QStringLiteral("Old text"), std::nullopt);
    EXPECT_EQ(changed.count(), 0);
    current.updatePageContent(QStringLiteral("New"), QStringLiteral("New text"), std::nullopt);
    EXPECT_GE(changed.count(), 1);
    // The input field is read by neither state.
    changed.clear();
    current.setInputText(QStringLiteral("typing"));
    EXPECT_EQ(changed.count(), 0);

    state.setSession(old.get());
    old.reset();
    EXPECT_EQ(state.session(), nullptr);
    state.setSession(nullptr);
    EXPECT_EQ(sessionChanged.count(), 3);
}
