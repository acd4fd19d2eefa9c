// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.CanvasAuth

// "Reconnect to …": asks for a new sign-in when the stored session has expired. The main window
// shows it while the session manager's `sessionExpired` is true; lowering that flag closes it.
Rectangle {
    id: sheet

    property CanvasAuthManager authManager
    readonly property alias model: reAuthModel

    implicitWidth: 700
    implicitHeight: 650
    color: Theme.windowBackground

    ReAuthSheetModel {
        id: reAuthModel
        authManager: sheet.authManager
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: reAuthModel.signOut()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: titleBlock.implicitHeight + 24
            color: Theme.windowBackground
            ColumnLayout {
                id: titleBlock
                anchors.centerIn: parent
                spacing: 2
                Text {
                    text: reAuthModel.title
                    textFormat: Text.PlainText
                    font.pointSize: Theme.headlineSize
                    font.bold: true
                    color: Theme.primaryText
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: reAuthModel.displayAddress
                    textFormat: Text.PlainText
                    font.pointSize: Theme.captionSize
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.secondaryText; opacity: 0.3 }

        Item {
            objectName: "failurePanel"
            visible: reAuthModel.showFailure
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 16
                SymbolIcon {
                    name: "exclamationmark.triangle"
                    size: 40
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: "Unable to reconnect -- please sign out and try again."
                    textFormat: Text.PlainText
                    font.pointSize: Theme.bodySize
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    Layout.alignment: Qt.AlignHCenter
                }
                Button {
                    objectName: "signOutButton"
                    text: "Sign Out"
                    highlighted: true
                    palette.button: Theme.systemRed
                    palette.buttonText: "white"
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: reAuthModel.signOut()
                }
            }
        }

        Loader {
            // The browser goes for good once the failure panel shows.
            active: !reAuthModel.showFailure
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: Item {
                CanvasLoginWebView {
                    anchors.fill: parent
                    canvasURL: reAuthModel.canvasURL
                    onLoginSucceeded: (token) => reAuthModel.handleLoginSuccess(token)
                    onLoginFailed: (message) => reAuthModel.handleLoginFailure(message)
                }
                Rectangle {
                    anchors.fill: parent
                    visible: reAuthModel.isLoading
                    color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.8)
                    ColumnLayout {
                        anchors.centerIn: parent
                        BusyIndicator { running: reAuthModel.isLoading; Layout.alignment: Qt.AlignHCenter }
                        Text {
                            text: "Loading Canvas..."
                            textFormat: Text.PlainText
                            color: Theme.primaryText
                            Layout.alignment: Qt.AlignHCenter
                        }
                    }
                }
                Component.onCompleted: reAuthModel.browserShown()
            }
        }

        Text {
            visible: !reAuthModel.showFailure && reAuthModel.errorMessage.length > 0
            text: reAuthModel.errorMessage
            textFormat: Text.PlainText
            font.pointSize: Theme.captionSize
            color: Theme.dangerText
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.secondaryText; opacity: 0.3 }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: cancelButton.implicitHeight + 24
            color: Theme.windowBackground
            Button {
                id: cancelButton
                objectName: "cancelButton"
                text: "Cancel"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                onClicked: reAuthModel.signOut()
            }
        }
    }
}
