// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// One link of the page: its selection, its kind, its text and its load state. A click toggles
// whether the tutor reads it.
AbstractButton {
    id: row

    // "id", "text", "href", "isFetching", "fetchedContent" and "fetchError" (absent when none).
    required property var link
    required property bool isSelected

    readonly property bool hasError: link.fetchError !== undefined
    readonly property bool hasContent: link.fetchedContent !== undefined
    readonly property color orange: ChatFormat.color("orange", Theme.isDark)
    readonly property color green: ChatFormat.color("green", Theme.isDark)
    // The same hues as text, deep enough to read on the row and in the count's badge.
    readonly property color orangeText: Theme.readableText(orange)
    readonly property color greenText: Theme.readableText(green)

    leftPadding: 6
    rightPadding: 6
    topPadding: 5
    bottomPadding: 5
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: link.text
    Accessible.checkable: true
    Accessible.checked: isSelected
    Keys.onReturnPressed: clicked()

    background: Rectangle {
        radius: 5
        color: row.isSelected ? ChatFormat.tint(Theme.accent, 0.08)
             : row.hovered ? Theme.hoverFill : "transparent"
        FocusRing { shown: row.visualFocus; cornerRadius: 5 }
    }

    contentItem: RowLayout {
        spacing: 6
        SymbolIcon {
            name: row.isSelected ? "checkmark.circle.fill" : "circle"
            size: 14
            color: row.isSelected ? Theme.accent : ChatFormat.tint(Theme.secondaryText, 0.4)
        }
        SymbolIcon {
            Layout.preferredWidth: 14
            name: ChatFormat.linkIcon(row.link.href)
            size: 12
            color: ChatFormat.linkColor(row.link.href) === "secondary"
                   ? Theme.secondaryText : ChatFormat.color(ChatFormat.linkColor(row.link.href), Theme.isDark)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: row.link.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            Text {
                objectName: "linkError"
                Layout.fillWidth: true
                visible: row.hasError
                text: row.link.fetchError ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 10
                color: row.orangeText
            }
        }
        Item { Layout.preferredWidth: 4 }
        ChatSpinner {
            objectName: "linkLoading"
            visible: row.link.isFetching
            scaleFactor: 0.4
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        Rectangle {
            objectName: "linkLoaded"
            visible: !row.link.isFetching && row.hasContent
            implicitWidth: loadedCount.implicitWidth + 8
            implicitHeight: loadedCount.implicitHeight + 2
            radius: 3
            color: Theme.pillFill(row.greenText)
            Text {
                id: loadedCount
                anchors.centerIn: parent
                text: ChatFormat.compactCharacters(row.link.fetchedContent ?? "")
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Medium
                font.family: "monospace"
                color: row.greenText
            }
        }
        SymbolIcon {
            objectName: "linkFailed"
            visible: !row.link.isFetching && !row.hasContent && row.hasError
            name: "exclamationmark.triangle.fill"
            size: 11
            color: row.orange
        }
    }
}
