// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// One choice after the answer: green when it is the correct one, red when it was the wrong pick.
Rectangle {
    id: root
    property var choice
    property bool isCorrect: false
    property bool wasWrong: false
    readonly property color mark: isCorrect ? ExamFormat.color("green", Theme.isDark)
                                            : wasWrong ? ExamFormat.color("red", Theme.isDark) : Theme.secondaryText
    // The mark's colour as the letter's text, deep enough to read in its circle.
    readonly property color markText: Theme.readableText(mark)

    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: isCorrect || wasWrong ? Qt.alpha(mark, 0.05) : "transparent"
    border.width: isCorrect || wasWrong ? 1.5 : 1
    border.color: isCorrect || wasWrong ? Qt.alpha(mark, 0.25) : Qt.alpha(Theme.primaryText, 0.06)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12
        Rectangle {
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: Theme.pillFill(root.markText)
            Text {
                anchors.centerIn: parent
                text: root.choice ? root.choice.label.toUpperCase() : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Bold
                color: root.markText
            }
        }
        MathTextView {
            Layout.fillWidth: true
            text: root.choice ? root.choice.text : ""
            font.pixelSize: 13
            color: Theme.primaryText
        }
        SymbolIcon {
            visible: root.isCorrect || root.wasWrong
            name: root.isCorrect ? "checkmark.circle.fill" : "xmark.circle.fill"
            size: 15
            color: root.mark
        }
    }
}
