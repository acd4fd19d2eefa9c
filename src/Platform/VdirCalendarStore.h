// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/CalendarStore.h"

#include <QHash>

#include <mutex>

// The system calendar as a folder of iCalendar files, the "vdir" layout that khal and vdirsyncer
// read and sync: one sub-folder per calendar holding "displayname" and "color" files and one
// "<UID>.ics" per event. The whole folder is one local source. A calendar takes changes when its
// folder's mode bits let this user write (not access(): as root that answers yes to everything).
// Commit writes each event file atomically. A calendar this application makes holds a mark file
// beside "displayname" (which other readers leave alone: they read only the ".ics" files); it is
// built whole under a hidden name and renamed into place, so no kill leaves a calendar without it.
class VdirCalendarStore : public CalendarStore
{
public:
    // `VEMPARISTO_CALENDAR_DIR`, else "~/.calendars".
    static QString defaultRoot();
    static inline const QString localSourceId = QStringLiteral("local");
    static inline const QString madeByThisAppFile = QStringLiteral(".vemparisto");
    // Beside the calendars in the calendars folder when open() made that folder: it may go with
    // the app's data (readers of the folder pass over files and hidden names).
    static inline const QString madeRootFile = QStringLiteral(".vemparisto-made-this-folder");
    // The hidden folder a new calendar is built in ("<prefix>XXXXXX"); readers of the calendars
    // folder pass over hidden names.
    static inline const QString unfinishedCalendarPrefix = QStringLiteral(".vemparisto-new-");
    // A calendar being removed is first renamed to a hidden "<prefix>XXXXXX": what a kill leaves
    // of it is out of every reader's sight and goes at the next start.
    static inline const QString removedCalendarPrefix = QStringLiteral(".vemparisto-gone-");

    explicit VdirCalendarStore(QString root);

    QString root() const { return m_root; }
    // Creates the calendars folder (owner-only) when it is missing, marked as the app's.
    Result<void> open() override;
    // Removes the calendars folder at `root` when the app made it and nothing is left in it but
    // the mark: nothing of the student's, no calendar. True when it went.
    static bool removeRootIfOnlyOwn(const QString &root);

    void refreshSources() override {}
    QList<Source> sources() const override;
    QList<Calendar> calendars() const override;
    std::optional<Calendar> calendar(const QString &id) const override;
    // The calendar in the folder "default", else the first one.
    std::optional<Calendar> defaultCalendar() const override;
    Result<Calendar> createCalendar(const QString &title, const QString &sourceId, const QColor &color) override;
    Result<void> removeCalendar(const QString &id) override;
    // Files the student (or a program that syncs the folder) put in the app's calendar keep it:
    // then the app's events go first and its mark last, so that a kill in between leaves a folder
    // still marked for the next clean-up to finish.
    Result<OwnCalendarRemoval> removeOwnCalendar(const QString &id, const QString &ownUidPrefix) override;
    // Temporary copies of a write that a kill interrupted, in a calendar this application made,
    // and calendars a kill left unfinished: a hidden build folder, or (as earlier versions made
    // calendars in place) a folder holding nothing but the app's mark or its temporary copy.
    // Only what has not been touched for a minute goes: another window may be writing it now.
    // A calendar whose removal a kill interrupted goes at once: nothing writes there any more.
    void removeLeftovers(const QStringList &ownCalendarIds) override;

    QStringList eventIds(const QString &calendarId) const override;
    std::optional<Event> event(const QString &id) const override;
    Result<QString> saveEvent(const Event &event) override;
    Result<void> removeEvent(const QString &id) override;
    Result<void> commit() override;
    void reset() override { m_pending.clear(); m_pendingOrder.clear(); }

    QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendarIds,
                        QStringList *cutShort = nullptr) const override;
    // A calendar folder that cannot be listed.
    QList<Unreadable> unreadableCalendars(const QStringList &calendarIds) const override;

    // Whether the mode bits of `path` let this process's user write it.
    static bool modeAllowsWriting(const QString &path);

private:
    QString calendarPath(const QString &id) const;
    // The file of "<calendar>/<uid>", or nothing for an identifier that would leave its folder.
    std::optional<QString> eventPath(const QString &id) const;

    QString m_root;
    // Identifier → the event to write, or nothing to remove it.
    QHash<QString, std::optional<Event>> m_pending;
    QStringList m_pendingOrder;
    // Calendar → the name its "displayname" last gave, for when its folder cannot be read.
    mutable std::mutex m_namesMutex;
    mutable QHash<QString, QString> m_namesSeen;
};
