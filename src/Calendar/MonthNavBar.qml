// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The month grid's title bar: previous month, the month's name, next month and "Today".
RowLayout {
    id: bar
    // The calendar view model (CalendarViewModel).
    required property QtObject viewModel

    spacing: 8

    component ChevronButton: AbstractButton {
        id: chevron
        property string symbol
        implicitWidth: 28
        implicitHeight: 28
        hoverEnabled: true
        background: Rectangle {
            radius: 6
            color: chevron.hovered ? Theme.hoverFill : "transparent"
        }
        contentItem: SymbolIcon {
            name: chevron.symbol
            size: 18
            color: Theme.secondaryText
        }
    }

    ChevronButton {
        objectName: "previousMonthButton"
        symbol: "chevron.left"
        Accessible.name: qsTr("Previous month")
        onClicked: bar.viewModel.moveMonth(-1)
    }

    // Centred between the arrows; on a narrow grid the title gets smaller rather than pushing the
    // buttons out of the card.
    Text {
        objectName: "monthTitle"
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        Layout.preferredHeight: 24
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: bar.viewModel.monthTitle
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.DemiBold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        elide: Text.ElideRight
        color: Theme.primaryText
    }

    ChevronButton {
        objectName: "nextMonthButton"
        symbol: "chevron.right"
        Accessible.name: qsTr("Next month")
        onClicked: bar.viewModel.moveMonth(1)
    }

    AbstractButton {
        id: todayButton
        objectName: "todayButton"
        Layout.leftMargin: 8
        hoverEnabled: true
        implicitWidth: todayLabel.implicitWidth + 20
        implicitHeight: todayLabel.implicitHeight + 8
        background: Rectangle {
            radius: 5
            color: todayButton.pressed ? Theme.hoverFill
                 : todayButton.hovered ? Theme.subtleFill : Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
        }
        contentItem: Text {
            id: todayLabel
            text: qsTr("Today")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.captionSize + 1
            color: Theme.primaryText
        }
        onClicked: bar.viewModel.goToToday()
    }
}
