// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// A personal event of the selected day: calendar bar, title, calendar tag, times or "All day",
// location and the symbol of the calendar it came from.
Rectangle {
    id: row
    // {id, title, calendarName, color, timeText, location, sourceSymbol}
    required property var entry

    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: Theme.windowBackground

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Rectangle {
            implicitWidth: 4
            implicitHeight: 36
            radius: 2
            color: row.entry.color
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "eventTitle"
                Layout.fillWidth: true
                text: row.entry.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.calloutSize + 1
                font.weight: Font.Medium
                color: Theme.primaryText
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                // An elided text reports its elided width, so the tag measures the whole name.
                TextMetrics {
                    id: calendarTagMetrics
                    font: calendarTag.font
                    text: row.entry.calendarName
                }
                Rectangle {
                    implicitWidth: Math.ceil(calendarTagMetrics.advanceWidth) + 10
                    implicitHeight: calendarTag.implicitHeight + 4
                    Layout.fillWidth: true
                    Layout.minimumWidth: 24
                    Layout.maximumWidth: implicitWidth
                    radius: 4
                    color: Qt.rgba(row.entry.color.r, row.entry.color.g, row.entry.color.b, 0.12)
                    Text {
                        id: calendarTag
                        anchors.fill: parent
                        anchors.leftMargin: 5
                        anchors.rightMargin: 5
                        verticalAlignment: Text.AlignVCenter
                        text: row.entry.calendarName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption2Size
                        color: Theme.primaryText
                    }
                }
                Text {
                    objectName: "eventTime"
                    text: row.entry.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2Size
                    color: Theme.secondaryText
                }
                Row {
                    visible: row.entry.location !== ""
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredWidth: implicitWidth
                    clip: true
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "mappin"
                        size: 9
                        color: Theme.secondaryText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry.location
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption2Size
                        color: Theme.secondaryText
                    }
                }
            }
        }

        Rectangle {
            implicitWidth: sourceIcon.implicitWidth + 10
            implicitHeight: sourceIcon.implicitHeight + 10
            radius: 4
            color: Theme.hoverFill
            SymbolIcon {
                id: sourceIcon
                objectName: "sourceIcon"
                anchors.centerIn: parent
                name: row.entry.sourceSymbol
                size: 10
                color: Theme.secondaryText
            }
        }
    }
}
