// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The check the screen walks use for "every control can be reached at the smallest window": it
// names a control outside the window, one cut off by a box that cannot scroll and one beyond a
// scrollable area's content, and passes one that its area can scroll to, or that is hidden.
#include "support/HangTimeout.h"
#include "support/ReachAudit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(ReachAudit, NamesTheControlsAStudentCannotBringIntoView)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300
    Button { objectName: "inWindow"; text: "In"; x: 10; y: 10 }
    Button { objectName: "belowWindow"; text: "Below"; x: 10; y: 320 }
    Item {
        width: 200; height: 40; y: 60; clip: true
        Button { objectName: "clipped"; text: "Cut off"; y: 50 }
    }
    Flickable {
        y: 120; width: 200; height: 100; clip: true
        contentHeight: 400
        Button { objectName: "scrolledTo"; text: "Scroll to me"; y: 300 }
        Button { objectName: "beyondContent"; text: "Beyond"; y: 450 }
    }
    Button { objectName: "hidden"; text: "Hidden"; y: 500; visible: false }
    Button { objectName: "disabled"; text: "Disabled"; y: 500; enabled: false }
})", QUrl(QStringLiteral("qrc:/test/ReachProbe.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));

    QStringList named;
    for (const ReachAudit::Finding &finding : ReachAudit::unreachableControls(window))
        named << finding.control.section(QLatin1Char('"'), 1, 1);
    named.sort();
    EXPECT_EQ(named.join(u' ').toStdString(), "belowWindow beyondContent clipped");
}
