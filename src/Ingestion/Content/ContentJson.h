// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Content/ContentCategory.h"
#include "Ingestion/Content/ContentSourceType.h"
#include "Ingestion/Content/ModuleReference.h"
#include "Ingestion/Content/NormalizedContent.h"

#include <QDateTime>
#include <expected>
#include <nlohmann/json.hpp>

// JSON form of the normalised content model: keys are the field names, absent optional values
// are left out (never null), enumerations are written as their text forms and dates as an
// internet date-time in UTC ("2024-03-01T12:00:00Z", whole seconds). Reading is strict: a missing
// required key, a wrong JSON type or an unknown text form fails the whole read.
enum class ContentDecodingError { MissingKey, WrongType, UnknownCase, InvalidDate };
QString message(ContentDecodingError error);

nlohmann::json toJson(ContentSourceType type);
nlohmann::json toJson(ContentCategory category);
nlohmann::json toJson(const ModuleReference &reference);
nlohmann::json toJson(const NormalizedContent &item);

std::expected<ContentSourceType, ContentDecodingError> contentSourceTypeFromJson(const nlohmann::json &value);
std::expected<ContentCategory, ContentDecodingError> contentCategoryFromJson(const nlohmann::json &value);
std::expected<ModuleReference, ContentDecodingError> moduleReferenceFromJson(const nlohmann::json &value);
std::expected<NormalizedContent, ContentDecodingError> normalizedContentFromJson(const nlohmann::json &value);

QString isoDateText(const QDateTime &date);
std::optional<QDateTime> dateFromIsoText(const QString &text);
