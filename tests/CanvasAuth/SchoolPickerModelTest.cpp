// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitutionSearchService.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NetworkSession.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using State = SchoolPickerModel::ResultState;

CanvasInstitution school(const char *name, const char *domain, std::optional<QString> provider = std::nullopt)
{
    return CanvasInstitution{QString::fromUtf8(name), QString::fromUtf8(domain), std::nullopt, std::move(provider)};
}

// A directory whose searches end only when the test releases their query, so that the order in
// which overlapping searches finish is the test's to choose.
class GatedDirectory : public QObject
{
    Q_OBJECT
public:
    QStringList requested;
    QHash<QString, SchoolPickerModel::SearchResult> answers;

    // Ends the searches for `query` and lets their results arrive.
    void release(const QString &query)
    {
        Q_EMIT released(query);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

Q_SIGNALS:
    void released(const QString &query);
};

QCoro::Task<SchoolPickerModel::SearchResult> gatedSearch(GatedDirectory *directory, QString query)
{
    directory->requested.append(query);
    for (;;) {
        const QString released = co_await qCoro(directory, &GatedDirectory::released);
        if (released == query)
            break;
    }
    co_return directory->answers.value(query, QList<CanvasInstitution>{});
}

class SchoolPickerModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppConfigStore::resetSharedForTesting();
        model = std::make_unique<SchoolPickerModel>();
        model->setSearchFunction([this](QString query) { return gatedSearch(&directory, std::move(query)); });
    }
    void TearDown() override
    {
        // A search still held at the gate would never end: its coroutines would outlive the test.
        for (const QString &query : QStringList(directory.requested))
            directory.release(query);
        model.reset();
        AppConfigStore::resetSharedForTesting();
    }

    TestEnvironment environment;
    GatedDirectory directory;
    std::unique_ptr<SchoolPickerModel> model;
};

} // namespace

TEST_F(SchoolPickerModelTest, TypingSearchesFromTheThirdCharacterAndShortTextEmptiesTheList)
{
    EXPECT_EQ(model->resultState(), State::Hint);
    model->setSearchText(QStringLiteral("N"));
    model->setSearchText(QStringLiteral("No"));
    EXPECT_TRUE(directory.requested.isEmpty());
    EXPECT_EQ(model->resultState(), State::Nothing);

    directory.answers.insert(QStringLiteral("Nor"), QList{school("Northbridge", "nb.example.edu")});
    model->setSearchText(QStringLiteral("Nor"));
    EXPECT_EQ(directory.requested, QStringList{QStringLiteral("Nor")});
    EXPECT_TRUE(model->isSearching());
    EXPECT_EQ(model->resultState(), State::Nothing);
    directory.release(QStringLiteral("Nor"));
    EXPECT_FALSE(model->isSearching());
    ASSERT_EQ(model->searchResults().size(), 1);
    EXPECT_EQ(model->resultState(), State::Results);

    // Back to two characters: the list empties at once; to nothing: the hint.
    model->setSearchText(QStringLiteral("No"));
    EXPECT_TRUE(model->searchResults().isEmpty());
    EXPECT_EQ(model->resultState(), State::Nothing);
    model->setSearchText(QString());
    EXPECT_EQ(model->resultState(), State::Hint);
}

TEST_F(SchoolPickerModelTest, TwoLettersAndABlankMakeNoRequestButShowNoResults)
{
    model->setSearchText(QStringLiteral("No "));
    EXPECT_TRUE(directory.requested.isEmpty());
    EXPECT_EQ(model->resultState(), State::NoResults);
    EXPECT_EQ(model->noResultsText(), QStringLiteral("No schools found for \"No \""));

    // Tabs and spaces go from both ends of the query; the query is what was typed otherwise.
    model->setSearchText(QStringLiteral("\t Lake\u00a0"));
    EXPECT_EQ(directory.requested, QStringList{QStringLiteral("Lake")});
}

TEST_F(SchoolPickerModelTest, AResultForTextNoLongerInTheFieldIsDropped)
{
    directory.answers.insert(QStringLiteral("Nor"), QList{school("Norwood", "nw.example.edu")});
    directory.answers.insert(QStringLiteral("Nort"), QList{school("Northbridge", "nb.example.edu")});
    model->setSearchText(QStringLiteral("Nor"));
    model->setSearchText(QStringLiteral("Nort"));

    // The newer search ends first; the older one's late answer must not replace it.
    directory.release(QStringLiteral("Nort"));
    directory.release(QStringLiteral("Nor"));
    ASSERT_EQ(model->searchResults().size(), 1);
    EXPECT_EQ(model->searchResults().first().name, QStringLiteral("Northbridge"));

    // A search that ends after the field was cleared fills nothing.
    directory.answers.insert(QStringLiteral("Lak"), QList{school("Lakeside", "ls.example.edu")});
    model->setSearchText(QStringLiteral("Lak"));
    model->clearSearch();
    directory.release(QStringLiteral("Lak"));
    EXPECT_TRUE(model->searchResults().isEmpty());
    EXPECT_EQ(model->resultState(), State::Hint);
}

TEST_F(SchoolPickerModelTest, SpinnerStaysUntilTheNewestSearchEnds)
{
    model->setSearchText(QStringLiteral("Nor"));
    model->setSearchText(QStringLiteral("Nort"));
    directory.release(QStringLiteral("Nor"));
    EXPECT_TRUE(model->isSearching());
    directory.release(QStringLiteral("Nort"));
    EXPECT_FALSE(model->isSearching());
}

TEST_F(SchoolPickerModelTest, ReturnSearchesAgainAndAFailedSearchKeepsTheList)
{
    directory.answers.insert(QStringLiteral("Riv"), QList{school("Riverside", "rs.example.edu")});
    model->setSearchText(QStringLiteral("Riv"));
    directory.release(QStringLiteral("Riv"));
    model->performSearch();
    EXPECT_EQ(directory.requested.size(), 2);
    directory.answers.insert(QStringLiteral("Riv"), std::unexpected(CanvasFailure(CanvasTransportError{})));
    directory.release(QStringLiteral("Riv"));
    EXPECT_FALSE(model->isSearching());
    ASSERT_EQ(model->searchResults().size(), 1);
    EXPECT_EQ(model->resultState(), State::Results);

    // A failure with nothing listed reads as "no schools found".
    model->clearSearch();
    model->setSearchText(QStringLiteral("Zzz"));
    directory.answers.insert(QStringLiteral("Zzz"), std::unexpected(CanvasFailure(CanvasTransportError{})));
    directory.release(QStringLiteral("Zzz"));
    EXPECT_EQ(model->resultState(), State::NoResults);
}

TEST_F(SchoolPickerModelTest, PickingStoresTheSchoolAndAnnouncesIt)
{
    directory.answers.insert(QStringLiteral("Eas"), QList{school("University of Eastmoor", "eastmoor.example.edu",
                                                                 QStringLiteral("saml"))});
    model->setSearchText(QStringLiteral("Eas"));
    directory.release(QStringLiteral("Eas"));
    EXPECT_EQ(model->searchResults().first().authenticationProvider, QStringLiteral("saml"));

    QSignalSpy dismissed(model.get(), &SchoolPickerModel::dismissRequested);
    QSignalSpy selected(model.get(), &SchoolPickerModel::schoolSelected);
    model->pickInstitution(5); // no such row
    EXPECT_TRUE(dismissed.isEmpty());
    model->pickInstitution(0);
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_EQ(selected.size(), 1);
    EXPECT_EQ(AppConfigStore::currentBaseURL(), QStringLiteral("https://eastmoor.example.edu"));
    EXPECT_EQ(AppConfigStore::shared().canvasInstitutionName(), QStringLiteral("University of Eastmoor"));
    EXPECT_EQ(model->currentSchoolText(), QStringLiteral("Current: University of Eastmoor"));
}

TEST_F(SchoolPickerModelTest, CurrentSchoolLineNamesTheSchoolOrItsHost)
{
    AppConfigStore &store = AppConfigStore::shared();
    store.setCanvasInstitutionName(QString());
    store.setCanvasBaseURL(QStringLiteral("https://canvas.school.example.edu"));
    EXPECT_TRUE(model->hasCurrentSchool());
    EXPECT_EQ(model->currentSchoolText(), QStringLiteral("Current: canvas.school.example.edu"));
    store.setCanvasBaseURL(QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(model->currentSchoolText(), QStringLiteral("Current: http://127.0.0.1:8080"));
    store.setCanvasInstitutionName(QStringLiteral("Riverside Academy"));
    EXPECT_EQ(model->currentSchoolText(), QStringLiteral("Current: Riverside Academy"));
    store.setCanvasBaseURL(QString());
    EXPECT_FALSE(model->hasCurrentSchool());
}

TEST(SchoolPickerDirectoryTest, SearchesTheSchoolDirectoryOverHttp)
{
    TestEnvironment environment;
    demoschool::DemoSchoolServer server;
    ASSERT_GT(server.start(), 0);
    qputenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable, QByteArray::fromStdString(server.baseUrl()));
    SchoolPickerModel model;
    QSignalSpy searching(&model, &SchoolPickerModel::isSearchingChanged);
    model.setSearchText(QStringLiteral("Northbridge"));
    ASSERT_TRUE(model.isSearching());
    ASSERT_TRUE(searching.wait(hangTimeoutMs));
    ASSERT_FALSE(model.isSearching());
    ASSERT_EQ(model.searchResults().size(), 2);
    EXPECT_EQ(model.searchResults().at(0).domain, QStringLiteral("northbridge.instructure.test"));
    EXPECT_EQ(model.resultState(), SchoolPickerModel::ResultState::Results);

    // The directory moves (the first one is gone): the next search asks the new address.
    server.stop();
    demoschool::DemoSchoolServer moved;
    ASSERT_GT(moved.start(), 0);
    qputenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable, QByteArray::fromStdString(moved.baseUrl()));
    SchoolPickerModel later;
    QSignalSpy laterSearching(&later, &SchoolPickerModel::isSearchingChanged);
    later.setSearchText(QStringLiteral("Northbridge"));
    ASSERT_TRUE(laterSearching.wait(hangTimeoutMs));
    EXPECT_EQ(later.searchResults().size(), 2);
    qunsetenv(CanvasInstitutionSearchService::searchURLEnvironmentVariable);
}

#include "SchoolPickerModelTest.moc"
