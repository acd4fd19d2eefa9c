// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// A labelled choice from a short list of names (style, provider).
ComboBox {
    id: picker

    property string caption

    implicitHeight: 30
    // Dimmed like the toolbar's buttons while it cannot be used (during a run).
    opacity: enabled ? 1 : 0.45
    font: Theme.rowLabel
    displayText: caption + ": " + currentText

    background: Rectangle {
        radius: 7
        color: picker.hovered ? Theme.subtleFill : "transparent"
        border.width: 1
        border.color: Theme.separatorLine
    }
    contentItem: Text {
        leftPadding: 10
        rightPadding: picker.indicator.width + 6
        text: picker.displayText
        textFormat: Text.PlainText
        font: picker.font
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
