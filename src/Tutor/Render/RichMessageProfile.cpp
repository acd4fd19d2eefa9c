// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Render/RichMessageProfile.h"

#include <QCoreApplication>
#include <QQuickWebEngineProfile>

QQuickWebEngineProfile *RichMessageProfile::shared()
{
    // Parented to the application so it outlives every message view and goes before the engine.
    static QQuickWebEngineProfile *profile = [] {
        auto *made = new QQuickWebEngineProfile(QCoreApplication::instance());
        made->setOffTheRecord(true);
        made->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
        return made;
    }();
    return profile;
}
