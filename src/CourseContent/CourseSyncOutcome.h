// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How a course sync ended, for its caller (the hub stops its pass at an expired session).
enum class CourseSyncOutcome {
    completed,      // "Sync complete!", a new "sync_meta.json"
    failed,         // "Sync failed": the module list, or every content request, failed
    incomplete,     // "Sync incomplete": something fetched could not be saved (a full disk); no new record
    sessionExpired, // "Sync failed": Canvas no longer accepts the session (the sign-in sheet is up)
    stopped,        // the course's data was cleared or the student signed out of Canvas
    alreadySyncing, // this view model's own sync was running: nothing happened
    // How a sync that began and never ended reads afterwards (the app ended during it, or a
    // sign-out stopped it): no run returns it.
    interrupted,
};
