// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// One item of a module: its type icon and colour, title, completion mark and, when it opens in
// the tutor, a chevron. A click anywhere on an openable row opens it.
Item {
    id: row
    objectName: "moduleItemRow"
    // One row of the card state's moduleItems(...) model.
    required property var item
    signal activated()

    implicitHeight: line.implicitHeight + 10
    implicitWidth: line.implicitWidth

    function tint(name) {
        switch (name) {
        case "red": return Theme.systemRed
        case "blue": return Theme.systemBlue
        case "green": return "#34a853"
        case "orange": return Theme.systemOrange
        case "purple": return Theme.systemPurple
        case "pink": return "#e0457b"
        case "teal": return "#2a9db5"
        case "indigo": return "#6a67d8"
        default: return Theme.secondaryText
        }
    }

    HoverHandler {
        enabled: row.item.openable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: row.item.openable
        onTapped: row.activated()
    }

    RowLayout {
        id: line
        anchors.fill: parent
        spacing: 8

        Item { visible: row.item.indentWidth > 0; Layout.preferredWidth: row.item.indentWidth - 8 }
        SymbolIcon {
            objectName: "itemIcon"
            Layout.preferredWidth: 18
            name: row.item.icon
            size: 12
            color: row.tint(row.item.iconColor)
        }
        Text {
            objectName: "itemTitle"
            Layout.fillWidth: true
            text: row.item.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: row.item.isSubHeader ? Font.DemiBold : Font.Normal
            color: row.item.isSubHeader ? Theme.secondaryText : Theme.primaryText
        }
        SymbolIcon {
            visible: row.item.hasCompletion
            name: row.item.completed ? "checkmark.circle.fill" : "circle"
            size: Theme.caption2Size + 2
            color: row.item.completed ? "#34a853" : Theme.secondaryText
            opacity: row.item.completed ? 1 : 0.5
        }
        SymbolIcon {
            objectName: "openMark"
            visible: row.item.openable
            name: "chevron.right"
            size: 11
            color: Theme.secondaryText
        }
    }
}
