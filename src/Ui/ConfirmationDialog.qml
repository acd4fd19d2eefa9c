// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// A question before something that cannot be taken back, drawn the same way everywhere: its title
// shown, a message, "Cancel" and one destructive button. `texts` is {title, message, confirmLabel}
// as the C++ rules give them. Without `destructive` and `cancelLabel` it is a plain notice with
// one button.
Dialog {
    id: dialog

    required property var texts
    property bool destructive: true
    property string cancelLabel: "Cancel"

    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: texts && texts.title !== undefined ? texts.title : ""
    padding: 20
    topPadding: 8
    // A fixed width: one taken from the wrapped message would feed back into its height.
    contentWidth: 360
    Overlay.modal: Backdrop {}
    background: Rectangle {
        radius: 12
        color: Theme.isDark ? Theme.windowBackground : Theme.cardBackground
        border.width: 1
        border.color: Theme.separatorLine
    }
    // A long title (a file's name) wraps within the dialog rather than widening it.
    // Its width is the dialog's fixed one, never the header's own: a width that followed the
    // dialog would feed the wrapped title's height back into the dialog's size.
    header: Item {
        implicitWidth: titleLabel.width
        implicitHeight: titleLabel.implicitHeight
        Label {
            id: titleLabel
            width: dialog.contentWidth + dialog.leftPadding + dialog.rightPadding
            text: dialog.title
            font: Theme.cardTitle
            color: Theme.primaryText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            padding: 20
            bottomPadding: 0
        }
    }
    contentItem: Label {
        objectName: "confirmationMessage"
        text: dialog.texts && dialog.texts.message !== undefined ? dialog.texts.message : ""
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.primaryText
    }
    footer: DialogButtonBox {
        id: buttons
        padding: 20
        topPadding: 0
        spacing: 8
        background: null
        // A notice has no "Cancel": taken out, so it leaves no gap either.
        Component.onCompleted: if (dialog.cancelLabel === "") buttons.removeItem(cancelButton)
        AppButton {
            id: cancelButton
            objectName: "cancelButton"
            text: dialog.cancelLabel
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        AppButton {
            objectName: "confirmButton"
            kind: dialog.destructive ? "destructive" : "primary"
            text: dialog.texts && dialog.texts.confirmLabel !== undefined ? dialog.texts.confirmLabel : ""
            DialogButtonBox.buttonRole: dialog.destructive ? DialogButtonBox.DestructiveRole
                                                           : DialogButtonBox.AcceptRole
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }
}
