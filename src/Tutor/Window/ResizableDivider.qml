// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// The handle at the left edge of a pane: dragging it left widens the pane, right narrows it,
// within the bounds. The resize cursor comes from the handlers, so nothing is left to restore.
Item {
    id: divider
    required property real paneWidth
    required property real minWidth
    required property real maxWidth
    // The new width during a drag; the owner stores it.
    signal resized(real newWidth)

    readonly property bool isDragging: drag.active
    readonly property bool isHovering: hover.hovered
    property real dragStartWidth: 0

    implicitWidth: 12

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        height: parent.height
        width: divider.isDragging || divider.isHovering ? 3 : 1
        color: divider.isDragging || divider.isHovering
               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5) : Theme.separatorLine
        Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.SplitHCursor
    }

    DragHandler {
        id: drag
        target: null
        dragThreshold: 1
        yAxis.enabled: false
        cursorShape: Qt.SplitHCursor
        onActiveChanged: {
            if (active)
                divider.dragStartWidth = divider.paneWidth
        }
        onTranslationChanged: {
            if (active)
                divider.resized(StudyWindowRules.dividerWidth(divider.dragStartWidth, translation.x,
                                                              divider.minWidth, divider.maxWidth))
        }
    }
}
