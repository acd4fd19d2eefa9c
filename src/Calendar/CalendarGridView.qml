// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// The month grid card: the title bar, the weekday header, the day cells of the displayed month
// (whole weeks) and the course legend.
LiquidSurface {
    id: grid
    // The calendar view model (CalendarViewModel).
    required property QtObject viewModel

    cornerRadius: 12
    isElevated: false
    showBorder: true
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: grid.width
        spacing: 0

        MonthNavBar {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            viewModel: grid.viewModel
        }

        // The labels start on the locale's first weekday, over the columns they name.
        GridLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            columns: 7
            columnSpacing: 2
            rowSpacing: 0
            Repeater {
                model: grid.viewModel.weekdayLabels
                Text {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 10
                    topPadding: 8
                    bottomPadding: 8
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Theme.faintText
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separatorLine
        }

        GridLayout {
            objectName: "dayGrid"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            columns: 7
            columnSpacing: 2
            rowSpacing: 2
            Repeater {
                model: grid.viewModel.gridModel
                CalendarDayCell {
                    required property var date
                    Layout.fillWidth: true
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 44
                    onClicked: grid.viewModel.selectDay(date)
                }
            }
        }

        CalendarLegendView {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            courses: grid.viewModel.legendCourses
        }
    }
}
