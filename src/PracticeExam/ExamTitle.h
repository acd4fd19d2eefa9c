// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/StudyMaterialItem.h"

#include <QList>
#include <QString>

// The title the exam screens show, from what the student chose rather than from the model's reply,
// which tends to name the first material only: "Practice Exam: Week 3 Slides" for one material; for several, their
// course and how many ("Practice Exam: Introduction to Statistics (3 materials)"), or only how many
// when they come from several courses or the course has no name.
namespace ExamTitle {

QString forMaterials(const QList<StudyMaterialItem> &materials);

} // namespace ExamTitle
