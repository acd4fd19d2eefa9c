// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// What an account deletion did on this computer, as the student is told it: the places it
// emptied, what it could not remove (which the student can remove by hand) and what goes only at
// a later start. A later start tells only what it did itself.
struct DeletionOutcome
{
    // Where the deletion ended: in the app; at a start after a kill; at a start that removed
    // what an earlier end had to leave (the sign-ins, in a keyring out of reach or a file that
    // could not be removed); or at a start that tells what an earlier end left untold (a kill
    // took it before its notice went).
    enum class End { inApp, afterInterruption, afterEarlierEnd, untoldBefore };
    End end = End::inApp;
    // The backend had not confirmed the account's deletion when the run was interrupted.
    bool accountMayRemain = false;
    // A note of the deletion's progress could not be written: a kill would have left it unfinished.
    bool progressUnnoted = false;
    QStringList removed;
    QStringList notRemoved;
    QStringList untilNextStart;
};
