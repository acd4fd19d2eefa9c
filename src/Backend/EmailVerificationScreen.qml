// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// "Check your email": the mailed code, verify, resend, back.
AccountSubScreen {
    id: screen

    required property AppAuthViewModel viewModel
    readonly property EmailVerificationModel verification: viewModel.verification

    symbol: "envelope.badge"
    title: "Check your email"
    onBackRequested: verification.back()

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: screen.verification.hasPendingEmail
        spacing: 6
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "We sent a 6-digit code to"
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 360
            text: screen.verification.pendingEmail
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.primaryText
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 16

        AccountCodeField {
            objectName: "verificationCodeField"
            value: screen.verification.verificationCode
            complete: screen.verification.isCodeComplete
            onEdited: text => screen.verification.verificationCode = text
            onSubmitted: screen.verification.acceptCode()
        }
        AccountErrorBanner {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 360
            visible: screen.viewModel.hasErrorMessage
            boxed: false
            message: screen.viewModel.errorMessage
        }
        AccountActionButton {
            objectName: "verifyButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Verify & Sign In"
            acceptable: screen.verification.isCodeComplete
            busy: screen.viewModel.isLoading
            enabled: screen.verification.canVerify
            onClicked: screen.verification.verify()
        }
    }

    AbstractButton {
        objectName: "resendButton"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: resendText.implicitWidth
        implicitHeight: resendText.implicitHeight
        contentItem: Text {
            id: resendText
            text: "Didn't receive it? Resend code"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        onClicked: screen.verification.resend()
    }
}
