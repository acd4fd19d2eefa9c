// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Dialogs
import Vemparisto.Ui

// A dialog that saves: "Save" on its button, opening in a folder with the suggested name filled
// in. Hand what it chose (selectedFile) to C++, which also takes the bare paths Qt's own dialog
// returns.
FileDialog {
    id: dialog
    fileMode: FileDialog.SaveFile
    acceptLabel: qsTr("Save")

    // `folder` is a file address (SaveDialogs.startFolder gives one).
    function ask(folder, name) {
        currentFolder = folder
        open()
        SaveDialogs.fillInName(dialog, folder, name)
    }
}
