// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// One topic of the breakdown: mastery symbol, name, bar, count and mastery label.
Rectangle {
    id: root
    property var result
    readonly property color tint: ExamFormat.color(ExamFormat.scoreColor(result ? result.percentage : 0), Theme.isDark)
    // The score's colour as text, deep enough to read on the row and in its capsule.
    readonly property color textTint: Theme.readableText(tint)

    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Qt.alpha(Theme.primaryText, 0.02)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: 24
            name: root.result ? root.result.masterySymbol : ""
            size: 14
            color: root.tint
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: root.result ? root.result.topic : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.primaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 6
                radius: 3
                color: Qt.alpha(Theme.primaryText, 0.06)
                Rectangle {
                    height: parent.height
                    radius: 3
                    width: Math.max(0, parent.width * (root.result ? root.result.percentage : 0) / 100)
                    color: root.tint
                }
            }
        }
        Text {
            Layout.preferredWidth: 35
            horizontalAlignment: Text.AlignRight
            text: root.result ? root.result.correct + "/" + root.result.total : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        Item {
            Layout.preferredWidth: 85
            implicitHeight: capsule.implicitHeight
            Rectangle {
                id: capsule
                anchors.centerIn: parent
                implicitWidth: masteryText.implicitWidth + 16
                implicitHeight: masteryText.implicitHeight + 6
                radius: height / 2
                color: Theme.pillFill(root.textTint)
                Text {
                    id: masteryText
                    anchors.centerIn: parent
                    text: root.result ? root.result.masteryLabel : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: root.textTint
                }
            }
        }
    }
}
