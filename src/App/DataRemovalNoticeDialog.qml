// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.Ui

// Tells what the end of the student's data left behind, over whichever screen the deletion or
// sign-out left the window on; also what a start told before the window was there.
ConfirmationDialog {
    id: dialog
    objectName: "dataRemovalNotice"
    texts: DataRemovalNotice.texts
    destructive: false
    cancelLabel: ""
    closePolicy: Popup.CloseOnEscape

    onClosed: DataRemovalNotice.dismiss()
    Component.onCompleted: if (DataRemovalNotice.isShown) dialog.open()

    Connections {
        target: DataRemovalNotice
        function onChanged() {
            if (DataRemovalNotice.isShown)
                dialog.open()
        }
    }
}
