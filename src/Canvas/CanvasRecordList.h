// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasJson.h"

#include <QList>
#include <expected>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace CanvasRecordListDetail {
// Canvas lists a course the student may not open yet as {"id": N, "access_restricted_by_date":
// true} and nothing else. Such an element is passed over (and logged) instead of failing the
// whole course list on its missing name.
bool skipDateRestrictedCourse(const nlohmann::json &element);
} // namespace CanvasRecordListDetail

// Decodes one page of a Canvas listing (a JSON array of record objects) strictly: one element that
// does not decode fails the whole page, with its index in the failure's path ("[3].name: ...").
// For courses, date-restricted entries are left out first.
template <class T>
std::expected<QList<T>, CanvasDecodeError> decodeRecordList(const nlohmann::json &array)
{
    if (!array.is_array())
        return std::unexpected(CanvasDecodeError{QString(), QStringLiteral("expected list")});
    QList<T> records;
    records.reserve(qsizetype(array.size()));
    for (std::size_t index = 0; index < array.size(); ++index) {
        const nlohmann::json &element = array[index];
        if constexpr (std::is_same_v<T, CanvasCourse>) {
            if (CanvasRecordListDetail::skipDateRestrictedCourse(element))
                continue;
        }
        auto record = T::fromJson(element);
        if (!record)
            return std::unexpected(record.error().atIndex(index));
        records.push_back(std::move(*record));
    }
    return records;
}
