// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// A failed load or sync, under the toolbar until the student dismisses it or tries again.
Rectangle {
    id: banner

    property string message
    signal retryRequested()
    signal dismissRequested()

    visible: message !== ""
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    color: Theme.isDark ? Qt.rgba(1, 0.27, 0.23, 0.16) : Qt.rgba(1, 0.23, 0.19, 0.10)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.separatorLine
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 10

        SymbolIcon {
            name: "exclamationmark.triangle.fill"
            color: Theme.dangerText
        }
        Text {
            objectName: "errorMessage"
            Layout.fillWidth: true
            text: banner.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: Theme.rowLabel
            color: Theme.primaryText
        }
        AppButton {
            objectName: "retryButton"
            text: "Try Again"
            symbol: "arrow.triangle.2.circlepath"
            onClicked: banner.retryRequested()
        }
        AppButton {
            objectName: "dismissButton"
            kind: "link"
            symbol: "xmark"
            Accessible.name: "Dismiss"
            ToolTip.visible: hovered
            ToolTip.text: "Dismiss"
            onClicked: banner.dismissRequested()
        }
    }
}
