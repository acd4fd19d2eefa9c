// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.CanvasAuth

// "Sign in to Canvas": the sign-in browser on the chosen school, with its address and a close
// button above it.
Rectangle {
    id: sheet

    property string canvasURL
    property CanvasAuthManager authManager
    readonly property alias model: sheetModel
    readonly property alias browser: loginBrowser

    signal dismissRequested()
    signal credentialsCaptured(string token)

    implicitWidth: 800
    implicitHeight: 700
    color: Theme.windowBackground

    SignInSheetModel {
        id: sheetModel
        canvasURL: sheet.canvasURL
        authManager: sheet.authManager
        onDismissRequested: sheet.dismissRequested()
        onCredentialsCaptured: (token) => sheet.credentialsCaptured(token)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: titleRow.implicitHeight + 24
            color: Theme.windowBackground
            RowLayout {
                id: titleRow
                anchors.fill: parent
                anchors.margins: 12
                AbstractButton {
                    objectName: "closeButton"
                    contentItem: SymbolIcon { name: "xmark.circle.fill"; size: Theme.title2Size; color: Theme.secondaryText }
                    onClicked: sheet.dismissRequested()
                }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    spacing: 2
                    Text {
                        text: "Sign in to Canvas"
                        textFormat: Text.PlainText
                        font.pointSize: Theme.headlineSize
                        font.bold: true
                        color: Theme.primaryText
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Text {
                        text: sheetModel.displayAddress
                        textFormat: Text.PlainText
                        font.pointSize: Theme.captionSize
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
                Item { Layout.fillWidth: true }
                SymbolIcon { name: "xmark.circle.fill"; size: Theme.title2Size; opacity: 0 }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.secondaryText; opacity: 0.3 }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            CanvasLoginWebView {
                id: loginBrowser
                anchors.fill: parent
                canvasURL: sheet.canvasURL
                onLoginSucceeded: (token) => sheetModel.handleLoginSuccess(token)
                onLoginFailed: (message) => sheetModel.handleLoginFailure(message)
            }

            Rectangle {
                objectName: "loadingCurtain"
                anchors.fill: parent
                visible: sheetModel.isLoading
                color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.8)
                ColumnLayout {
                    anchors.centerIn: parent
                    BusyIndicator { running: sheetModel.isLoading; Layout.alignment: Qt.AlignHCenter }
                    Text {
                        text: "Loading Canvas..."
                        textFormat: Text.PlainText
                        color: Theme.primaryText
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
            }

            Component.onCompleted: sheetModel.browserShown()
        }

        Text {
            objectName: "errorText"
            visible: sheetModel.errorMessage.length > 0
            text: sheetModel.errorMessage
            textFormat: Text.PlainText
            color: Theme.dangerText
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.margins: 12
        }
    }
}
