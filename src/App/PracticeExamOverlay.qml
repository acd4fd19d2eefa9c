// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// Covers the window while a practice exam is generated, taken, reviewed or has failed; only
// its dismissal (a reset of the exam) takes it away.
Item {
    id: overlay
    required property MainWindowController controller

    readonly property bool shown: controller.practiceExamShown
    visible: background.opacity > 0

    Rectangle {
        id: background
        anchors.fill: parent
        color: Theme.windowBackground
        opacity: overlay.shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }

        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Practice Exam"
                textFormat: Text.PlainText
                font: Theme.pageTitle
                color: Theme.primaryText
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: "Close"
                enabled: overlay.shown
                onClicked: overlay.controller.dismissPracticeExam()
            }
        }
    }
}
