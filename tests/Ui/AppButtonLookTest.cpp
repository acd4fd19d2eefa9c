// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The app's own button keeps its label readable (4.5:1 on what is drawn under it) in every kind
// and every state a student sees, in both appearances: at rest, hovered, pressed and focused.
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "Ui/ThemePalette.h"
#include "support/PictureColours.h"
#include "support/QuickFrames.h"
#include "support/QuickItems.h"
#include "support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(AppButtonLook, EveryKindAndStateKeepsItsLabelReadableInBothAppearances)
{
    TestEnvironment environment;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Vemparisto.Ui
Window {
    width: 900; height: 200
    color: Theme.windowBackground
    Row {
        x: 20; y: 40; spacing: 20
        Repeater {
            model: ["primary", "secondary", "destructive", "link"]
            AppButton {
                required property string modelData
                objectName: modelData
                kind: modelData
                text: "Save changes to the guide"
                fontSize: 13
            }
        }
    }
})", QUrl(QStringLiteral("qrc:/test/AppButtonProbe.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));

    enum class State { rest, hovered, pressed, focused };
    for (const char *mode : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        window->setColor(Theme::windowBackground());
        for (const char *kind : {"primary", "secondary", "destructive", "link"}) {
            QQuickItem *button = nullptr;
            for (QQuickItem *item : allItemsBelow(window->contentItem()))
                if (item->objectName() == QLatin1String(kind))
                    button = item;
            ASSERT_TRUE(button) << kind;
            const QPoint centre = PictureColours::sceneRect(button).center();
            for (const State state : {State::rest, State::hovered, State::pressed, State::focused}) {
                SCOPED_TRACE(std::string(mode) + " " + kind + " state " + std::to_string(int(state)));
                QTest::mouseMove(window, state == State::rest || state == State::focused ? QPoint(5, 5) : centre);
                if (state == State::pressed)
                    QTest::mousePress(window, Qt::LeftButton, {}, centre);
                if (state == State::focused)
                    button->forceActiveFocus(Qt::TabFocusReason);
                const QImage picture = grabAtRest(*window); // the state's colour transition done
                // The label's box, where the button's own fill (or the window, for a link) lies
                // under the letters.
                QQuickItem *text = nullptr;
                for (QQuickItem *item : allItemsBelow(button))
                    if (item->inherits("QQuickText") && item->property("text").toString().startsWith(u"Save"))
                        text = item;
                ASSERT_TRUE(text);
                const QColor under = PictureColours::dominantColour(picture, PictureColours::sceneRect(text));
                const QColor letters = ThemePalette::blended(text->property("color").value<QColor>(), under);
                EXPECT_GE(ThemePalette::contrastRatio(letters, under), 4.5)
                    << letters.name().toStdString() << " on " << under.name().toStdString();
                if (state == State::pressed)
                    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
                button->setFocus(false);
            }
        }
    }
}
