// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// "Next 14 Days": one card per day that holds something, two to a row, or an "all clear" card.
ColumnLayout {
    id: section
    // See CalendarRows::dayCard.
    required property var cards

    signal studyRequested(string assignmentId, string courseName)

    spacing: 12

    Text {
        text: qsTr("Next 14 Days")
        textFormat: Text.PlainText
        font: Theme.cardTitle
        color: Theme.primaryText
    }

    LiquidSurface {
        objectName: "allClearCard"
        visible: section.cards.length === 0
        Layout.fillWidth: true
        implicitHeight: allClear.implicitHeight + 40
        cornerRadius: 12
        isElevated: false
        showBorder: true

        Column {
            id: allClear
            anchors.centerIn: parent
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "calendar.badge.checkmark"
                size: 24
                color: Theme.secondaryText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("All clear for the next 2 weeks!")
                textFormat: Text.PlainText
                font.pixelSize: Theme.calloutSize + 1
                color: Theme.secondaryText
            }
        }
    }

    GridLayout {
        visible: section.cards.length > 0
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 10
        columnSpacing: 10

        Repeater {
            model: section.cards
            UpcomingDayCard {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                Layout.alignment: Qt.AlignTop
                day: modelData
                onStudyRequested: (assignmentId, courseName) => section.studyRequested(assignmentId, courseName)
            }
        }

        // Keeps a single day in the left column rather than across both.
        Item {
            visible: section.cards.length === 1
            Layout.fillWidth: true
            Layout.preferredWidth: 10
        }
    }
}
