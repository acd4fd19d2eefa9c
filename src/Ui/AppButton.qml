// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The app's own button, in the look of the sign-in screens:
//   "primary"     white text on the accent colour;
//   "secondary"   primary text on a faint rounded fill with a hairline border;
//   "destructive" the secondary look in red: red text on a faint red fill (a grey fill as
//                 strong as a press needs would take the red text below 4.5:1);
//   "link"        text only, in the secondary colour.
// An optional symbol stands before the text; while `busy` a spinner stands in its place and
// `busyText` (when set) replaces the text. Return and Enter press it like Space.
AbstractButton {
    id: control

    property string kind: "secondary"
    property string symbol: ""
    property bool busy: false
    property string busyText: ""
    property int fontSize: 13

    readonly property bool isLink: kind === "link"
    readonly property color foreground: kind === "primary" ? "white"
                                      : kind === "destructive" ? Theme.dangerText
                                      : isLink ? Theme.secondaryText
                                      : Theme.primaryText

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: isLink ? 2 : 14
    rightPadding: isLink ? 2 : 14
    topPadding: isLink ? 2 : 8
    bottomPadding: isLink ? 2 : 8
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5

    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: RowLayout {
        spacing: 6
        BusyIndicator {
            visible: control.busy
            running: visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        SymbolIcon {
            visible: !control.busy && control.symbol !== ""
            name: control.symbol
            size: control.fontSize + 2
            color: control.foreground
        }
        Text {
            Layout.fillWidth: true
            text: control.busy && control.busyText !== "" ? control.busyText : control.text
            textFormat: Text.PlainText
            font.pixelSize: control.fontSize
            font.weight: control.kind === "primary" ? Font.DemiBold : Font.Medium
            font.underline: control.isLink && control.hovered
            color: control.foreground
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        implicitHeight: control.isLink ? 0 : 32
        radius: 8
        color: control.kind === "primary" ? (control.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
             : control.isLink ? "transparent"
             : Qt.alpha(control.kind === "destructive" ? Theme.dangerText : Theme.primaryText,
                        control.down ? 0.14 : control.hovered ? 0.09 : 0.06)
        border.width: control.isLink || control.kind === "primary" ? 0 : 1
        border.color: Qt.alpha(Theme.primaryText, 0.14)
        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }
}
