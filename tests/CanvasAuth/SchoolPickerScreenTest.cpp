// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitutionSearchService.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "Config/AppConfigStore.h"
#include "Platform/NetworkSession.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/Sentinels.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_CanvasAuthPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

// Searches the given directory. The process-wide search service keeps the address it was first
// made with, which is another test's server (long gone) when the executable runs all its tests in
// one process; the screen's model searches this test's server instead.
QCoro::Task<SchoolPickerModel::SearchResult> searchDirectoryAt(std::shared_ptr<const CanvasInstitutionSearchService> service,
                                                               QString query)
{
    co_return co_await service->search(std::move(query));
}

} // namespace

// The school picker loads and runs a search against a local school directory without a single
// QML warning (a warning is a binding that broke on screen).
TEST(SchoolPickerScreenTest, LoadsSearchesAndPicksWithoutWarnings)
{
    TestEnvironment environment;
    AppConfigStore::resetSharedForTesting();
    demoschool::DemoSchoolServer server;
    ASSERT_GT(server.start(), 0);
    const auto directory = std::make_shared<const CanvasInstitutionSearchService>(
        QString::fromStdString(server.baseUrl()) + CanvasInstitutionSearchService::searchPath);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/CanvasAuth/InstitutionPickerView.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QQuickWindow window;
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *picker = qobject_cast<QQuickItem *>(object.get());
    ASSERT_TRUE(picker);
    picker->setParentItem(window.contentItem());
    window.resize(480, 460);
    window.show();
    EXPECT_EQ(picker->implicitWidth(), 480);

    auto *model = object->property("model").value<SchoolPickerModel *>();
    ASSERT_TRUE(model);
    model->setSearchFunction([directory](QString query) { return searchDirectoryAt(directory, std::move(query)); });
    EXPECT_EQ(model->resultState(), SchoolPickerModel::ResultState::Hint);

    model->setSearchText(QStringLiteral("College"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSearching() && !model->searchResults().isEmpty(); }, hangTimeoutMs));
    ASSERT_EQ(model->resultState(), SchoolPickerModel::ResultState::Results);

    auto *list = object->findChild<QQuickItem *>(QStringLiteral("resultList"));
    ASSERT_TRUE(list);
    // The rows are made as the list hears of the results.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == model->searchResults().size(); },
                                hangTimeoutMs))
        << list->property("count").toInt() << " rows for " << model->searchResults().size() << " results";
    EXPECT_TRUE(list->isVisible());

    QSignalSpy selected(object.get(), SIGNAL(schoolSelected()));
    model->pickInstitution(0);
    EXPECT_EQ(selected.size(), 1);

    model->setSearchText(QStringLiteral("Zzzz"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !model->isSearching() && model->resultState() == SchoolPickerModel::ResultState::NoResults;
    }, hangTimeoutMs));
    EXPECT_EQ(model->resultState(), SchoolPickerModel::ResultState::NoResults);
    model->clearSearch();
    EXPECT_EQ(model->resultState(), SchoolPickerModel::ResultState::Hint);
    ASSERT_TRUE(waitForQueuedEvents()); // what the screen put off to its next turn, warnings included

    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
    AppConfigStore::resetSharedForTesting();
}
