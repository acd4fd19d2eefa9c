// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// A link found on the current page that the student may have the tutor read. A link is known
// by its id alone: the same link keeps its identity while its fetch state changes.
struct PageLink
{
    QString id;
    QString text;
    QString href; // absolute
    bool isFetching = false;
    std::optional<QString> fetchedContent;
    std::optional<QString> fetchError;

    friend bool operator==(const PageLink &a, const PageLink &b) { return a.id == b.id; }
};

inline size_t qHash(const PageLink &link, size_t seed = 0) noexcept
{
    return qHash(link.id, seed);
}
