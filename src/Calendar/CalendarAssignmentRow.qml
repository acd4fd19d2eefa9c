// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// An assignment of the selected day: course bar, name, course tag, points and due time, the
// "Done"/"Overdue"/"Due" badge and the Start/Resume button.
Rectangle {
    id: row
    // {id, name, courseName, paletteIndex, pointsText, dueTime, status, isOverdue, studyButton}
    required property var entry

    signal studyRequested(string assignmentId, string courseName)

    readonly property color courseColor: Theme.coursePalette[entry.paletteIndex]

    // The course tag, points and due time wrap onto further lines in a narrow day panel rather
    // than being cut; only a tag wider than the whole line is cut with an ellipsis.
    component MetaText: Text {
        visible: text !== ""
        width: Math.min(implicitWidth, parent ? parent.width : implicitWidth)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        topPadding: 2 // level with the course tag's text
        bottomPadding: 2
        font.pixelSize: Theme.caption2Size
        color: Theme.secondaryText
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
            Layout.alignment: Qt.AlignTop
            implicitWidth: 4
            implicitHeight: 36
            radius: 2
            color: row.courseColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Text {
                    objectName: "assignmentName"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: row.entry.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: Theme.calloutSize + 1
                    font.weight: Font.Medium
                    color: Theme.primaryText
                }

                Rectangle {
                    id: statusBadge
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: status.implicitWidth + 12
                    implicitHeight: status.implicitHeight + 6
                    radius: 3
                    color: Theme.pillFill(status.color)
                    Text {
                        id: status
                        objectName: "statusBadge"
                        anchors.centerIn: parent
                        text: row.entry.status
                        textFormat: Text.PlainText
                        font.pixelSize: 8
                        font.bold: true
                        color: row.entry.isOverdue ? Theme.dangerText : Theme.secondaryText
                    }
                }

                AbstractButton {
                    id: studyButton
                    objectName: "studyButton"
                    Layout.alignment: Qt.AlignTop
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

            Flow {
                id: meta
                Layout.fillWidth: true
                spacing: 6

                Rectangle {
                    id: tagChip
                    width: Math.min(courseTag.implicitWidth + 10, meta.width)
                    height: courseTag.implicitHeight + 4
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
                MetaText { objectName: "pointsText"; text: row.entry.pointsText }
                MetaText { objectName: "dueText"; text: row.entry.dueTime }
            }
        }
    }
}
