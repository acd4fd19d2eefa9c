// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The application-wide notification bus. Menus, the settings screen and the calendar managers
// have no reference to the main window; they post a named notification here and whoever observes
// that name (connected to `posted`) reacts. Posting is synchronous: observers on the same thread
// run before post() returns.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    // The names the main window observes. The text equals the constant's name.
    static inline const QString navigateToTab = QStringLiteral("navigateToTab");
    static inline const QString syncDataRequested = QStringLiteral("syncDataRequested");
    static inline const QString settingsDidClearCache = QStringLiteral("settingsDidClearCache");
    static inline const QString googleCalendarSyncRequested = QStringLiteral("googleCalendarSyncRequested");
    static inline const QString appleCalendarSyncRequested = QStringLiteral("appleCalendarSyncRequested");
    static inline const QString googleCalendarDidConnect = QStringLiteral("googleCalendarDidConnect");
    // A Canvas session manager signed out: what outlives any one manager (the study browser's
    // stored profile) is wiped.
    static inline const QString canvasDidSignOut = QStringLiteral("canvasDidSignOut");

    static NotificationCenter &shared();

    explicit NotificationCenter(QObject *parent = nullptr);

    // `object` is what the poster hands over (for "navigateToTab" the tab value); an invalid
    // QVariant means no object. Observers check the object's type themselves.
    Q_INVOKABLE void post(const QString &name, const QVariant &object = {});

Q_SIGNALS:
    void posted(const QString &name, const QVariant &object);
};
