// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// The study session's layer: it enters from the trailing edge with a fade while the hub holds
// an open session, and leaves the same way when closed.
Item {
    id: layer
    required property MainWindowController controller

    readonly property bool shown: controller.studySessionShown
    visible: panel.opacity > 0

    Rectangle {
        id: panel
        width: parent.width
        height: parent.height
        x: layer.shown ? 0 : layer.width
        opacity: layer.shown ? 1 : 0
        color: Theme.windowBackground

        Behavior on x {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        // Keeps clicks from reaching the window beneath.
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
                text: layer.controller.studySessionTitle
                textFormat: Text.PlainText
                font: Theme.pageTitle
                color: Theme.primaryText
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: "Close"
                enabled: layer.shown
                onClicked: layer.controller.closeStudySession()
            }
        }
    }
}
