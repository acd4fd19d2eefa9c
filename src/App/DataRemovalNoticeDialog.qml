// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.Ui

// Tells what "Delete Account" could not remove, over whichever screen the
// deletion left the window on.
ConfirmationDialog {
    id: dialog
    objectName: "dataRemovalNotice"
    texts: DataRemovalNotice.texts
    destructive: false
    cancelLabel: ""
    closePolicy: Popup.CloseOnEscape

    onClosed: DataRemovalNotice.dismiss()

    Connections {
        target: DataRemovalNotice
        function onChanged() {
            if (DataRemovalNotice.isShown)
                dialog.open()
        }
    }
}
