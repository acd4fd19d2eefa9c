// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Dialogs
import Vemparisto.Ui

// The one dialog every save of the app goes through: "Save" on its button, opening in the folder
// last used for its `kind` of file with the suggested name filled in, and asking before it
// replaces a file that is there ("Cancel" keeps that file and returns to the dialog). Handle
// `chosen`, never `accepted`: only `chosen` comes after that question. C++ takes the bare paths
// Qt's own dialog returns too.
FileDialog {
    id: dialog
    // "pdf" or "markdown": the dialogs of one kind share where they start.
    property string kind
    // The question on screen ({title, message, confirmLabel}), for ConfirmationDialog.
    property var replaceTexts: ({})

    signal chosen(url file)

    fileMode: FileDialog.SaveFile
    // The question is ours, the same for every save: a desktop dialog does not ask a second time.
    options: FileDialog.DontConfirmOverwrite
    acceptLabel: qsTr("Save")

    function ask(name) {
        openIn(SaveDialogs.startFolder(kind), name)
    }

    function openIn(folder, name) {
        currentFolder = folder
        open()
        SaveDialogs.fillIn(dialog, folder, name)
    }

    function finish(file) {
        SaveDialogs.rememberFolder(kind, file)
        dialog.chosen(SaveDialogs.localFileUrl(file))
    }

    onAccepted: {
        const file = selectedFile
        replaceTexts = SaveDialogs.replaceConfirmation(file)
        if (replaceTexts.title === undefined)
            finish(file)
        else
            replaceQuestion.openFor(file)
    }

    ConfirmationDialog {
        id: replaceQuestion
        objectName: "replaceQuestion"
        property url file
        function openFor(chosenFile) {
            file = chosenFile
            open()
        }
        parent: dialog.parentWindow ? dialog.parentWindow.contentItem : null
        texts: dialog.replaceTexts
        onConfirmed: dialog.finish(file)
        onRejected: dialog.openIn(SaveDialogs.folderOf(file), SaveDialogs.nameOf(file))
    }
}
