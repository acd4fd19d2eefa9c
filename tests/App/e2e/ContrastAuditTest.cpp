// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The contrast audit the screen walks rely on: with every text in scope it finds a faint label
// laid straight on a screen (not only a control's text), counts an item's opacity, lets large text
// pass at 3:1, and leaves alone what a clipping list has scrolled out of view.
#include "ContrastAudit.h"
#include "ScreenCapture.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace contrastaudit {

const char *scene = R"(import QtQuick
import QtQuick.Controls
Window {
    width: 420; height: 300; visible: true; color: "white"
    Column {
        x: 10; y: 10; spacing: 8
        Text { text: "faint caption"; font.pixelSize: 12; color: "#aaaaaa" }
        Text { text: "readable caption"; font.pixelSize: 12; color: "#6a6a6a" }
        Text { text: "faded by its item"; font.pixelSize: 12; color: "#6a6a6a"; opacity: 0.45 }
        Text { text: "large heading"; font.pixelSize: 26; color: "#8f8f8f" }
        Text { text: "small in the same grey"; font.pixelSize: 12; color: "#8f8f8f" }
        Button { text: "button text"; palette.buttonText: "#6a6a6a" }
    }
    Flickable {
        x: 250; y: 10; width: 150; height: 40; clip: true
        contentHeight: 400; contentY: 0
        Text { y: 200; text: "scrolled away"; font.pixelSize: 12; color: "#eeeeee" }
    }
}
)";

QStringList texts(const QList<ContrastAudit::Finding> &findings)
{
    QStringList found;
    for (const auto &finding : findings)
        found.append(finding.text);
    found.sort();
    return found;
}

} // namespace contrastaudit

TEST(ContrastAudit, EveryTextOnTheScreenIsMeasuredWhenAsked)
{
    WebTestEnvironment environment;
    ScreenHarness harness;
    QQmlComponent component(&harness.engine());
    component.setData(contrastaudit::scene, QUrl(QStringLiteral("qrc:/contrastaudit/Scene.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage shot = ScreenCapture::settledGrab(window);
    ASSERT_FALSE(shot.isNull());

    const auto everyText =
        ContrastAudit::lowContrastTexts(window, shot, ContrastAudit::minimumRatio, ContrastAudit::Scope::allTexts);
    EXPECT_EQ(contrastaudit::texts(everyText),
              (QStringList{"faded by its item", "faint caption", "small in the same grey"}));
    for (const auto &finding : everyText) {
        EXPECT_LT(finding.ratio, 4.5) << ContrastAudit::describe(finding).toStdString();
        EXPECT_EQ(finding.required, 4.5);
        EXPECT_EQ(finding.background, QColor(Qt::white)) << finding.text.toStdString();
    }
    // Only a control's text in the narrower scope: none of these labels belongs to one.
    EXPECT_EQ(contrastaudit::texts(ContrastAudit::lowContrastTexts(window, shot)), QStringList());
    // Within one item only what lies below it.
    QQuickItem *column = window->contentItem()->childItems().value(0);
    ASSERT_TRUE(column);
    EXPECT_EQ(contrastaudit::texts(ContrastAudit::lowContrastTexts(window, shot, ContrastAudit::minimumRatio,
                                                                   ContrastAudit::Scope::allTexts, column))
                  .size(),
              3);

    QFont large;
    large.setPixelSize(24);
    EXPECT_TRUE(ContrastAudit::isLargeText(large));
    large.setPixelSize(19);
    EXPECT_FALSE(ContrastAudit::isLargeText(large));
    large.setBold(true);
    EXPECT_TRUE(ContrastAudit::isLargeText(large));
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}
