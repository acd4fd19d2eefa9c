// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "support/HangTimeout.h"
#include "support/QuickFrames.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Keeps pictures of a window in the light and the dark appearance at the smallest window size and
// at a large one, as <name>-<light|dark>-<width>x<height>.png in $VEMPARISTO_SCREENSHOT_DIR (none
// when it is not set), then returns to the light appearance at the smallest size.
inline void keepScreenPictures(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
    for (const char *mode : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            window.resize(size);
            window.setColor(Theme::windowBackground());
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == size; }, hangTimeoutMs)) << name.toStdString();
            const QImage picture = grabAtRest(window); // laid out, the dialogs' transitions done
            EXPECT_FALSE(picture.isNull()) << name.toStdString();
            if (!folder.isEmpty() && QDir().mkpath(folder))
                picture.save(QStringLiteral("%1/%2-%3-%4x%5.png")
                                 .arg(folder, name, QString::fromLatin1(mode))
                                 .arg(size.width())
                                 .arg(size.height()));
        }
    }
    DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("light"));
    window.resize(900, 600);
}
