// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// "Check for Updates...": what the update check found and where to download it. Nothing is
// installed from here.
Dialog {
    id: dialog
    required property AppCommands commands

    title: "Check for Updates"
    modal: true
    Overlay.modal: Backdrop {}
    anchors.centerIn: parent
    standardButtons: Dialog.Ok
    focus: true

    function openAndCheck() {
        commands.checkForUpdates()
        open()
    }

    // Return or Enter closes it, like its OK button.
    ColumnLayout {
        objectName: "updateDialogContent"
        spacing: 10
        focus: true
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()
        BusyIndicator {
            visible: dialog.commands.updateChecking
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: dialog.commands.updateStatusText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.preferredWidth: 320
        }
        Label {
            visible: dialog.commands.updateLatestVersion !== ""
            text: "Latest version: " + dialog.commands.updateLatestVersion
            textFormat: Text.PlainText
            color: Theme.secondaryText
        }
        AppButton {
            visible: dialog.commands.updateDownloadUrl.toString() !== ""
            text: "Open Download Page"
            onClicked: dialog.commands.openDownloadPage()
        }
    }
}
