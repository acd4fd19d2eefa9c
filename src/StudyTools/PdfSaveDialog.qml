// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Dialogs

// Where an exported study tool goes: PDF only, starting at the suggested file.
FileDialog {
    id: dialog
    objectName: "pdfSaveDialog"
    title: qsTr("Export PDF")
    fileMode: FileDialog.SaveFile
    nameFilters: [qsTr("PDF document (*.pdf)")]
    defaultSuffix: "pdf"

    function ask(suggestedFile) {
        const address = suggestedFile.toString()
        currentFolder = address.substring(0, address.lastIndexOf("/"))
        selectedFile = suggestedFile
        open()
    }
}
