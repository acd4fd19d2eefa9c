// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.Ui

// The window's one question before "Disconnect Canvas" or "Sign Out", from whichever menu, toolbar
// or Settings button asked (SessionEndConfirmation).
ConfirmationDialog {
    id: dialog
    objectName: "sessionEndDialog"
    texts: SessionEndConfirmation.texts
    closePolicy: Popup.CloseOnEscape

    onConfirmed: SessionEndConfirmation.confirm()
    onRejected: SessionEndConfirmation.cancel()

    Connections {
        target: SessionEndConfirmation
        function onQuestionChanged() {
            if (SessionEndConfirmation.isAsking)
                dialog.open()
            else
                dialog.close()
        }
    }
}
