// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// Sign in or create an account: branding on the left, the form on the right.
Item {
    id: form

    required property AppAuthViewModel viewModel
    readonly property AccountSignInModel signIn: viewModel.signIn

    implicitWidth: 800
    implicitHeight: 560

    RowLayout {
        anchors.fill: parent
        spacing: 0

        AccountBrandingPanel {
            Layout.fillHeight: true
            Layout.minimumWidth: 340
            Layout.preferredWidth: 400
            Layout.maximumWidth: 480
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.windowBackground

            Flickable {
                id: scroller
                objectName: "formScroller"
                anchors.fill: parent
                contentWidth: width
                contentHeight: Math.max(height, column.implicitHeight + 80)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Shown whenever the window is too short for the form, so the student sees there
                // is more below.
                ScrollBar.vertical: ScrollBar {
                    policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                ColumnLayout {
                    id: column
                    width: Math.min(scroller.width, 380) - 64
                    x: (scroller.width - width) / 2
                    y: Math.max(40, (scroller.contentHeight - implicitHeight) / 2)
                    spacing: 24

                    ColumnLayout {
                        spacing: 4
                        Text {
                            text: form.signIn.title
                            textFormat: Text.PlainText
                            font.pixelSize: 22
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                        Text {
                            text: form.signIn.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.secondaryText
                        }
                    }

                    AccountModeSwitch {
                        Layout.fillWidth: true
                        registering: form.signIn.isRegistering
                        onSelected: registering => form.signIn.selectMode(registering)
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 14

                        AccountField {
                            id: nameField
                            objectName: "nameField"
                            Layout.fillWidth: true
                            visible: opacity > 0
                            opacity: form.signIn.isRegistering ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                            label: "Name"
                            placeholder: "Full name"
                            value: form.signIn.name
                            onEdited: text => form.signIn.name = text
                            onAccepted: form.signIn.submit()
                        }
                        AccountField {
                            objectName: "emailField"
                            Layout.fillWidth: true
                            label: "Email"
                            placeholder: "student@school.edu"
                            inputHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                            value: form.signIn.email
                            onEdited: text => form.signIn.email = text
                            onAccepted: form.signIn.submit()
                        }
                        AccountField {
                            objectName: "passwordField"
                            Layout.fillWidth: true
                            label: "Password"
                            placeholder: "8+ characters"
                            masked: true
                            value: form.signIn.password
                            onEdited: text => form.signIn.password = text
                            onAccepted: form.signIn.submit()
                        }
                        AbstractButton {
                            objectName: "forgotPasswordButton"
                            Layout.alignment: Qt.AlignRight
                            visible: !form.signIn.isRegistering
                            implicitWidth: forgotText.implicitWidth
                            implicitHeight: forgotText.implicitHeight
                            contentItem: Text {
                                id: forgotText
                                text: "Forgot password?"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.secondaryText
                            }
                            onClicked: form.viewModel.startPasswordReset()
                        }
                    }

                    AccountErrorBanner {
                        objectName: "errorBanner"
                        Layout.fillWidth: true
                        visible: form.viewModel.hasErrorMessage
                        message: form.viewModel.errorMessage
                    }

                    AccountActionButton {
                        objectName: "submitButton"
                        Layout.fillWidth: true
                        text: form.signIn.submitText
                        acceptable: form.signIn.canSubmit
                        busy: form.viewModel.isLoading
                        enabled: form.signIn.canSubmit
                        scale: form.signIn.isSubmitEnlarged ? 1.01 : 1.0
                        onHoveredChanged: form.signIn.isHoveringSubmit = hovered
                        onClicked: form.signIn.submit()
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        spacing: 12
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.alpha(Theme.secondaryText, 0.15) }
                        Text {
                            text: "or"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Qt.alpha(Theme.secondaryText, 0.6)
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.alpha(Theme.secondaryText, 0.15) }
                    }

                    AbstractButton {
                        objectName: "googleButton"
                        Layout.fillWidth: true
                        implicitHeight: 42
                        enabled: form.signIn.canContinueWithGoogle
                        opacity: enabled ? 1 : 0.5
                        background: Rectangle {
                            radius: 10
                            color: Qt.alpha(Theme.secondaryText, 0.06)
                            border.width: 1
                            border.color: Qt.alpha(Theme.secondaryText, 0.12)
                        }
                        contentItem: Item {
                            RowLayout {
                                anchors.centerIn: parent
                                spacing: 10
                                SymbolIcon {
                                    name: "globe"
                                    size: 14
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                                Text {
                                    text: "Continue with Google"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                            }
                        }
                        onClicked: form.signIn.continueWithGoogle()
                    }

                    AbstractButton {
                        objectName: "cancelGoogleButton"
                        Layout.alignment: Qt.AlignHCenter
                        visible: form.viewModel.isGoogleSignInRunning
                        implicitWidth: cancelText.implicitWidth
                        implicitHeight: cancelText.implicitHeight
                        contentItem: Text {
                            id: cancelText
                            text: "Cancel"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                        onClicked: form.viewModel.cancelGoogleSignIn()
                    }

                    Text {
                        objectName: "legalLine"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        text: "By continuing, you agree to our Terms of Service and Privacy Policy."
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 10
                        color: Theme.tertiaryText
                    }
                }
            }
        }
    }
}
