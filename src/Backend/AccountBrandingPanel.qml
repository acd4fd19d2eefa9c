// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Layouts
import Vemparisto.Ui

// The sign-in form's left panel: product name, what it does, and where it syncs from. Its texts are
// white, quieter step by step, and each still reads at 4.5:1 on the gradient's lightest corner.
Item {
    id: panel

    clip: true

    // A diagonal gradient from the top-leading to the bottom-trailing corner: a vertical
    // gradient turned by 45 degrees, large enough to cover the panel.
    Rectangle {
        readonly property real side: Math.sqrt(panel.width * panel.width + panel.height * panel.height)
        width: side
        height: side
        anchors.centerIn: parent
        rotation: -45
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0.15, 0.12, 0.35, 1) }
            GradientStop { position: 0.5; color: Qt.rgba(0.25, 0.10, 0.45, 1) }
            GradientStop { position: 1.0; color: Qt.rgba(0.35, 0.15, 0.50, 1) }
        }
    }

    // A soft blue glow around the top-trailing corner.
    Canvas {
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d");
            context.reset();
            const glow = context.createRadialGradient(width, 0, 50, width, 0, 400);
            glow.addColorStop(0, Qt.rgba(Theme.systemBlue.r, Theme.systemBlue.g, Theme.systemBlue.b, 0.15));
            glow.addColorStop(1, Qt.rgba(Theme.systemBlue.r, Theme.systemBlue.g, Theme.systemBlue.b, 0));
            context.fillStyle = glow;
            context.fillRect(0, 0, width, height);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.bottomMargin: 24
        spacing: 24

        Item { Layout.fillHeight: true }

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "book.and.wrench.fill"
            size: 56
            color: Qt.rgba(1, 1, 1, 0.9)
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Vemparisto"
                textFormat: Text.PlainText
                font.pixelSize: 36
                font.bold: true
                color: "white"
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "AI-powered study companion"
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.85)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            spacing: 16

            Repeater {
                model: [
                    { symbol: "sparkles", text: "AI study guides & practice exams" },
                    { symbol: "calendar.badge.clock", text: "Assignment tracking & calendar sync" },
                    { symbol: "doc.text.magnifyingglass", text: "Smart PDF annotations" }
                ]
                delegate: RowLayout {
                    required property var modelData
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    SymbolIcon {
                        Layout.preferredWidth: 20
                        name: modelData.symbol
                        size: 13
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                    Text {
                        text: modelData.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Qt.rgba(1, 1, 1, 0.78)
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Syncs with Canvas LMS"
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.72)
        }
    }
}
