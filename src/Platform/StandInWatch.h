// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// This computer's looks at a lock's stand-in that another computer's app holds. That app touches
// it every minute or so; whether it still does is told by whether the stand-in changes between two
// looks of this computer, timed by this computer's clock alone (the other computer's clock may be
// off by any amount, and its times are what the file shows). Each look is noted in the user's
// runtime folder, so that the looks of later launches count too.
namespace StandInWatch {

// A stand-in as a look finds it: any change of its holder (a touch, a rewrite, a replacement)
// changes one of these.
struct Look
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    qint64 size = 0;

    bool operator==(const Look &) const = default;
};

// How long this computer has seen the stand-in at `standIn` as `look` (unchanged): nothing at the
// first look and after a change, which this look notes for the next; none where no note can be
// kept (no runtime folder of the user's alone, or it cannot be written). `bootKey` names this
// computer's boot: a note of an earlier boot counts for nothing.
std::optional<std::chrono::milliseconds> unchangedFor(const QString &standIn, const Look &look,
                                                      const QByteArray &bootKey);

// Tests move this computer's clock on, as the minutes between two launches would.
void setClockOffsetForTesting(std::chrono::milliseconds offset);

} // namespace StandInWatch
