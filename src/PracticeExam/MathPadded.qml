// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick

// Its children's bounding box plus padding; the base of the math construct views.
Item {
    id: root
    default property alias content: holder.data
    property real leftPadding: 0
    property real rightPadding: 0
    property real topPadding: 0
    property real bottomPadding: 0

    implicitWidth: holder.childrenRect.width + leftPadding + rightPadding
    implicitHeight: holder.childrenRect.height + topPadding + bottomPadding

    Item {
        id: holder
        x: root.leftPadding
        y: root.topPadding
        width: childrenRect.width
        height: childrenRect.height
    }
}
