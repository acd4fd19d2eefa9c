// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// "com.vemparisto.canvas.StudySession": every line of the tutor session and its fetching.
Q_DECLARE_LOGGING_CATEGORY(lcStudySession)
