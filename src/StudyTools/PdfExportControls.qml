// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// "Export PDF" with the outcome beside it: "Saved" with Show in Files and Open, or the failure.
// Given a width, the outcome wraps under the button where it does not fit beside it. What Show in
// Files or Open could not do goes on a line of its own, with the way out.
Flow {
    id: controls
    property bool isExporting: false
    property bool saved: false
    property string errorText: ""
    // An OpenProblem: its sentence, "Show in Folder" and the copy action.
    property var problem: null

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

    // Made when shown: buttons hidden or shown while the row was hidden would keep its old
    // layout and lie over the sentence.
    Loader {
        active: controls.problem ? controls.problem.isShown : false
        visible: active
        width: controls.width
        sourceComponent: RowLayout {
            objectName: "openProblem"
            spacing: 4
            SymbolIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: "exclamationmark.triangle.fill"; size: 12; color: Theme.systemOrange }
            Text {
                objectName: "openProblemMessage"
                Layout.fillWidth: true
                text: controls.problem ? controls.problem.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize; color: Theme.secondaryText
            }
            AppButton {
                objectName: "problemShowInFolder"
                visible: controls.problem ? controls.problem.canShowInFolder : false
                symbol: "folder"; text: qsTr("Show in Folder"); fontSize: 11
                onClicked: controls.problem.showInFolder()
            }
            AppButton {
                objectName: "problemCopy"
                visible: controls.problem ? controls.problem.copyTitle.length > 0 : false
                symbol: "doc.on.doc"; text: controls.problem ? controls.problem.copyTitle : ""; fontSize: 11
                onClicked: controls.problem.copy()
            }
            AppButton {
                objectName: "problemDismiss"
                symbol: "xmark"; text: ""; fontSize: 11
                Accessible.name: qsTr("Dismiss")
                onClicked: controls.problem.dismiss()
            }
        }
    }
}
