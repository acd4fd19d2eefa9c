// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// Quit control, "Question n of m", the running accuracy, and the progress segments.
ColumnLayout {
    id: root
    required property PracticeExamViewModel vm
    property int currentIndex: 0
    property int total: 0
    signal quit()

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 12

        Rectangle {
            objectName: "quitControl"
            implicitWidth: quitRow.implicitWidth + 16
            implicitHeight: quitRow.implicitHeight + 8
            radius: 6
            color: Qt.alpha(Theme.primaryText, 0.04)
            Row {
                id: quitRow
                anchors.centerIn: parent
                spacing: 3
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "xmark"; size: 10; color: Theme.secondaryText }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quit"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.quit()
            }
        }
        Item { Layout.fillWidth: true }
        Text {
            text: "Question " + (root.currentIndex + 1) + " of " + root.total
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Qt.alpha(Theme.primaryText, 0.7)
        }
        Item { Layout.fillWidth: true }
        Item {
            implicitWidth: root.vm.runningTotal > 0 ? pill.implicitWidth : 50
            implicitHeight: pill.implicitHeight
            readonly property color pillColor: ExamFormat.color(ExamFormat.accuracyColor(root.vm.runningAccuracy), Theme.isDark)
            readonly property color pillText: Theme.readableText(pillColor)
            Rectangle {
                id: pill
                visible: root.vm.runningTotal > 0
                implicitWidth: pillRow.implicitWidth + 16
                implicitHeight: pillRow.implicitHeight + 8
                radius: 6
                color: Theme.pillFill(parent.pillText)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 4
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: pill.parent.pillColor }
                    Text {
                        text: ExamFormat.percentText(root.vm.runningAccuracy)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: pill.parent.pillText
                    }
                }
            }
        }
    }
    SegmentedProgressBar {
        Layout.fillWidth: true
        total: root.total
        outcomes: root.vm.answerOutcomes
        currentIndex: root.currentIndex
    }
}
