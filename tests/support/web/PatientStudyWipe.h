// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/StudyWebProfile.h"
#include "support/HangTimeout.h"

#include <chrono>

// While it lives, the study browser's wipe waits for the study windows to close and for the web
// engine to let go of the profile's files as long as a hang takes, not the student's few seconds:
// a loaded machine's engine takes longer, and the wipe would give up and leave the folder for the
// next start, which is not what a test of the wipe itself checks.
struct PatientStudyWipe
{
    PatientStudyWipe()
    {
        const std::chrono::milliseconds bound(hangTimeoutMs);
        StudyWebProfile::setWipeTimingForTesting({bound, bound, std::chrono::milliseconds(50)});
    }
    ~PatientStudyWipe() { StudyWebProfile::setWipeTimingForTesting({}); }
    PatientStudyWipe(const PatientStudyWipe &) = delete;
    PatientStudyWipe &operator=(const PatientStudyWipe &) = delete;
};
