// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Dialogs
import Vemparisto.Ui

// Where an exported study tool goes: a PDF, saved where the student picks, starting where the
// last PDF went with the suggested name filled in.
SaveFileDialog {
    objectName: "pdfSaveDialog"
    kind: "pdf"
    title: qsTr("Export PDF")
    nameFilters: [qsTr("PDF document (*.pdf)")]
    defaultSuffix: "pdf"
}
