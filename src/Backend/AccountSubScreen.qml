// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// Shared frame of the verification and reset screens: a top bar with "Back", a divider, and a
// centred column with the header (symbol on a tinted circle, title, lines) above `content`.
Rectangle {
    id: screen

    property string symbol
    property string title
    default property alias content: body.data

    signal backRequested()

    color: Theme.windowBackground
    implicitWidth: 480
    implicitHeight: 520

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: backButton.implicitHeight + 24
            color: Theme.windowBackground

            AbstractButton {
                id: backButton
                objectName: "backButton"
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: backRow.implicitWidth
                implicitHeight: backRow.implicitHeight
                contentItem: RowLayout {
                    id: backRow
                    spacing: 4
                    SymbolIcon {
                        name: "chevron.left"
                        size: 11
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                    Text {
                        text: "Back"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                onClicked: screen.backRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.alpha(Theme.secondaryText, 0.15)
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                id: column
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 28

                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 72
                        implicitHeight: 72
                        radius: 36
                        color: Qt.alpha(Theme.accent, 0.10)
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: screen.symbol
                            size: 30
                            color: Theme.accent
                        }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: screen.title
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                }

                ColumnLayout {
                    id: body
                    // The column's full width, so what it holds centres under the header: a
                    // nested layout would otherwise be only as wide as its widest item.
                    Layout.fillWidth: true
                    Layout.preferredWidth: column.width
                    spacing: 28
                }
            }
        }
    }
}
