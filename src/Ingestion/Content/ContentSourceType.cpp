// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Content/ContentSourceType.h"

// The text form is the case name. This overload shares the name textForm with the category
// overload and is chosen by argument type. Some strings, such as "syllabus", appear in both
// enumerations.
QString textForm(ContentSourceType type)
{
    switch (type) {
    case ContentSourceType::page: return QStringLiteral("page");
    case ContentSourceType::syllabus: return QStringLiteral("syllabus");
    case ContentSourceType::assignment: return QStringLiteral("assignment");
    case ContentSourceType::discussion: return QStringLiteral("discussion");
    case ContentSourceType::announcement: return QStringLiteral("announcement");
    case ContentSourceType::file: return QStringLiteral("file");
    case ContentSourceType::moduleHeader: return QStringLiteral("moduleHeader");
    case ContentSourceType::frontPage: return QStringLiteral("frontPage");
    }
    // Reached only for a value outside the declared cases, and yields an empty string.
    return {};
}

// Scans allContentSourceTypes in order and returns the single case whose text form matches.
// "moduleHeader" is still recognised here, so stored items carrying it decode.
std::optional<ContentSourceType> contentSourceTypeFromText(QStringView text)
{
    for (const ContentSourceType type : allContentSourceTypes) {
        if (textForm(type) == text)
            return type;
    }
    return std::nullopt;
}
