// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// "Export PDF" with the outcome beside it: "Saved" with Show in Files and Open, or the failure.
// Given a width, the outcome wraps under the button where it does not fit beside it.
Flow {
    id: controls
    property bool isExporting: false
    property bool saved: false
    property string errorText: ""

    signal exportClicked()
    signal revealClicked()
    signal openClicked()

    spacing: 6

    AppButton {
        id: exportButton
        objectName: "exportPDF"
        enabled: !controls.isExporting
        busy: controls.isExporting
        symbol: "arrow.down.doc"
        text: qsTr("Export PDF")
        fontSize: 11
        onClicked: controls.exportClicked()
    }

    RowLayout {
        objectName: "pdfSaved"
        height: exportButton.height
        visible: opacity > 0
        opacity: controls.saved ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        spacing: 4
        SymbolIcon { name: "checkmark.circle.fill"; size: 12; color: "#2e9d4a" }
        Text { text: qsTr("Saved"); font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
        AppButton {
            objectName: "showInFiles"
            symbol: "folder"; text: qsTr("Show in Files"); fontSize: 11
            onClicked: controls.revealClicked()
        }
        AppButton {
            objectName: "openPDF"
            symbol: "globe"; text: qsTr("Open"); fontSize: 11
            onClicked: controls.openClicked()
        }
    }

    RowLayout {
        objectName: "pdfError"
        visible: opacity > 0
        opacity: controls.errorText.length > 0 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        spacing: 4
        width: Math.min(implicitWidth, 260)
        height: exportButton.height
        SymbolIcon { name: "exclamationmark.triangle.fill"; size: 12; color: Theme.systemOrange }
        Text {
            Layout.fillWidth: true
            text: controls.errorText
            textFormat: Text.PlainText
            elide: Text.ElideRight; maximumLineCount: 1
            font.pixelSize: Theme.captionSize; color: Theme.secondaryText
        }
    }
}
