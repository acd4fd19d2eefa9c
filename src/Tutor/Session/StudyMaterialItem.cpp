// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/StudyMaterialItem.h"

namespace MaterialTypes {

// Maps each material type to its display text. fromText matches against this same text, and both
// qHash overloads hash it, so renaming a label changes parsing and hash values together.
QString textForm(StudyMaterialItem::MaterialType type)
{
    using T = StudyMaterialItem::MaterialType;
    switch (type) {
    case T::page: return QStringLiteral("Page");
    case T::moduleItem: return QStringLiteral("Module Item");
    case T::file: return QStringLiteral("File");
    case T::announcement: return QStringLiteral("Announcement");
    case T::discussion: return QStringLiteral("Discussion");
    case T::assignment: return QStringLiteral("Assignment");
    case T::syllabus: return QStringLiteral("Syllabus");
    }
    return {};
}

std::optional<StudyMaterialItem::MaterialType> fromText(QStringView text)
{
    // Linear, case-sensitive search over allMaterialTypes: "Module Item" gives moduleItem, while
    // "module item" or an unknown label gives nullopt.
    for (const auto type : allMaterialTypes)
        if (textForm(type) == text)
            return type;
    return std::nullopt;
}

} // namespace MaterialTypes

size_t qHash(const StudyMaterialItem &item, size_t seed) noexcept
{
    // Absent optionals hash apart from present empty ones, like they compare.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.title);
    // The type is hashed by its label rather than its enum value, the same way the standalone
    // MaterialType qHash does.
    seed = combine(seed, MaterialTypes::textForm(item.type));
    seed = combine(seed, item.courseId);
    seed = combine(seed, item.courseName);
    seed = combine(seed, item.content.has_value());
    seed = combine(seed, item.content.value_or(QString()));
    seed = combine(seed, item.htmlUrl.has_value());
    seed = combine(seed, item.htmlUrl.value_or(QString()));
    return seed;
}
