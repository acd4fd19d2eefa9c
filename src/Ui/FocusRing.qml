// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// The ring around a control while it has keyboard focus: set `shown` from the control's focus and
// fill the control (the ring lies just outside its edge).
Rectangle {
    property bool shown: false
    property real cornerRadius: 8

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
}
