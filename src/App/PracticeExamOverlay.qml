// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto
import Vemparisto.Ui
import Vemparisto.PracticeExam

// Covers the window while a practice exam is generated, taken, reviewed or has failed; only
// its dismissal (a reset of the exam) takes it away.
Item {
    id: overlay
    // A window-wide layer: only what it shows can be seen and used while it is up.
    objectName: "modalLayer"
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

        // Nothing beneath reacts while the exam covers it; once dismissed, the fade-out takes no
        // clicks, so the screen beneath answers at once.
        MouseArea {
            anchors.fill: parent
            enabled: overlay.shown
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }

        Loader {
            anchors.fill: parent
            active: overlay.shown
            focus: overlay.shown
            sourceComponent: PracticeExamView {
                vm: overlay.controller.hub.practiceExamVM
                onDismiss: overlay.controller.dismissPracticeExam()
            }
        }
    }
}
