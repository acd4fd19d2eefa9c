// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasInstitution.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>

// Searches the Canvas vendor's public school directory by name; needs no sign-in.
class CanvasInstitutionSearchService
{
public:
    // Overrides the directory's base address ("scheme://host[:port]"), e.g. the demo school's.
    static inline const char *searchURLEnvironmentVariable = "VEMPARISTO_SCHOOL_SEARCH_URL";
    static inline const QString defaultSearchHost = QStringLiteral("https://canvas.instructure.com");
    static inline const QString searchPath = QStringLiteral("/api/v1/accounts/search");
    static constexpr qsizetype minimumQueryLength = 3;

    // The one instance every school picker uses.
    static CanvasInstitutionSearchService &shared();

    explicit CanvasInstitutionSearchService(QString searchBaseURL = defaultSearchBaseURL());

    // The directory's search endpoint: the (overridable) base followed by the search path.
    static QString defaultSearchBaseURL();

    const QString searchBaseURL;
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);

    // Schools whose name matches `query`, in the directory's order. A query of fewer than three
    // user-perceived characters, or a status other than 200, gives an empty list; a transport or
    // decoding failure fails the search.
    QCoro::Task<std::expected<QList<CanvasInstitution>, CanvasFailure>> search(QString query) const;
};
