// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// Shown in place of the app when it cannot start (its browser engine cannot, or another app holds
// its data folder) and while a launch waits for an app that is still starting: what is going on
// and what to do, instead of nothing at all.
ApplicationWindow {
    id: window

    required property string heading
    required property string message
    // Waiting for an app that is still starting: the student may stop waiting.
    property bool waiting: false

    signal stopWaiting()

    title: "Vemparisto"
    width: 900
    height: 600
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: Theme.windowBackground

    onClosing: if (window.waiting) window.stopWaiting()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 96, 520)
        spacing: 16

        BusyIndicator {
            objectName: "startWaitingIndicator"
            Layout.alignment: Qt.AlignHCenter
            visible: window.waiting
            running: window.waiting
        }
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            visible: !window.waiting
            name: "exclamationmark.triangle.fill"
            size: 44
            color: Theme.systemOrange
        }
        Label {
            objectName: "startProblemHeading"
            Layout.fillWidth: true
            text: window.heading
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: Theme.pageTitle
            color: Theme.primaryText
        }
        Label {
            objectName: "startProblemMessage"
            Layout.fillWidth: true
            text: window.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodySize
            color: Theme.secondaryText
            lineHeight: 1.2
        }
        AppButton {
            objectName: "startProblemButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            kind: window.waiting ? "secondary" : "primary"
            text: window.waiting ? "Stop Waiting" : "Quit"
            focus: true
            onClicked: window.waiting ? window.stopWaiting() : Qt.quit()
        }
    }
}
