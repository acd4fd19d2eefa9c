// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"

#include <QList>

// Orders assignments by due date, in place and stably: earliest first, assignments without a
// parsable due date last, ties in their input order. The calendar uses the same order per day.
void sortAssignmentsByDueDate(QList<CanvasAssignment> &assignments);
