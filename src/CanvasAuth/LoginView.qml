// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.CanvasAuth

// The Canvas sign-in screen: the product, the features, the session-expired banner and the
// sign-in button, which runs the school picker and then the sign-in sheet.
Page {
    id: screen

    property CanvasAuthManager authManager
    readonly property alias model: loginModel

    implicitWidth: 480
    implicitHeight: 620

    LoginViewModel {
        id: loginModel
        authManager: screen.authManager
        onShowingSchoolPickerChanged: showingSchoolPicker ? pickerPopup.open() : pickerPopup.close()
        onShowingWebLoginChanged: showingWebLogin ? webLoginPopup.open() : webLoginPopup.close()
    }

    header: ToolBar {
        background: Rectangle {
            implicitHeight: 40
            color: Theme.windowBackground
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.separatorLine
            }
        }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                ToolTip.visible: hovered
                ToolTip.text: "Sign out and return to the app login screen"
                onClicked: backDialog.open()
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: "chevron.left"; size: 13; font.weight: Font.DemiBold }
                    Text { text: "Back"; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.primaryText }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    background: Rectangle { color: Theme.windowBackground }

    // Scrolls when the window is too short for the whole screen.
    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, page.implicitHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Shown whenever the window is too short, so the sign-in button below is found.
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

    ColumnLayout {
        id: page
        width: scroller.width
        height: scroller.contentHeight
        spacing: 0

        Rectangle {
            id: band
            objectName: "headerBand"
            // Full height when the window has room; on a short window it gives up what the
            // sign-in button needs to stay in view, down to the name and tagline alone.
            readonly property real fullHeight: 280
            readonly property real roomLeft: scroller.height - mainSection.implicitHeight - banner.implicitHeight
            Layout.fillWidth: true
            implicitHeight: Math.max(bandColumn.implicitHeight + 32, Math.min(fullHeight, roomLeft))
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(Theme.systemBlue.r, Theme.systemBlue.g, Theme.systemBlue.b, 0.8) }
                GradientStop { position: 1.0; color: Qt.rgba(Theme.systemPurple.r, Theme.systemPurple.g, Theme.systemPurple.b, 0.6) }
            }
            ColumnLayout {
                id: bandColumn
                anchors.centerIn: parent
                spacing: 16
                SymbolIcon {
                    name: "book.and.wrench.fill"; size: 64; color: "white"; Layout.alignment: Qt.AlignHCenter
                    visible: band.roomLeft >= band.fullHeight * 0.8
                }
                Text {
                    text: "Vemparisto"
                    textFormat: Text.PlainText
                    font.pixelSize: 36
                    font.bold: true
                    color: "white"
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: "Your AI-powered study companion"
                    textFormat: Text.PlainText
                    font.pointSize: Theme.subheadlineSize
                    color: Qt.rgba(1, 1, 1, 0.9)
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        Rectangle {
            id: banner
            objectName: "expiredBanner"
            readonly property bool shown: screen.authManager !== null && screen.authManager.sessionExpired
            Layout.fillWidth: true
            implicitHeight: shown ? bannerRow.implicitHeight + 24 : 0
            opacity: shown ? 1 : 0
            visible: implicitHeight > 0
            clip: true
            color: Theme.systemOrange
            Behavior on implicitHeight { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            RowLayout {
                id: bannerRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: 12
                spacing: 10
                SymbolIcon { name: "exclamationmark.triangle.fill"; color: "white" }
                Text {
                    text: "Your session expired. Please sign in again."
                    textFormat: Text.PlainText
                    font.pointSize: Theme.subheadlineSize
                    color: "white"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
                AbstractButton {
                    objectName: "bannerCloseButton"
                    contentItem: SymbolIcon { name: "xmark"; size: Theme.captionSize + 4; color: Qt.rgba(1, 1, 1, 0.8) }
                    onClicked: loginModel.dismissExpiredBanner()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: mainSection.implicitHeight
            color: Theme.windowBackground

            ColumnLayout {
                id: mainSection
                anchors.fill: parent
                spacing: 24

                Item { Layout.fillHeight: true; implicitHeight: 8 }

                ColumnLayout {
                    spacing: 16
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    Layout.fillWidth: true
                    Repeater {
                        model: loginModel.features
                        delegate: FeatureRow {
                            required property var modelData
                            icon: modelData.icon
                            title: modelData.title
                            description: modelData.description
                            Layout.fillWidth: true
                        }
                    }
                }

                Text {
                    objectName: "errorText"
                    visible: screen.authManager !== null && screen.authManager.errorMessage.length > 0
                    text: screen.authManager ? screen.authManager.errorMessage : ""
                    textFormat: Text.PlainText
                    font.pointSize: Theme.captionSize
                    color: Theme.dangerText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                }

                AbstractButton {
                    objectName: "signInButton"
                    enabled: !loginModel.isBusy
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    implicitHeight: 50
                    onClicked: loginModel.startSignIn()
                    background: Rectangle {
                        radius: 12
                        opacity: loginModel.isBusy ? 0.55 : 1.0
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: Theme.systemBlue }
                            GradientStop { position: 1.0; color: Theme.systemPurple }
                        }
                    }
                    contentItem: Item {
                        RowLayout {
                            anchors.centerIn: parent
                            BusyIndicator {
                                visible: loginModel.isBusy
                                running: loginModel.isBusy
                                implicitWidth: 24
                                implicitHeight: 24
                            }
                            SymbolIcon { visible: !loginModel.isBusy; name: "graduationcap.fill"; color: "white" }
                            Text {
                                objectName: "signInButtonText"
                                text: loginModel.isOpeningSignIn ? "Opening sign-in..."
                                    : loginModel.isBusy ? "Loading..." : "Sign in with Canvas"
                                textFormat: Text.PlainText
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                        }
                    }
                }

                Text {
                    text: "Sign in with your normal Canvas credentials.\nYour data stays on your device."
                    textFormat: Text.PlainText
                    font.pointSize: Theme.caption2Size
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                }

                Item { implicitHeight: 24 }
            }
        }
    }
    }

    ConfirmationDialog {
        id: backDialog
        objectName: "backConfirmation"
        texts: loginModel.backConfirmation
        onConfirmed: loginModel.back()
    }

    Popup {
        id: pickerPopup
        objectName: "schoolPickerPopup"
        // Within the screen, so the window's menu bar stays in sight above the sheet.
        parent: screen
        anchors.centerIn: parent
        // The sheet's own size, as far as the window allows.
        width: Math.min(480, parent ? parent.width - 24 : 480)
        height: Math.min(460, parent ? parent.height - 24 : 460)
        modal: true
        Overlay.modal: Backdrop {}
        padding: 0
        onClosed: loginModel.showingSchoolPicker = false
        contentItem: Loader {
            active: pickerPopup.visible
            sourceComponent: InstitutionPickerView {
                onDismissRequested: loginModel.showingSchoolPicker = false
                onSchoolSelected: loginModel.schoolSelected()
            }
        }
    }

    Popup {
        id: webLoginPopup
        objectName: "webLoginPopup"
        parent: screen
        anchors.centerIn: parent
        width: Math.min(800, parent ? parent.width - 24 : 800)
        height: Math.min(700, parent ? parent.height - 24 : 700)
        modal: true
        Overlay.modal: Backdrop {}
        padding: 0
        onClosed: loginModel.showingWebLogin = false
        contentItem: Loader {
            active: webLoginPopup.visible
            sourceComponent: CanvasWebLoginView {
                canvasURL: loginModel.webLoginURL
                authManager: screen.authManager
                onDismissRequested: loginModel.showingWebLogin = false
                onCredentialsCaptured: loginModel.credentialsCaptured()
            }
        }
    }
}
