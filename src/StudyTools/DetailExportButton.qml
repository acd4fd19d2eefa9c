// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.StudyTools

// The history detail's export: the shown entry as a PDF, with its own outcome beside the button.
PdfExportControls {
    id: root
    objectName: "detailExportButton"
    property string content
    property string tool
    property string courseName
    property var timestamp

    isExporting: exporter.isExporting
    saved: exporter.showSavedBanner && exporter.savedURL.toString().length > 0
    errorText: exporter.exportError
    problem: exporter.openProblem
    onExportClicked: exporter.exportPDF()
    onRevealClicked: exporter.revealSaved()
    onOpenClicked: exporter.openSaved()

    DetailPdfExporter {
        id: exporter
        objectName: "detailPdfExporter"
        content: root.content
        tool: root.tool
        courseName: root.courseName
        timestamp: root.timestamp
        onReadyToSave: (name) => saveDialog.ask(name)
    }

    PdfSaveDialog {
        id: saveDialog
        onChosen: (file) => exporter.save(file)
        onRejected: exporter.discard()
    }
}
