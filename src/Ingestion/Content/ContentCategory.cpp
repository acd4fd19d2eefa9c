// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Content/ContentCategory.h"

// Maps each category to the lower-case string used in stored JSON and lookups. These strings must
// stay distinct and unchanged, because contentCategoryFromText searches for them and stored data
// is read back through it.
QString textForm(ContentCategory category)
{
    switch (category) {
    case ContentCategory::lecture: return QStringLiteral("lecture");
    case ContentCategory::reading: return QStringLiteral("reading");
    case ContentCategory::assignment: return QStringLiteral("assignment");
    case ContentCategory::syllabus: return QStringLiteral("syllabus");
    case ContentCategory::exam: return QStringLiteral("exam");
    case ContentCategory::lab: return QStringLiteral("lab");
    case ContentCategory::project: return QStringLiteral("project");
    case ContentCategory::reference: return QStringLiteral("reference");
    case ContentCategory::tutorial: return QStringLiteral("tutorial");
    case ContentCategory::discussion: return QStringLiteral("discussion");
    case ContentCategory::announcement: return QStringLiteral("announcement");
    case ContentCategory::media: return QStringLiteral("media");
    case ContentCategory::administrative: return QStringLiteral("administrative");
    case ContentCategory::uncategorized: return QStringLiteral("uncategorized");
    }
    // Reached only for a value outside the declared cases, such as a cast integer, and yields an
    // empty string.
    return {};
}

// Gives the label shown to people, which can differ from the text form: lecture is shown as
// "Lecture Notes", exam as "Exam / Quiz" and uncategorized as "Other".
QString displayName(ContentCategory category)
{
    switch (category) {
    case ContentCategory::lecture: return QStringLiteral("Lecture Notes");
    case ContentCategory::reading: return QStringLiteral("Reading");
    case ContentCategory::assignment: return QStringLiteral("Assignment");
    case ContentCategory::syllabus: return QStringLiteral("Syllabus");
    case ContentCategory::exam: return QStringLiteral("Exam / Quiz");
    case ContentCategory::lab: return QStringLiteral("Lab");
    case ContentCategory::project: return QStringLiteral("Project");
    case ContentCategory::reference: return QStringLiteral("Reference");
    case ContentCategory::tutorial: return QStringLiteral("Tutorial");
    case ContentCategory::discussion: return QStringLiteral("Discussion");
    case ContentCategory::announcement: return QStringLiteral("Announcement");
    case ContentCategory::media: return QStringLiteral("Media");
    case ContentCategory::administrative: return QStringLiteral("Administrative");
    // The stored text form "uncategorized" is shown as "Other".
    case ContentCategory::uncategorized: return QStringLiteral("Other");
    }
    return {};
}

// Searches the 14 categories in declaration order and compares each text form with the input.
// Because the forms are distinct, at most one can match. For example, "exam" gives exam, while
// "Exam / Quiz" or "Exam" gives nothing.
std::optional<ContentCategory> contentCategoryFromText(QStringView text)
{
    // The lookup depends on allContentCategories listing every case. A case left out of that array
    // could be written but never read back.
    for (const ContentCategory category : allContentCategories) {
        if (textForm(category) == text)
            return category;
    }
    return std::nullopt;
}
