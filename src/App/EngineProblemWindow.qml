// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// Shown in place of the app when its browser engine cannot start (BrowserEngineCheck): what is
// wrong and what to do, instead of a window that vanishes at the first sign-in.
ApplicationWindow {
    id: window

    required property string heading
    required property string message

    title: "Vemparisto"
    width: 900
    height: 600
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: Theme.windowBackground

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 96, 520)
        spacing: 16

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "exclamationmark.triangle.fill"
            size: 44
            color: Theme.systemOrange
        }
        Label {
            objectName: "engineProblemHeading"
            Layout.fillWidth: true
            text: window.heading
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: Theme.pageTitle
            color: Theme.primaryText
        }
        Label {
            objectName: "engineProblemMessage"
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
            objectName: "quitButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            kind: "primary"
            text: "Quit"
            focus: true
            onClicked: Qt.quit()
        }
    }
}
