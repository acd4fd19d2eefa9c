// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// The detail of a time estimate: total, confidence, breakdown and tips.
ColumnLayout {
    id: detail
    // An AssignmentTimeEstimate.
    required property var estimate

    readonly property bool lowConfidence: estimate.confidenceText === "Low"
    readonly property color confidenceColor: lowConfidence ? Theme.dangerText : Theme.secondaryText

    width: 320
    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SymbolIcon {
            name: "clock"
            size: 16
            color: Theme.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                text: qsTr("Time Estimate")
                textFormat: Text.PlainText
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                objectName: "estimateAssignmentName"
                Layout.fillWidth: true
                text: detail.estimate.assignmentName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: qsTr("Estimated Time")
            textFormat: Text.PlainText
            font.pixelSize: Theme.calloutSize + 1
            color: Theme.primaryText
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "estimateTotal"
            text: detail.estimate.formattedTime
            textFormat: Text.PlainText
            font.pixelSize: Theme.title2Size
            font.bold: true
            color: Theme.primaryText
        }
    }

    RowLayout {
        spacing: 4
        SymbolIcon {
            objectName: "confidenceIcon"
            name: detail.estimate.confidenceText === "High" ? "checkmark.shield"
                : detail.estimate.confidenceText === "Medium" ? "shield.lefthalf.filled"
                : "questionmark.diamond"
            size: 12
            color: detail.confidenceColor
        }
        Text {
            objectName: "confidenceText"
            text: qsTr("Confidence: ") + detail.estimate.confidenceText
            textFormat: Text.PlainText
            font.pixelSize: Theme.captionSize
            color: detail.confidenceColor
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

    Text {
        text: qsTr("Breakdown")
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize + 1
        font.weight: Font.Medium
        color: Theme.primaryText
    }

    Repeater {
        model: detail.estimate.componentRows
        RowLayout {
            id: componentRow
            objectName: "breakdownRow"
            required property var modelData
            Layout.fillWidth: true
            spacing: 6
            SymbolIcon {
                Layout.preferredWidth: 16
                name: componentRow.modelData.icon
                size: Theme.caption2Size + 2
                color: Theme.secondaryText
            }
            Text {
                text: componentRow.modelData.label
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.primaryText
            }
            Item { Layout.fillWidth: true }
            Text {
                text: componentRow.modelData.minutesText
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

    Text {
        text: qsTr("Tips")
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize + 1
        font.weight: Font.Medium
        color: Theme.primaryText
    }

    Repeater {
        model: detail.estimate.tips
        Text {
            objectName: "tipText"
            required property string modelData
            Layout.fillWidth: true
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }
    }
}
