// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The kind of Canvas source a course item came from. The text form of each case is its name.
enum class ContentSourceType {
    page,
    syllabus,
    assignment,
    discussion,
    announcement,
    file,
    moduleHeader, // never made by the ingestion engine; kept for stored data
    frontPage,
};

inline constexpr std::array<ContentSourceType, 8> allContentSourceTypes = {
    ContentSourceType::page,       ContentSourceType::syllabus,     ContentSourceType::assignment,
    ContentSourceType::discussion, ContentSourceType::announcement, ContentSourceType::file,
    ContentSourceType::moduleHeader, ContentSourceType::frontPage,
};

QString textForm(ContentSourceType type);
// Exact, case-sensitive match of a text form; anything else gives nothing.
std::optional<ContentSourceType> contentSourceTypeFromText(QStringView text);
