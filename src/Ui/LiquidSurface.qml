// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Qt5Compat.GraphicalEffects

// The card surface: the card fill, content clipped to rounded corners, a 1-point inner border
// (transparent when showBorder is false, so the layout is the same) and a resting or raised shadow.
Item {
    id: surface
    required property real cornerRadius
    required property bool isElevated
    required property bool showBorder
    default property alias content: contentArea.data

    Rectangle {
        id: cardShape
        anchors.fill: parent
        radius: surface.cornerRadius
        color: Theme.cardBackground
        layer.enabled: true
        layer.effect: DropShadow {
            horizontalOffset: 0
            verticalOffset: surface.isElevated ? 2 : 0.5
            radius: surface.isElevated ? 4 : 1
            samples: surface.isElevated ? 9 : 3
            color: surface.isElevated ? Theme.elevatedShadow : Theme.surfaceShadow
        }
    }

    Item {
        id: contentArea
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: contentArea.width
                height: contentArea.height
                radius: surface.cornerRadius
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: surface.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: surface.showBorder ? Theme.separatorLine : "transparent"
    }
}
