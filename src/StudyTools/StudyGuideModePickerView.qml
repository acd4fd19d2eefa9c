// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.StudyTools

// How a guide over several materials is laid out: one guide or one section per material. Over
// 50,000 characters the sectioned form is recommended.
ColumnLayout {
    id: picker
    objectName: "studyGuideModePicker"
    property int mode: 0
    property int fileCount: 0
    property real totalChars: 0
    readonly property int recommended: totalChars > 50000 ? 1 : 0
    signal modeChosen(int mode)

    spacing: 8

    Text { text: qsTr("Study Guide Format"); font.pixelSize: Theme.captionSize; color: Theme.secondaryText }

    Repeater {
        model: ["One combined guide", "Separate sections per file"]
        AbstractButton {
            id: option
            required property int index
            required property string modelData
            readonly property bool isSelected: picker.mode === index
            objectName: "mode" + index
            Layout.fillWidth: true
            leftPadding: 10; rightPadding: 10; topPadding: 6; bottomPadding: 6
            onClicked: if (!isSelected) picker.modeChosen(index)
            background: Rectangle {
                radius: 6
                color: option.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06) : "transparent"
                border.width: 1
                border.color: option.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2) : Theme.separatorLine
            }
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon {
                    Layout.preferredWidth: 14
                    name: option.isSelected ? "checkmark.circle.fill" : "circle"
                    size: 12
                    color: option.isSelected ? Theme.accent : Theme.secondaryText
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    RowLayout {
                        spacing: 4
                        Text {
                            text: option.modelData
                            font.pixelSize: 11; font.weight: option.isSelected ? Font.DemiBold : Font.Normal
                            color: Theme.primaryText
                        }
                        Text {
                            visible: picker.recommended === option.index
                            text: qsTr("Recommended")
                            font.pixelSize: 9; font.weight: Font.DemiBold; color: Theme.warningText
                        }
                    }
                    Text {
                        text: option.index === 0 ? ToolsPanelText.combinedSubtitle(picker.fileCount)
                                                 : ToolsPanelText.perFileSubtitle()
                        font.pixelSize: 10; color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
