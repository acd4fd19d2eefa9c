// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolsLog.h"

#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(lcStudyTools, "com.vemparisto.canvas", "StudyTools")
