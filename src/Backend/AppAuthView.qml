// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import Vemparisto.Ui

// The account screen shown while no account is signed in: the sign-in form, or in its place
// the e-mail verification screen or the password-reset flow.
Item {
    id: view

    readonly property AppAuthViewModel viewModel: AppAuthViewModel {}
    readonly property bool showsForm: viewModel.screen === AppAuthViewModel.SignInForm
    readonly property int minimumContentWidth: showsForm ? 800 : 480
    readonly property int minimumContentHeight: showsForm ? 560 : 520

    implicitWidth: minimumContentWidth
    implicitHeight: minimumContentHeight

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: {
            switch (view.viewModel.screen) {
            case AppAuthViewModel.EmailVerification: return verificationScreen;
            case AppAuthViewModel.PasswordReset: return resetScreen;
            default: return signInForm;
            }
        }
    }

    Component {
        id: signInForm
        AccountSignInForm { viewModel: view.viewModel }
    }
    Component {
        id: verificationScreen
        EmailVerificationScreen { viewModel: view.viewModel }
    }
    Component {
        id: resetScreen
        PasswordResetScreen { viewModel: view.viewModel }
    }
}
