// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Vemparisto.Ui
import Vemparisto.Tutor.Render
import Vemparisto.StudyTools

// A generated index card at its proportions: one face, or front and back with a fold line.
ColumnLayout {
    id: frame
    objectName: "indexCardFrame"
    property string content
    property real widthInches: 3.0
    property real heightInches: 5.0
    property bool doubleSided: false

    spacing: 0

    component Face: Item {
        id: face
        property string label
        property string text
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        readonly property real faceWidth: Math.min(420, frame.width - 24)
        readonly property real ratio: frame.widthInches > 0 && frame.heightInches > 0 ? frame.widthInches / frame.heightInches : 0.6
        implicitWidth: faceWidth
        implicitHeight: Math.max(faceWidth / ratio, faceColumn.implicitHeight)

        DropShadow {
            anchors.fill: surface
            source: surface
            radius: 4
            verticalOffset: 2
            color: Qt.rgba(0, 0, 0, 0.15)
        }
        Rectangle {
            id: surface
            anchors.fill: parent
            radius: 8
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
        }
        ColumnLayout {
            id: faceColumn
            anchors.fill: parent
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: face.label.length > 0 ? 4 : 0
                Text {
                    visible: face.label.length > 0
                    text: face.label
                    font.pixelSize: 10; font.weight: Font.DemiBold; color: Theme.secondaryText
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: IndexCardText.sizeCaption(frame.widthInches, frame.heightInches)
                    font.pixelSize: Theme.caption2Size; color: Theme.secondaryText
                }
            }
            SizedRichMessage {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                Layout.alignment: Qt.AlignTop
                Layout.margins: 16
                content: face.text
            }
            Item { Layout.fillHeight: true }
        }
    }

    Face {
        objectName: frame.doubleSided ? "frontFace" : "singleFace"
        label: frame.doubleSided ? "FRONT" : ""
        text: frame.doubleSided ? IndexCardText.front(frame.content) : frame.content
    }

    RowLayout {
        visible: frame.doubleSided
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 8
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.2) }
        SymbolIcon { name: "scissors"; size: 10; color: Theme.secondaryText }
        Text { text: qsTr("fold here"); font.pixelSize: 9; color: Theme.secondaryText }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.2) }
    }

    Face {
        visible: frame.doubleSided
        objectName: "backFace"
        label: "BACK"
        text: frame.doubleSided ? IndexCardText.back(frame.content) : ""
    }
}
