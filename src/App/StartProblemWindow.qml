// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// Shown in place of the app when it cannot start (its browser engine cannot, or another app holds
// its data folder) and while a launch waits for an app that is still starting: what is going on
// and what to do, instead of nothing at all. The addresses the launch carried are shown apart, to
// be copied. Escape closes it, as its button does.
ApplicationWindow {
    id: window

    required property string heading
    required property string message
    // Waiting for an app that is still starting: the student may stop waiting.
    property bool waiting: false
    // What became of the launch's addresses, and the addresses.
    property string addressNote: ""
    property var addresses: []

    signal stopWaiting()

    title: "Vemparisto"
    width: 900
    height: 600
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: Theme.windowBackground

    // Its frame fits the screen, also one smaller than the window's usual size; nothing is kept.
    WindowGeometry {
        window: window
        remembered: false
    }

    onClosing: if (window.waiting) window.stopWaiting()

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: window.close()
    }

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
        Label {
            objectName: "startProblemAddressNote"
            Layout.fillWidth: true
            visible: window.addresses.length > 0
            text: window.addressNote + ":"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.bodySize
            color: Theme.secondaryText
        }
        // Selectable, to be copied whole or in part.
        TextArea {
            id: addressField
            objectName: "startProblemAddresses"
            Layout.fillWidth: true
            visible: window.addresses.length > 0
            text: window.addresses.join("\n")
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            horizontalAlignment: TextEdit.AlignHCenter
            font.pixelSize: Theme.bodySize
            color: Theme.primaryText
            selectedTextColor: "white"
            selectionColor: Theme.accent
            background: Rectangle {
                radius: 8
                color: Theme.subtleFill
                border.width: 1
                border.color: Theme.separatorLine
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            spacing: 8
            AppButton {
                objectName: "startProblemCopyButton"
                visible: window.addresses.length > 0
                kind: "secondary"
                text: window.addresses.length > 1 ? "Copy Addresses" : "Copy Address"
                onClicked: {
                    addressField.selectAll()
                    addressField.copy()
                    addressField.deselect()
                }
            }
            AppButton {
                objectName: "startProblemButton"
                kind: window.waiting ? "secondary" : "primary"
                text: window.waiting ? "Stop Waiting" : "Quit"
                focus: true
                onClicked: window.waiting ? window.stopWaiting() : Qt.quit()
            }
        }
    }
}
