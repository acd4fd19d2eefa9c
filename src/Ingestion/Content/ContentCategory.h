// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// What a piece of course material is for. The text form is the case name; the display name is
// the label shown in chunk headers and the retrieved-context block.
enum class ContentCategory {
    lecture,
    reading,
    assignment,
    syllabus,
    exam,
    lab,
    project,
    reference,
    tutorial,
    discussion,
    announcement,
    media,
    administrative,
    uncategorized,
};

inline constexpr std::array<ContentCategory, 14> allContentCategories = {
    ContentCategory::lecture,      ContentCategory::reading,        ContentCategory::assignment,
    ContentCategory::syllabus,     ContentCategory::exam,           ContentCategory::lab,
    ContentCategory::project,      ContentCategory::reference,      ContentCategory::tutorial,
    ContentCategory::discussion,   ContentCategory::announcement,   ContentCategory::media,
    ContentCategory::administrative, ContentCategory::uncategorized,
};

QString textForm(ContentCategory category);
QString displayName(ContentCategory category);
// Exact, case-sensitive match of a text form ("lecture", not "Lecture" or "Lecture Notes").
std::optional<ContentCategory> contentCategoryFromText(QStringView text);
