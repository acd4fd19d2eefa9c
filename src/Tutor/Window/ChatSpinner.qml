// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls

// A small indeterminate progress indicator: the style's spinner drawn at its own size and scaled
// down into the box, so it keeps its shape at 12–16 points.
Item {
    id: box

    property real scaleFactor: 0.5

    implicitWidth: 14
    implicitHeight: 14

    BusyIndicator {
        anchors.centerIn: parent
        width: box.width / box.scaleFactor
        height: box.height / box.scaleFactor
        scale: box.scaleFactor
        running: box.visible
    }
}
