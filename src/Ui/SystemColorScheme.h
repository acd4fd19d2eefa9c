// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

// Whether the desktop prefers a dark appearance. Qt 6.4 cannot tell, so this asks the
// freedesktop settings portal ("org.freedesktop.appearance" "color-scheme") without blocking and
// follows its SettingChanged signal; with no portal answer (or "no preference") the desktop
// palette's window lightness decides: the palette the application had before the theme put its
// own in place.
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    // The one the theme follows, on the session bus.
    static SystemColorScheme &shared();
    // One that asks the portal on `bus` and follows it there (tests use a bus of their own).
    explicit SystemColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    bool prefersDark() const { return m_portalPrefersDark.value_or(m_desktopPaletteIsDark); }

    // The portal's color-scheme value (possibly wrapped in variants): true for 1 (dark), false for
    // 2 (light), nothing for 0 (no preference) or anything unreadable.
    static std::optional<bool> prefersDarkFromPortalValue(const QVariant &value);

    // Tests set the portal's answer directly (nothing = no portal).
    void setPortalValueForTesting(const QVariant &value) { applyPortalValue(value); }

Q_SIGNALS:
    void prefersDarkChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void applyPortalValue(const QVariant &value);
    static bool paletteIsDark();

    std::optional<bool> m_portalPrefersDark;
    // A change announced before the start-up read is answered is newer than that answer.
    bool m_changeAnnounced = false;
    // Read once, before the theme replaces the application palette with its own.
    bool m_desktopPaletteIsDark = paletteIsDark();
};
