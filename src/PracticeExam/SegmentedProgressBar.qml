// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// One thin segment per question: green or red once answered, accent for the current one.
Row {
    id: root
    property int total: 0
    property var outcomes: []
    property int currentIndex: 0
    readonly property var states: ExamFormat.segmentStates(outcomes, total, currentIndex)

    spacing: 1.5
    height: 3.5

    Repeater {
        model: root.states
        Rectangle {
            required property string modelData
            width: root.total > 0 ? (root.width - root.spacing * (root.total - 1)) / root.total : 0
            height: 3.5
            radius: 1.5
            color: {
                switch (modelData) {
                case "correct": return Qt.alpha(ExamFormat.color("green", Theme.isDark), 0.9)
                case "wrong": return Qt.alpha(ExamFormat.color("red", Theme.isDark), 0.7)
                case "current": return Qt.alpha(Theme.accent, 0.6)
                }
                return Qt.alpha(Theme.primaryText, 0.06)
            }
        }
    }
}
