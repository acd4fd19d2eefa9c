// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// A missed question: one line until opened, then the student's answer, the correct answer and
// the explanation.
Rectangle {
    id: root
    property var question
    property var userAnswer // absent when the attempt holds no answer for it
    property bool isExpanded: false
    readonly property color red: ExamFormat.color("red", Theme.isDark)

    implicitHeight: column.implicitHeight
    radius: 8
    color: Qt.alpha(red, 0.02)
    border.width: 1
    border.color: Qt.alpha(red, 0.08)

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 20
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                spacing: 10
                SymbolIcon { name: "xmark.circle.fill"; size: 14; color: Qt.alpha(root.red, 0.6) }
                Text {
                    text: "Q" + (root.question ? root.question.number : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: Theme.secondaryText
                }
                MathTextView {
                    Layout.fillWidth: true
                    text: root.question ? root.question.text : ""
                    font.pixelSize: 12
                    color: Theme.primaryText
                    maximumLineCount: root.isExpanded ? 0 : 1
                    clip: !root.isExpanded
                    Layout.maximumHeight: root.isExpanded ? Infinity : 40
                }
                SymbolIcon {
                    name: root.isExpanded ? "chevron.up" : "chevron.down"
                    size: 10
                    color: Theme.secondaryText
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.isExpanded = !root.isExpanded
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            visible: root.isExpanded
            spacing: 8
            RowLayout {
                visible: root.userAnswer !== undefined && root.userAnswer !== null
                spacing: 6
                Text { text: "Your answer:"; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.secondaryText }
                MathTextView {
                    Layout.fillWidth: true
                    text: root.userAnswer ? ExamFormat.answerDisplayText(root.question, root.userAnswer.selectedAnswer) : ""
                    font.pixelSize: 11
                    color: Theme.readableText(root.red)
                }
            }
            RowLayout {
                spacing: 6
                Text { text: "Correct answer:"; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.secondaryText }
                MathTextView {
                    Layout.fillWidth: true
                    text: root.question ? ExamFormat.answerDisplayText(root.question, root.question.correctAnswer) : ""
                    font.pixelSize: 11
                    color: Theme.readableText(ExamFormat.color("green", Theme.isDark))
                }
            }
            MathTextView {
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: root.question ? root.question.explanation : ""
                font.pixelSize: 12
                color: Qt.alpha(Theme.primaryText, 0.8)
                lineSpacing: 3
            }
        }
    }
}
