// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/SessionLog.h"

#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(lcStudySession, "com.vemparisto.canvas", "StudySession")
