// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui

// The first-run tour: a card beside the sidebar over a dimmed window. Only the card's buttons
// lead out; clicks on the dimmed area reach nothing.
Item {
    id: overlay
    signal dismissed()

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

    Row {
        id: row
        x: 228
        y: (overlay.height - height) / 2 + tour.verticalOffset
        spacing: 0

        Behavior on y {
            SpringAnimation { spring: 4; damping: 0.35 }
        }

        Canvas {
            id: pointer
            width: 8
            height: 16
            y: 24
            onPaint: {
                const context = getContext("2d")
                context.reset()
                context.fillStyle = Theme.cardBackground
                context.beginPath()
                context.moveTo(8, 0)
                context.lineTo(0, 8)
                context.lineTo(8, 16)
                context.closePath()
                context.fill()
            }
        }

        Rectangle {
            id: card
            width: Math.min(320, overlay.width - 260)
            height: content.implicitHeight + 40
            radius: 12
            color: Theme.cardBackground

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
                    Button {
                        text: "Skip"
                        flat: true
                        onClicked: tour.finish()
                    }
                    Button {
                        text: tour.advanceTitle
                        highlighted: true
                        onClicked: tour.advance()
                    }
                }
            }
        }
    }
}
