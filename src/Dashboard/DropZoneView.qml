// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// Where files can be dropped onto the preview card. Only their names are listed; the files
// themselves are not opened, read, copied or sent anywhere.
Item {
    id: zone
    objectName: "dropZone"
    property var droppedFileNames: []
    readonly property bool isTargeted: drop.containsDrag

    implicitHeight: content.implicitHeight + 20

    // Last path component of each dropped file address, in order, duplicates included.
    function addUrls(urls) {
        let names = zone.droppedFileNames.slice()
        for (let i = 0; i < urls.length; ++i) {
            const text = String(urls[i])
            if (!text.startsWith("file:"))
                continue
            const parts = decodeURIComponent(text).split("/")
            const name = parts[parts.length - 1]
            if (name !== "")
                names.push(name)
        }
        zone.droppedFileNames = names
    }

    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: event => {
            if (event.hasUrls)
                zone.addUrls(event.urls)
            event.accept()
        }
    }

    DashedOutline {
        anchors.fill: parent
        targeted: zone.isTargeted
    }

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 20
        spacing: 6
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: zone.droppedFileNames.length === 0
            name: "arrow.down.doc"
            size: 16
            color: zone.isTargeted ? Theme.accent : Theme.secondaryText
            opacity: zone.isTargeted ? 1 : 0.4
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: zone.droppedFileNames.length === 0
            text: qsTr("Drop files here to attach")
            font.pixelSize: 10
            color: zone.isTargeted ? Theme.accentText : Theme.secondaryText
        }
        Repeater {
            model: zone.droppedFileNames
            Row {
                required property string modelData
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "doc.fill"; size: 9; color: Theme.accent }
                Text {
                    objectName: "droppedName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    width: Math.min(implicitWidth, content.width - 20)
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Theme.primaryText
                }
            }
        }
        AbstractButton {
            objectName: "clearDropped"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: zone.droppedFileNames.length > 0
            implicitWidth: clearText.implicitWidth
            implicitHeight: clearText.implicitHeight
            onClicked: zone.droppedFileNames = []
            contentItem: Text { id: clearText; text: qsTr("Clear"); font.pixelSize: 9; color: Theme.secondaryText }
        }
    }

    // The dashed outline: accent while a drag hovers, faint otherwise.
    component DashedOutline: Canvas {
        property bool targeted: false
        onTargetedChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = 6
            ctx.beginPath()
            ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
            if (targeted) {
                ctx.fillStyle = Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.04)
                ctx.fill()
            }
            ctx.setLineDash([5, 3])
            ctx.lineWidth = 1
            ctx.strokeStyle = targeted ? Theme.accent
                                       : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.15)
            ctx.stroke()
        }
    }
}
