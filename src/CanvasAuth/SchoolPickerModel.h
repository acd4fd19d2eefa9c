// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasInstitution.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <expected>
#include <functional>

// The school picker: searches the public school directory as the student types (three
// characters or more), lists the schools found, and stores the one picked as the school.
//
// Searches may overlap; a result is shown only while the field still holds the text it was
// searched for, and the spinner stays until the newest search has ended.
class SchoolPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QVariantList searchResults READ searchResultsForView NOTIFY searchResultsChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(ResultState resultState READ resultState NOTIFY resultStateChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasCurrentSchool READ hasCurrentSchool NOTIFY currentSchoolChanged)
    Q_PROPERTY(QString currentSchoolText READ currentSchoolText NOTIFY currentSchoolChanged)
public:
    enum class ResultState { Results, NoResults, Hint, Nothing };
    Q_ENUM(ResultState)

    using SearchResult = std::expected<QList<CanvasInstitution>, CanvasFailure>;
    using SearchFunction = std::function<QCoro::Task<SearchResult>(QString)>;

    static constexpr qsizetype minimumQueryLength = 3;

    explicit SchoolPickerModel(QObject *parent = nullptr);

    QString searchText() const { return m_searchText; }
    // Every change of the field: under three characters the list empties at once; otherwise a
    // search starts.
    void setSearchText(const QString &text);
    const QList<CanvasInstitution> &searchResults() const { return m_searchResults; }
    bool isSearching() const { return m_isSearching; }
    ResultState resultState() const;
    QString noResultsText() const;
    bool hasCurrentSchool() const;
    QString currentSchoolText() const;

    // Searches for the trimmed field text (Return in the field).
    Q_INVOKABLE void performSearch();
    // The field's clear button.
    Q_INVOKABLE void clearSearch();
    // A result row was pressed: stores the school, closes the sheet and announces the choice.
    Q_INVOKABLE void pickInstitution(int index);

    // Tests replace the directory.
    void setSearchFunction(SearchFunction search) { m_search = std::move(search); }

Q_SIGNALS:
    void searchTextChanged();
    void searchResultsChanged();
    void isSearchingChanged();
    void resultStateChanged();
    void currentSchoolChanged();
    void dismissRequested();
    void schoolSelected();

private:
    QCoro::Task<void> runSearch(QString query, quint64 generation);
    void setSearchResults(QList<CanvasInstitution> results);
    void setIsSearching(bool value);
    void updateResultState();
    QVariantList searchResultsForView() const;

    QString m_searchText;
    QList<CanvasInstitution> m_searchResults;
    bool m_isSearching = false;
    ResultState m_lastState = ResultState::Hint;
    quint64 m_latestSearch = 0;
    SearchFunction m_search;
};
