// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// The left column: the seven tabs in four sections. Picking a row hands its tab to the window,
// which stores it in the hub; the highlighted row follows the hub's selection.
Rectangle {
    id: sidebar
    property int selectedTab: 0
    signal tabPicked(int tab)

    // The row of a tab (rows are listed in tab order), for the tour's pointer.
    function rowItem(tab) {
        return list.itemAtIndex(tab)
    }

    color: Theme.cardBackground

    readonly property var rows: [
        { section: "Today", title: "Assignments", symbol: "checklist", tab: 0 },
        { section: "Today", title: "Calendar", symbol: "calendar", tab: 1 },
        { section: "Work", title: "Course Material", symbol: "doc.text", tab: 2 },
        { section: "Work", title: "AI Study Tools", symbol: "sparkles", tab: 3 },
        { section: "Work", title: "History", symbol: "clock.arrow.circlepath", tab: 4 },
        { section: "Tools", title: "Analytics", symbol: "chart.bar", tab: 5 },
        { section: "", title: "Settings", symbol: "gearshape", tab: 6 }
    ]

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 8
        clip: true
        interactive: contentHeight > height
        model: sidebar.rows
        section.property: "section"
        section.delegate: Item {
            required property string section
            width: ListView.view.width
            height: section === "" ? 14 : 28
            Text {
                visible: parent.section !== ""
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                text: parent.section
                textFormat: Text.PlainText
                font: Theme.captionText
                color: Theme.secondaryText
            }
        }
        delegate: ItemDelegate {
            id: row
            required property var modelData
            objectName: "sidebarRow" + modelData.tab
            width: ListView.view.width
            height: 30
            highlighted: modelData.tab === sidebar.selectedTab
            onClicked: {
                if (!highlighted)
                    sidebar.tabPicked(modelData.tab)
            }
            background: Rectangle {
                radius: 6
                color: row.highlighted ? Theme.subtleFill : row.hovered ? Theme.hoverFill : "transparent"
            }
            contentItem: Row {
                spacing: 8
                leftPadding: 4
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.symbol
                    color: row.highlighted ? Theme.accent : Theme.secondaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    font: Theme.rowLabel
                    color: Theme.primaryText
                }
            }
        }
    }
}
