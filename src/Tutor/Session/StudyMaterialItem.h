// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// One course material the student can pick for the study tools.
struct StudyMaterialItem
{
    enum class MaterialType { page, moduleItem, file, announcement, discussion, assignment, syllabus };

    QString id;
    QString title;
    MaterialType type = MaterialType::page;
    qint64 courseId = 0;
    QString courseName;
    std::optional<QString> content; // absent and empty are different materials
    std::optional<QString> htmlUrl;

    friend bool operator==(const StudyMaterialItem &, const StudyMaterialItem &) = default;
};

inline constexpr std::array<StudyMaterialItem::MaterialType, 7> allMaterialTypes = {
    StudyMaterialItem::MaterialType::page,         StudyMaterialItem::MaterialType::moduleItem,
    StudyMaterialItem::MaterialType::file,         StudyMaterialItem::MaterialType::announcement,
    StudyMaterialItem::MaterialType::discussion,   StudyMaterialItem::MaterialType::assignment,
    StudyMaterialItem::MaterialType::syllabus,
};

namespace MaterialTypes {
// "Page", "Module Item", "File", "Announcement", "Discussion", "Assignment", "Syllabus".
QString textForm(StudyMaterialItem::MaterialType type);
std::optional<StudyMaterialItem::MaterialType> fromText(QStringView text);
} // namespace MaterialTypes

inline size_t qHash(StudyMaterialItem::MaterialType type, size_t seed = 0) noexcept
{
    return qHash(MaterialTypes::textForm(type), seed);
}

size_t qHash(const StudyMaterialItem &item, size_t seed = 0) noexcept;
