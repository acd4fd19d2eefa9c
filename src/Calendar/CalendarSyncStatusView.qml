// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// What did not work at the last calendar export, disconnect or import: one line per problem
// with its "Retry". Hidden when everything worked.
ColumnLayout {
    id: status
    // [{calendar, text, action}] (CalendarSyncStatus)
    required property var rows
    signal retryRequested(string action)

    visible: rows.length > 0
    spacing: 6

    Repeater {
        model: status.rows
        delegate: Rectangle {
            id: line
            required property var modelData
            objectName: "syncStatusRow"
            Layout.fillWidth: true
            implicitHeight: lineRow.implicitHeight + 16
            radius: 8
            color: Qt.rgba(Theme.systemOrange.r, Theme.systemOrange.g, Theme.systemOrange.b, 0.10)
            border.width: 1
            border.color: Qt.rgba(Theme.systemOrange.r, Theme.systemOrange.g, Theme.systemOrange.b, 0.35)

            RowLayout {
                id: lineRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 10

                SymbolIcon {
                    name: "exclamationmark.triangle.fill"
                    size: 15
                    color: Theme.systemOrange
                    Layout.alignment: Qt.AlignVCenter
                }
                Text {
                    objectName: "syncStatusText"
                    Layout.fillWidth: true
                    text: line.modelData.calendar + ": " + line.modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.bodySize
                    color: Theme.primaryText
                }
                AbstractButton {
                    id: retry
                    objectName: "syncStatusRetry"
                    visible: line.modelData.action !== ""
                    Layout.alignment: Qt.AlignVCenter
                    hoverEnabled: true
                    implicitWidth: retryLabel.implicitWidth + 24
                    implicitHeight: retryLabel.implicitHeight + 10
                    Accessible.name: qsTr("Retry")
                    background: Rectangle {
                        radius: height / 2
                        color: retry.pressed ? Qt.darker(Theme.accent, 1.15)
                             : retry.hovered ? Qt.lighter(Theme.accent, 1.08) : Theme.accent
                    }
                    contentItem: Text {
                        id: retryLabel
                        text: qsTr("Retry")
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.captionSize + 1
                        font.weight: Font.Medium
                        // On the accent fill in both appearances.
                        color: "white"
                    }
                    onClicked: status.retryRequested(line.modelData.action)
                }
            }
        }
    }
}
