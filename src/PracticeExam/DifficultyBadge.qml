// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// The difficulty word on a capsule in its colour.
Rectangle {
    id: root
    property int difficulty: 1
    readonly property color tint: ExamFormat.color(ExamFormat.difficultyColor(difficulty), Theme.isDark)
    readonly property color textTint: Theme.readableText(tint)
    implicitWidth: word.implicitWidth + 16
    implicitHeight: word.implicitHeight + 6
    radius: height / 2
    color: Theme.pillFill(textTint)
    Text {
        id: word
        anchors.centerIn: parent
        text: ExamFormat.difficultyWord(root.difficulty)
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: root.textTint
    }
}
