// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.Ui

// A notice (WindowNotice: what a deletion or sign-out left behind, what the student should know
// of the data folder) over whichever screen is up, also one told before the window was there. Its
// one button has the keyboard: Return, Enter and Space press it, Escape closes the notice.
ConfirmationDialog {
    id: dialog

    required property QtObject notice

    texts: notice.texts
    destructive: false
    cancelLabel: ""
    closePolicy: Popup.CloseOnEscape

    onClosed: notice.dismiss()
    onOpened: {
        for (let i = 0; i < dialog.footer.count; ++i) {
            const button = dialog.footer.itemAt(i)
            if (button.objectName === "confirmButton")
                button.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
    Component.onCompleted: if (notice.isShown) dialog.open()

    Connections {
        target: dialog.notice
        function onChanged() {
            if (dialog.notice.isShown)
                dialog.open()
        }
    }
}
