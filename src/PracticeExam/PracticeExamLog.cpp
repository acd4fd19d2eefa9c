// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/PracticeExamLog.h"

#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(practiceExamLog, "com.vemparisto.canvas", "PracticeExam")
