// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Vemparisto.Ui

// The floating preview of one assignment over the Assignments tab: the whole window dims, and the
// card floats next to the row that asked for it (below when it fits in the tab, else above, else
// centred), with the due date, points, types, a cleaned description, the countdown, a drop zone
// and Start/Submit. Done work (handed in, graded or excused) shows its grade, "Done" and "View"
// instead: it is neither overdue nor waiting for files. Esc or a press anywhere outside the card closes it, and that press still
// reaches what lies under it, so a click on "Back to Courses" both closes the card and goes back.
Item {
    id: overlay
    objectName: "previewOverlay"
    required property var controller
    readonly property var previewState: controller.previewState
    readonly property var card: controller.preview
    readonly property bool shown: previewState.isVisible && previewState.hasAssignment
    readonly property color courseColor: Theme.colorForCourse(card.courseId || 0)
    // The course's colour as text, for the appearance in force.
    readonly property color courseTextColor: { Theme.isDark; return Theme.readableText(courseColor) }

    // The card's width and centre in window coordinates, placed within this item (the tab's area)
    // next to the row's frame.
    readonly property var place: {
        overlay.width; overlay.height; previewState.anchorFrame
        const area = overlay.mapToItem(null, 0, 0, overlay.width, overlay.height)
        const inArea = controller.placePreview(area)
        return { width: inArea.width, x: area.x + inArea.x, y: area.y + inArea.y,
                 top: area.y, bottom: area.y + area.height }
    }

    onShownChanged: {
        if (shown) {
            // The card's own state (drop list, hover) starts over each time it opens.
            cardLoader.active = false
            cardLoader.active = true
            popup.open()
        } else {
            popup.close()
        }
    }

    Popup {
        id: popup
        objectName: "previewPopup"
        parent: Overlay.overlay
        // Not modal: a press outside closes the card and still acts on what it lands on.
        modal: false
        dim: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 0
        // Centred on the place from the sizes asked for, not the laid-out ones: the popup sets
        // those itself while it places the card.
        width: overlay.place.width
        x: overlay.place.x - overlay.place.width / 2
        // The place is chosen for an estimated height: a taller card (a long description) is
        // kept inside the tab rather than cut off at the window's edge.
        y: Math.max(overlay.place.top + 8,
                    Math.min(overlay.place.y - implicitHeight / 2, overlay.place.bottom - implicitHeight - 8))
        transformOrigin: Popup.Top
        background: null
        Overlay.modeless: Backdrop { objectName: "previewBackdrop" }
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.OutQuad }
            NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 250; easing.type: Easing.OutQuad }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180; easing.type: Easing.OutQuad }
            NumberAnimation { property: "scale"; from: 1; to: 0.96; duration: 180; easing.type: Easing.OutQuad }
        }
        // Esc and a press outside close the popup itself; the state follows.
        onAboutToHide: if (overlay.previewState.isVisible) overlay.previewState.dismiss()
        contentItem: Loader {
            id: cardLoader
            sourceComponent: cardComponent
        }
    }

    Component {
        id: cardComponent
        Item {
            id: cardRoot
            objectName: "previewCard"
            implicitHeight: column.implicitHeight
            readonly property bool overdue: overlay.card.isOverdue === true
            readonly property bool done: overlay.card.isDone === true

            RectangularGlow {
                anchors.fill: background
                anchors.topMargin: 4
                glowRadius: 12
                spread: 0
                cornerRadius: 12 + glowRadius
                color: Theme.elevatedShadow
            }
            Rectangle {
                id: background
                anchors.fill: parent
                radius: 12
                color: Theme.cardBackground
                border.width: 1
                border.color: Theme.separatorLine
            }
            MouseArea { anchors.fill: parent } // clicks on the card do not reach the backdrop

            Column {
                id: column
                width: parent.width

                Item {
                    width: parent.width
                    height: header.implicitHeight + 24
                    Row {
                        id: header
                        x: 16; y: 16
                        width: parent.width - 32
                        spacing: 8
                        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 3; height: 16; radius: 2; color: overlay.courseColor }
                        Text {
                            objectName: "previewCourseName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 3 - closeButton.width - 16
                            text: overlay.card.courseName || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: overlay.courseTextColor
                        }
                        AbstractButton {
                            id: closeButton
                            objectName: "previewClose"
                            width: 20; height: 20
                            onClicked: overlay.previewState.dismiss()
                            background: Rectangle { radius: 10; color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.04) }
                            contentItem: SymbolIcon { name: "xmark"; size: 8; color: Theme.secondaryText }
                        }
                    }
                }

                Text {
                    objectName: "previewName"
                    x: 16
                    width: parent.width - 32
                    text: overlay.card.name || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }

                Item { width: 1; height: 8 }
                Row {
                    x: 16
                    spacing: 8
                    Row {
                        visible: overlay.card.hasDue === true
                        spacing: 4
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "calendar"; size: 9; color: cardRoot.overdue ? Theme.dangerText : Theme.secondaryText }
                        Text {
                            objectName: "previewDueText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: RelativeDate.text(overlay.card.dueAtMs, RelativeDate.now)
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: cardRoot.overdue ? Theme.dangerText : Theme.secondaryText
                        }
                    }
                    Rectangle {
                        objectName: "previewOverdue"
                        visible: cardRoot.overdue
                        width: overdueText.implicitWidth + 10
                        height: overdueText.implicitHeight + 4
                        radius: 4
                        color: Theme.pillFill(Theme.dangerText)
                        Text { id: overdueText; anchors.centerIn: parent; text: qsTr("Overdue"); font.pixelSize: 9; font.weight: Font.DemiBold; color: Theme.dangerText }
                    }
                    // The grade of done work, as its row shows it ("81", "A-", "Excused", "Submitted").
                    Rectangle {
                        objectName: "previewGrade"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: cardRoot.done
                        width: gradeText.implicitWidth + 10
                        height: gradeText.implicitHeight + 4
                        radius: 4
                        color: Theme.pillFill(Theme.secondaryText)
                        Text {
                            id: gradeText
                            objectName: "previewGradeText"
                            anchors.centerIn: parent
                            text: overlay.card.scoreText || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                    }
                    Row {
                        visible: (overlay.card.pointsText || "") !== ""
                        spacing: 3
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "star"; size: 8; color: Theme.secondaryText }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: overlay.card.pointsText || ""; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.secondaryText }
                    }
                }

                Item { width: 1; height: 6; visible: types.visible }
                Row {
                    id: types
                    x: 16
                    visible: (overlay.card.typesText || "") !== ""
                    spacing: 4
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "doc.text"; size: 8; color: Theme.secondaryText }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: overlay.card.typesText || ""; textFormat: Text.PlainText; font.pixelSize: 10; color: Theme.secondaryText }
                }

                Item { width: 1; height: 12; visible: description.visible }
                Text {
                    id: description
                    objectName: "previewDescription"
                    x: 16
                    width: parent.width - 32
                    visible: text !== ""
                    text: overlay.card.description || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }

                Item { width: 1; height: 12; visible: countdown.visible }
                CountdownTimerView {
                    id: countdown
                    objectName: "previewCountdown"
                    x: 16
                    visible: overlay.card.hasDue === true
                    dueAt: overlay.card.dueAt || ""
                    isDone: cardRoot.done
                }

                Item { width: 1; height: 12; visible: dropZone.visible }
                DropZoneView {
                    id: dropZone
                    x: 16
                    width: parent.width - 32
                    visible: overlay.card.showsDropZone === true
                }

                Item { width: 1; height: 16 }
                Rectangle { width: parent.width; height: 1; color: Theme.separatorLine }
                Item { width: 1; height: 12 }
                Item {
                    x: 16
                    width: parent.width - 32
                    height: Math.max(dueBlock.implicitHeight, startButton.implicitHeight)
                    Column {
                        id: dueBlock
                        anchors.verticalCenter: parent.verticalCenter
                        visible: overlay.card.hasDue === true
                        spacing: 1
                        Text { text: qsTr("Due").toUpperCase(); font.pixelSize: 9; font.weight: Font.Medium; color: Theme.tertiaryText }
                        Text { text: overlay.card.dueBlock || ""; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.primaryText }
                    }
                    AbstractButton {
                        id: startButton
                        objectName: "previewStart"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        hoverEnabled: true
                        implicitWidth: startRow.implicitWidth + 40
                        implicitHeight: startRow.implicitHeight + 18
                        onClicked: overlay.controller.startFromPreview()
                        background: Rectangle {
                            radius: 6
                            color: cardRoot.overdue ? Qt.darker(Theme.systemRed, 1.35) : Theme.accent
                        }
                        contentItem: Item {
                            Row {
                                id: startRow
                                anchors.centerIn: parent
                                spacing: 6
                                scale: startButton.hovered ? 1.03 : 1
                                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: overlay.card.actionSymbol || "play.fill"; size: 10; color: "white" }
                                Text {
                                    objectName: "previewStartText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: overlay.card.actionText || ""
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: "white"
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 12 }
            }
        }
    }
}
