// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/SchoolPickerModel.h"

#include "Canvas/CanvasInstitutionSearchService.h"
#include "Config/AppConfigStore.h"
#include "Platform/Graphemes.h"

#include <QPointer>
#include <QVariantMap>

namespace {

bool isTrimmedSpace(QChar c)
{
    // Space separators and the tab; line breaks stay.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedQuery(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QCoro::Task<SchoolPickerModel::SearchResult> searchDirectory(QString query)
{
    // The directory's address is read at each search (VEMPARISTO_SCHOOL_SEARCH_URL may have been
    // set since an earlier one), not once for the process.
    const CanvasInstitutionSearchService service;
    co_return co_await service.search(query);
}

} // namespace

SchoolPickerModel::SchoolPickerModel(QObject *parent)
    : QObject(parent)
    , m_search(&searchDirectory)
{
    AppConfigStore &store = AppConfigStore::shared();
    connect(&store, &AppConfigStore::canvasBaseURLChanged, this, &SchoolPickerModel::currentSchoolChanged);
    connect(&store, &AppConfigStore::canvasInstitutionNameChanged, this, &SchoolPickerModel::currentSchoolChanged);
}

void SchoolPickerModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    if (Graphemes::count(text) < minimumQueryLength)
        setSearchResults({});
    else
        performSearch();
    updateResultState();
}

SchoolPickerModel::ResultState SchoolPickerModel::resultState() const
{
    if (!m_searchResults.isEmpty())
        return ResultState::Results;
    if (Graphemes::count(m_searchText) >= minimumQueryLength && !m_isSearching)
        return ResultState::NoResults;
    if (m_searchText.isEmpty())
        return ResultState::Hint;
    return ResultState::Nothing;
}

QString SchoolPickerModel::noResultsText() const
{
    return QStringLiteral("No schools found for \"%1\"").arg(m_searchText);
}

bool SchoolPickerModel::hasCurrentSchool() const
{
    return !AppConfigStore::shared().canvasBaseURL().isEmpty();
}

QString SchoolPickerModel::currentSchoolText() const
{
    const AppConfigStore &store = AppConfigStore::shared();
    const QString school = !store.canvasInstitutionName().isEmpty()
                               ? store.canvasInstitutionName()
                               : QString(store.canvasBaseURL()).remove(QStringLiteral("https://"));
    return QStringLiteral("Current: ") + school;
}

void SchoolPickerModel::performSearch()
{
    const QString query = trimmedQuery(m_searchText);
    if (Graphemes::count(query) < minimumQueryLength)
        return;
    const quint64 generation = ++m_latestSearch;
    setIsSearching(true);
    updateResultState();
    runSearch(query, generation);
}

QCoro::Task<void> SchoolPickerModel::runSearch(QString query, quint64 generation)
{
    const QPointer<SchoolPickerModel> self(this);
    SearchResult result = co_await m_search(query);
    if (!self)
        co_return;
    // A result for a text no longer in the field would list schools the student is not looking
    // for (an older, slower search or one overtaken by clearing the field).
    if (result && trimmedQuery(m_searchText) == query)
        setSearchResults(*result);
    if (generation == m_latestSearch)
        setIsSearching(false);
    updateResultState();
}

void SchoolPickerModel::clearSearch()
{
    m_searchText.clear();
    Q_EMIT searchTextChanged();
    setSearchResults({});
    updateResultState();
}

void SchoolPickerModel::pickInstitution(int index)
{
    if (index < 0 || index >= m_searchResults.size())
        return;
    AppConfigStore::shared().selectInstitution(m_searchResults.at(index));
    // The opener hears of the choice first: closing the picker tears down the view whose
    // handlers would pass the choice on.
    Q_EMIT schoolSelected();
    Q_EMIT dismissRequested();
}

void SchoolPickerModel::setSearchResults(QList<CanvasInstitution> results)
{
    if (results == m_searchResults)
        return;
    m_searchResults = std::move(results);
    Q_EMIT searchResultsChanged();
}

void SchoolPickerModel::setIsSearching(bool value)
{
    if (value == m_isSearching)
        return;
    m_isSearching = value;
    Q_EMIT isSearchingChanged();
}

void SchoolPickerModel::updateResultState()
{
    const ResultState state = resultState();
    if (state == m_lastState)
        return;
    m_lastState = state;
    Q_EMIT resultStateChanged();
}

QVariantList SchoolPickerModel::searchResultsForView() const
{
    QVariantList rows;
    rows.reserve(m_searchResults.size());
    for (const CanvasInstitution &school : m_searchResults) {
        rows.append(QVariantMap{
            {QStringLiteral("name"), school.name},
            {QStringLiteral("domain"), school.domain},
            {QStringLiteral("authenticationProvider"), school.authenticationProvider.value_or(QString())},
        });
    }
    return rows;
}
