// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// The first-run tour: a card beside the sidebar over a dimmed window, its pointer on the sidebar
// row of the card's tab. Only the card's buttons (or Enter and Escape) lead out; clicks on the
// dimmed area reach nothing.
FocusScope {
    id: overlay
    objectName: "modalLayer"
    signal dismissed()

    // Gives the sidebar row item of a tab; the pointer is placed on it.
    property var rowLocator: null
    readonly property Item targetRow: rowLocator ? rowLocator(tour.tabIndex) : null

    // Sums the geometry of the row and of everything it lies in, so the placement below is worked
    // out again whenever any of it moves or resizes (mapToItem alone is not watched).
    function layoutKey(item) {
        let key = width + height
        for (let p = item; p; p = p.parent)
            key += p.x + p.y + p.width + p.height
        return key
    }

    // Where the row's centre lies in this item; the window's centre plus the fixed offset when
    // the row cannot be found.
    readonly property real targetY: {
        if (targetRow && layoutKey(targetRow) > 0)
            return targetRow.mapToItem(overlay, 0, targetRow.height / 2).y
        return height / 2 + tour.verticalOffset
    }
    readonly property real targetX: {
        if (targetRow && layoutKey(targetRow) > 0)
            return targetRow.mapToItem(overlay, targetRow.width, 0).x + 8
        return 228
    }

    // The card's surface: in the dark appearance the lighter of the two backgrounds, so it stands
    // out from the dimmed window.
    readonly property color cardColour: Theme.isDark ? Theme.windowBackground : Theme.cardBackground

    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: tour.advance()
    Keys.onEnterPressed: tour.advance()
    Keys.onEscapePressed: tour.finish()

    OnboardingTour {
        id: tour
        onFinished: hideAnimation.start()
    }

    opacity: 1
    NumberAnimation {
        id: hideAnimation
        target: overlay
        property: "opacity"
        to: 0
        duration: 200
        easing.type: Easing.OutQuad
        onFinished: overlay.dismissed()
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Item {
        id: cardRow
        objectName: "tourCard"
        x: overlay.targetX
        width: pointer.width + card.width
        height: card.height
        // The card lies 24 points above its pointer's top, moved as little as needed to stay
        // inside the window; the pointer stays on the row and on the card's edge.
        readonly property real margin: 12
        y: Math.max(margin, Math.min(overlay.height - height - margin, overlay.targetY - pointer.height / 2 - 24))

        Behavior on y {
            SpringAnimation { spring: 4; damping: 0.35; epsilon: 0.5 }
        }

        Canvas {
            id: pointer
            objectName: "tourPointer"
            width: 8
            height: 16
            // Follows the row, but never past the card's rounded corners.
            y: Math.max(12, Math.min(card.height - height - 12, overlay.targetY - cardRow.y - height / 2))
            onPaint: {
                const context = getContext("2d")
                context.reset()
                context.fillStyle = overlay.cardColour
                context.beginPath()
                context.moveTo(8, 0)
                context.lineTo(0, 8)
                context.lineTo(8, 16)
                context.closePath()
                context.fill()
            }
            Connections {
                target: Theme
                function onAppearanceChanged() { pointer.requestPaint() }
            }
        }

        Rectangle {
            id: card
            x: pointer.width
            width: Math.min(320, overlay.width - overlay.targetX - pointer.width - 24)
            height: content.implicitHeight + 40
            radius: 12
            color: overlay.cardColour

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    text: tour.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.headlineSize + 2
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: tour.body
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySize + 2
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: tour.counterText
                        textFormat: Text.PlainText
                        font: Theme.captionText
                        color: Theme.tertiaryText
                    }
                    Item { Layout.fillWidth: true }
                    AppButton {
                        objectName: "tourSkipButton"
                        kind: "link"
                        text: "Skip"
                        onClicked: tour.finish()
                    }
                    AppButton {
                        objectName: "tourNextButton"
                        kind: "primary"
                        text: tour.advanceTitle
                        onClicked: tour.advance()
                    }
                }
            }
        }
    }
}
