// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
import Vemparisto.PracticeExam

// While the exam is written: pulsing circles, the progress line, a spinner and "Cancel" (Escape
// does the same), which ends the exam and returns to where the student was; a reply that comes
// later is dropped.
FocusScope {
    id: root
    property string progress
    property real pulseScale: 1.0
    signal cancel()

    Component.onCompleted: forceActiveFocus()
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        root.cancel()
    }

    SequentialAnimation on pulseScale {
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.12; duration: 1800; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.12; to: 1.0; duration: 1800; easing.type: Easing.InOutQuad }
    }

    Column {
        anchors.centerIn: parent
        spacing: 28

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 140
            height: 140
            Rectangle {
                anchors.centerIn: parent
                width: 110; height: 110; radius: 55
                color: Qt.alpha(Theme.accent, 0.06)
                scale: root.pulseScale
            }
            Rectangle {
                anchors.centerIn: parent
                width: 140; height: 140; radius: 70
                color: Qt.alpha(Theme.accent, 0.03)
                scale: root.pulseScale * 0.95
            }
            SymbolIcon {
                anchors.centerIn: parent
                name: "sparkles"
                size: 38
                color: Theme.accent
                opacity: 0.75 + (root.pulseScale - 1.0) * 2
            }
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Creating Your Exam"
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                objectName: "generationProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.progress
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
            }
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            scale: 0.8
        }
        AppButton {
            objectName: "cancelGenerationButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Cancel"
            onClicked: root.cancel()
        }
    }
}
