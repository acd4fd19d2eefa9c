// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// An assignment of the selected day: course bar, name, course tag, points and due time, the
// "Done"/"Late"/"Due" badge and the Start/Resume button.
Rectangle {
    id: row
    // {id, name, courseName, paletteIndex, pointsText, dueTime, status, isLate, studyButton}
    required property var entry

    signal studyRequested(string assignmentId, string courseName)

    readonly property color courseColor: Theme.coursePalette[entry.paletteIndex]

    // Points and due time stay whole while the course tag can give way; only when the tag at its
    // smallest still leaves them no room (a narrow day panel) do they give way too, so the badge
    // and the button stay inside the row. Measured, like the tag, because an elided text reports
    // its elided width.
    component MetaText: Text {
        id: metaText
        readonly property real fullWidth: visible ? Math.ceil(metaMetrics.advanceWidth) : 0
        visible: text !== ""
        Layout.fillWidth: true
        Layout.preferredWidth: fullWidth
        Layout.maximumWidth: fullWidth
        Layout.minimumWidth: row.metaTextsGiveWay ? 0 : fullWidth
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.caption2Size
        color: Theme.secondaryText
        TextMetrics {
            id: metaMetrics
            font: metaText.font
            text: metaText.text
        }
    }

    // The room beside the course bar, the badge and the button, against the tag at its smallest
    // (24), the whole points and due time and the meta row's spacing before each and its spacer.
    readonly property bool metaTextsGiveWay: {
        const room = content.width - 4 - statusBadge.implicitWidth
                     - (studyButton.visible ? studyButton.implicitWidth + content.spacing : 0) - 2 * content.spacing
        const needed = 24 + 6 + (pointsText.visible ? pointsText.fullWidth + 6 : 0) + (dueText.visible ? dueText.fullWidth + 6 : 0)
        return room < needed
    }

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
            color: row.courseColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "assignmentName"
                Layout.fillWidth: true
                text: row.entry.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: Theme.calloutSize + 1
                font.weight: Font.Medium
                color: Theme.primaryText
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                // The course name gives way first: it is cut with an ellipsis, at most 170 wide.
                // An elided text reports its elided width, so the tag measures the whole name.
                TextMetrics {
                    id: courseTagMetrics
                    font: courseTag.font
                    text: row.entry.courseName
                }
                Rectangle {
                    implicitWidth: Math.ceil(courseTagMetrics.advanceWidth) + 10
                    implicitHeight: courseTag.implicitHeight + 4
                    Layout.fillWidth: true
                    Layout.minimumWidth: 24
                    Layout.maximumWidth: Math.min(implicitWidth, 170)
                    radius: 4
                    color: Qt.rgba(row.courseColor.r, row.courseColor.g, row.courseColor.b, 0.12)
                    Text {
                        id: courseTag
                        objectName: "courseTag"
                        anchors.fill: parent
                        anchors.leftMargin: 5
                        anchors.rightMargin: 5
                        verticalAlignment: Text.AlignVCenter
                        text: row.entry.courseName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption2Size
                        color: Theme.primaryText
                    }
                }
                MetaText { id: pointsText; objectName: "pointsText"; text: row.entry.pointsText }
                MetaText { id: dueText; objectName: "dueText"; text: row.entry.dueTime }
                Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
            }
        }

        Rectangle {
            id: statusBadge
            implicitWidth: status.implicitWidth + 12
            implicitHeight: status.implicitHeight + 6
            radius: 3
            color: row.entry.isLate ? Theme.dangerFill : Theme.hoverFill
            Text {
                id: status
                objectName: "statusBadge"
                anchors.centerIn: parent
                text: row.entry.status
                textFormat: Text.PlainText
                font.pixelSize: 8
                font.bold: true
                color: row.entry.isLate ? Theme.systemRed : Theme.secondaryText
            }
        }

        AbstractButton {
            id: studyButton
            objectName: "studyButton"
            visible: row.entry.studyButton !== ""
            hoverEnabled: true
            implicitWidth: buttonLabel.implicitWidth + 16
            implicitHeight: buttonLabel.implicitHeight + 10
            background: Rectangle {
                radius: 6
                color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b,
                               studyButton.hovered ? 0.18 : 0.1)
            }
            contentItem: Item {
                Row {
                    id: buttonLabel
                    anchors.centerIn: parent
                    spacing: 3
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.up.right"
                        size: 9
                        color: Theme.primaryText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry.studyButton
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2Size
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                }
            }
            onClicked: row.studyRequested(row.entry.id, row.entry.courseName)
        }
    }
}
