// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.StudyTools

// The card's width and height (typed or from a preset) and its sides. A typed size is held to its
// range whenever it is committed, by Return or by leaving the field.
ColumnLayout {
    id: picker
    objectName: "cardSizePicker"
    property real widthInches: 3.0
    property real heightInches: 5.0
    property bool doubleSided: false
    signal widthCommitted(real value)
    signal heightCommitted(real value)
    signal doubleSidedToggled(bool value)

    spacing: 10

    component DimensionField: RowLayout {
        id: field
        property string label
        property real value
        property real maximum
        signal committed(real value)
        spacing: 4
        Text { text: field.label; font.pixelSize: 10; color: Theme.secondaryText }
        TextField {
            id: input
            objectName: "field_" + field.label
            implicitWidth: 56
            font.pixelSize: 11
            text: CardSize.fieldText(field.value)
            function commit() {
                const committedValue = CardSize.commit(text, field.maximum, field.value)
                field.committed(committedValue)
                text = CardSize.fieldText(committedValue)
            }
            onAccepted: commit()
            onActiveFocusChanged: if (!activeFocus) commit()
        }
    }

    Text { text: qsTr("Card Size"); font.pixelSize: Theme.captionSize; color: Theme.secondaryText }

    // The card at its proportions with its size under it: a caption on the card itself would not
    // fit a narrow card (3 × 5 is drawn about 50 points wide).
    Item {
        id: preview
        objectName: "cardPreview"
        Layout.fillWidth: true
        implicitHeight: 100
        readonly property real captionRoom: caption.implicitHeight + 4
        readonly property size card: CardSize.previewSize(width, height - captionRoom, picker.widthInches, picker.heightInches)
        Rectangle {
            id: cardShape
            objectName: "cardShape"
            anchors.horizontalCenter: parent.horizontalCenter
            y: (preview.height - preview.captionRoom - height) / 2
            width: preview.card.width
            height: preview.card.height
            radius: 5
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
            Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
        Text {
            id: caption
            objectName: "cardSizeCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: cardShape.bottom
            anchors.topMargin: 4
            text: IndexCardText.sizeCaption(picker.widthInches, picker.heightInches)
            font.pixelSize: 10; font.weight: Font.Medium; color: Theme.secondaryText
        }
    }

    RowLayout {
        spacing: 8
        DimensionField { label: "W (in)"; value: picker.widthInches; maximum: CardSize.maxWidth; onCommitted: (v) => picker.widthCommitted(v) }
        Text { text: "×"; font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
        DimensionField { label: "H (in)"; value: picker.heightInches; maximum: CardSize.maxHeight; onCommitted: (v) => picker.heightCommitted(v) }
    }

    RowLayout {
        spacing: 6
        Repeater {
            model: CardSize.presets
            AbstractButton {
                id: chip
                required property int index
                required property var modelData
                readonly property bool isSelected: CardSize.isSelected(index, picker.widthInches, picker.heightInches)
                objectName: "preset_" + modelData.label
                leftPadding: 8; rightPadding: 8; topPadding: 4; bottomPadding: 4
                onClicked: {
                    picker.widthCommitted(modelData.width)
                    picker.heightCommitted(modelData.height)
                }
                background: Rectangle { radius: 5; color: chip.isSelected ? Theme.accent : Theme.subtleFill }
                contentItem: Text {
                    text: chip.modelData.label
                    font.pixelSize: 11; font.weight: chip.isSelected ? Font.DemiBold : Font.Medium
                    color: chip.isSelected ? "white" : Theme.primaryText
                }
            }
        }
    }

    ColumnLayout {
        spacing: 2
        CheckBox {
            objectName: "doubleSided"
            text: qsTr("Double-sided card")
            font.pixelSize: 12
            checked: picker.doubleSided
            onToggled: picker.doubleSidedToggled(checked)
        }
        Text { text: qsTr("Front: key terms · Back: common mistakes"); font.pixelSize: Theme.caption2Size; color: Theme.secondaryText }
    }
}
