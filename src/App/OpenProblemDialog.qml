// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// What the desktop could not open (a link, the feedback mail, the privacy page), over whichever
// screen asked, with the way out: "Show in Folder" or the copy of the address.
Dialog {
    id: dialog
    objectName: "openProblemDialog"
    readonly property var problem: OpenProblemNotice.problem

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // The keyboard goes to the dialog while it is up.
    focus: true
    padding: 20
    contentWidth: Math.min(360, (parent ? parent.width : 400) - 80)
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Backdrop {}
    background: Rectangle {
        radius: 12
        color: Theme.isDark ? Theme.windowBackground : Theme.cardBackground
        border.width: 1
        border.color: Theme.separatorLine
    }
    contentItem: RowLayout {
        spacing: 10
        SymbolIcon { Layout.alignment: Qt.AlignTop; name: "exclamationmark.triangle.fill"; size: 16; color: Theme.systemOrange }
        Label {
            objectName: "openProblemMessage"
            Layout.fillWidth: true
            text: dialog.problem.message
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.primaryText
        }
    }
    // The way out first, then "OK" at the trailing edge; a hidden way out leaves no gap. Made
    // anew at each showing: a row whose buttons were hidden or shown while the dialog was closed
    // would keep its old layout.
    footer: Loader {
        active: dialog.visible
        sourceComponent: Item {
            implicitWidth: buttons.implicitWidth + 40
            implicitHeight: buttons.implicitHeight + 20
            RowLayout {
                id: buttons
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.bottomMargin: 20
                spacing: 8
                AppButton {
                    objectName: "problemShowInFolder"
                    visible: dialog.problem.canShowInFolder
                    text: qsTr("Show in Folder")
                    onClicked: dialog.problem.showInFolder()
                }
                AppButton {
                    objectName: "problemCopy"
                    visible: dialog.problem.copyTitle.length > 0
                    text: dialog.problem.copyTitle
                    onClicked: {
                        dialog.problem.copy()
                        dialog.close()
                    }
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    objectName: "problemOK"
                    kind: "primary"
                    text: qsTr("OK")
                    onClicked: dialog.close()
                }
            }
        }
    }

    // Return or Enter takes the dialog's answer ("OK"), as Escape takes it away.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.visible
        onActivated: dialog.close()
    }

    onClosed: if (problem.isShown) problem.dismiss()
    Connections {
        target: dialog.problem
        function onChanged() {
            if (dialog.problem.isShown)
                dialog.open()
            else
                dialog.close()
        }
    }
}
