// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The selected day: weekday and long date (with "Today" on the current day), the counts line and
// a scrolling list of the day's assignments, then its personal events.
LiquidSurface {
    id: panel
    // See CalendarRows::dayPanel.
    required property var day

    signal studyRequested(string assignmentId, string courseName)

    cornerRadius: 12
    isElevated: false
    showBorder: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 2
                Text {
                    objectName: "weekdayText"
                    text: panel.day.weekday
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadlineSize + 1
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "longDateText"
                    text: panel.day.longDate
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "todayBadge"
                visible: panel.day.isToday
                implicitWidth: todayText.implicitWidth + 16
                implicitHeight: todayText.implicitHeight + 8
                radius: 6
                color: Theme.hoverFill
                Text {
                    id: todayText
                    anchors.centerIn: parent
                    text: qsTr("Today")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separatorLine
        }

        Text {
            objectName: "emptyDayText"
            visible: panel.day.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 40
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            text: qsTr("No assignments or events")
            textFormat: Text.PlainText
            font.pixelSize: Theme.calloutSize + 1
            color: Theme.faintText
        }

        RowLayout {
            objectName: "countsLine"
            visible: !panel.day.isEmpty
            spacing: 8
            Text {
                visible: text !== ""
                text: panel.day.assignmentsText
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
            Text {
                visible: panel.day.showsMiddleDot
                text: "\u00b7"
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.faintText
            }
            Text {
                visible: text !== ""
                text: panel.day.eventsText
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }

        ScrollView {
            objectName: "dayList"
            visible: !panel.day.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: parent.width
                spacing: 8

                Repeater {
                    model: panel.day.assignmentRows
                    CalendarAssignmentRow {
                        required property var modelData
                        Layout.fillWidth: true
                        entry: modelData
                        onStudyRequested: (assignmentId, courseName) => panel.studyRequested(assignmentId, courseName)
                    }
                }

                RowLayout {
                    objectName: "calendarSeparator"
                    visible: panel.day.showsSeparator
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    spacing: 6
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }
                    Text {
                        text: qsTr("CALENDAR")
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        color: Theme.faintText
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }
                }

                Repeater {
                    model: panel.day.eventRows
                    ExternalEventRow {
                        required property var modelData
                        Layout.fillWidth: true
                        entry: modelData
                    }
                }
            }
        }
    }
}
