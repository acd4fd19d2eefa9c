// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// The generated exam's summary: title, counts, difficulty mix and topics, how it works, "Start Exam".
ColumnLayout {
    id: root
    required property PracticeExamViewModel vm
    property var exam
    signal dismiss()

    readonly property int questionCount: exam ? exam.questionCount : 0
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        Item {
            objectName: "backControl"
            implicitWidth: back.implicitWidth
            implicitHeight: back.implicitHeight
            Row {
                id: back
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron.left"; size: 13; color: Theme.secondaryText }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Back"; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.secondaryText }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.dismiss() }
        }
        Item { Layout.fillWidth: true }
    }
    // Scrolls when a long title makes the summary taller than the window's room, so "Start Exam"
    // can always be reached.
    Flickable {
        id: scroller
        objectName: "readyScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: width
        contentHeight: Math.max(height, summary.implicitHeight + 20)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: summary
            x: 20
            // Centred in the room there is; from the top when a long title makes it taller.
            y: Math.max(10, (scroller.height - implicitHeight) / 2)
            width: scroller.width - 40
            spacing: 32
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88
                radius: 22
                color: Qt.alpha(Theme.accent, 0.08)
                SymbolIcon { anchors.centerIn: parent; name: "checkmark.square.fill"; size: 38; color: Theme.accent }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "examTitle"
                    Layout.fillWidth: true
                    text: root.exam ? root.vm.examTitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: Theme.primaryText
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: root.questionCount + " questions"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.secondaryText
                }
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                StatPill { icon: "number"; label: String(root.questionCount); subtitle: "Questions" }
                StatPill { objectName: "difficultyPill"; icon: "chart.bar"; label: root.vm.difficultySummary; subtitle: "Difficulty" }
                StatPill { icon: "tag"; label: String(root.vm.topicCount); subtitle: "Topics" }
            }
            Column {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                InstructionRow { icon: "1.circle.fill"; text: "Answer each question one at a time" }
                InstructionRow { icon: "2.circle.fill"; text: "Get instant feedback after each answer" }
                InstructionRow { icon: "3.circle.fill"; text: "Review your results and retry missed questions" }
            }
            ExamButton {
                objectName: "startExamButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Start Exam"
                symbol: "play.fill"
                symbolSize: 14
                symbolFirst: true
                horizontalPadding: 40
                verticalPadding: 13
                radius: 12
                onClicked: root.vm.startExam()
            }
        }
    }
}
