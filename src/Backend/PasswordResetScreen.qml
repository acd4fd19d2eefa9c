// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The password-reset flow: address, mailed code, new password, confirmation.
AccountSubScreen {
    id: screen

    required property AppAuthViewModel viewModel
    readonly property PasswordResetModel reset: viewModel.passwordReset
    readonly property bool isDone: reset.forgotStep === PasswordResetModel.Done

    symbol: reset.headerSymbol
    title: reset.title
    onBackRequested: reset.back()

    Text {
        Layout.fillWidth: true
        Layout.topMargin: -16
        text: screen.reset.line
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.secondaryText
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: !screen.isDone
        spacing: 12

        AccountField {
            objectName: "forgotEmailField"
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            visible: screen.reset.forgotStep === PasswordResetModel.Email
            label: "Email"
            placeholder: "student@school.edu"
            inputHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            value: screen.reset.forgotEmail
            onEdited: text => screen.reset.forgotEmail = text
            // Each step's field takes the keyboard as the step shows.
            onVisibleChanged: if (visible) input.forceActiveFocus()
            Component.onCompleted: if (visible) input.forceActiveFocus()
        }
        AccountCodeField {
            objectName: "forgotCodeField"
            visible: screen.reset.forgotStep === PasswordResetModel.Code
            value: screen.reset.forgotCode
            complete: screen.reset.isCodeComplete
            onEdited: text => screen.reset.forgotCode = text
            onSubmitted: screen.reset.acceptStep()
        }
        AccountField {
            objectName: "forgotNewPasswordField"
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            visible: screen.reset.forgotStep === PasswordResetModel.NewPassword
            label: "New Password"
            placeholder: "8+ characters"
            masked: true
            value: screen.reset.forgotNewPassword
            onEdited: text => screen.reset.forgotNewPassword = text
            onVisibleChanged: if (visible) input.forceActiveFocus()
        }
        AccountErrorBanner {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 300
            visible: screen.viewModel.hasErrorMessage
            boxed: false
            message: screen.viewModel.errorMessage
        }
        AccountActionButton {
            objectName: "stepButton"
            Layout.alignment: Qt.AlignHCenter
            text: screen.reset.buttonText
            acceptable: screen.reset.isForgotStepValid
            busy: screen.viewModel.isLoading
            enabled: screen.reset.canSubmitStep
            onClicked: screen.reset.submitStep()
        }
    }

    AccountActionButton {
        objectName: "backToSignInButton"
        Layout.alignment: Qt.AlignHCenter
        visible: screen.isDone
        text: screen.reset.buttonText
        onClicked: screen.reset.back()
    }
}
