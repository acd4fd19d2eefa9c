// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Vemparisto.Ui
import Vemparisto.StudyTools

// Shown while a study guide or index card is generated: a turning orb, the phase, a bar and the
// time left, all estimated from the time since the start and the amount of selected text.
Item {
    id: root
    objectName: "generationLoading"
    property alias toolName: progress.toolName
    property alias fileCount: progress.fileCount
    property alias totalChars: progress.totalChars
    property alias startTime: progress.startTime
    property alias running: progress.running

    GenerationProgress { id: progress }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 0

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 20
            implicitWidth: 56
            implicitHeight: 56
            Rectangle {
                anchors.fill: parent
                radius: 28
                color: "transparent"
                border.width: 1.5
                border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.04)
            }
            Shape {
                objectName: "orbArc"
                anchors.fill: parent
                rotation: progress.orbPhase
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeWidth: 2
                    capStyle: ShapePath.RoundCap
                    fillColor: "transparent"
                    // Qt 6.4 shapes have no gradient stroke: the arc is drawn in one colour.
                    strokeColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
                    PathAngleArc { centerX: 28; centerY: 28; radiusX: 27; radiusY: 27; startAngle: 0; sweepAngle: 108 }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 24; height: 24; radius: 12
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 6; height: 6; radius: 3
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
            }
        }

        Text {
            objectName: "phaseText"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            text: progress.phaseText
            font.pixelSize: 13; font.weight: Font.Medium; color: Theme.primaryText
        }

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            implicitWidth: Math.min(220, root.width - 32)
            implicitHeight: 3
            Rectangle { anchors.fill: parent; radius: 2; color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.05) }
            Rectangle {
                height: parent.height
                width: parent.width * progress.barFraction
                radius: 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7)
                Behavior on width { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
            }
        }

        Text {
            objectName: "statistics"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            text: progress.countText + " · " + progress.sizeText + " · " + progress.elapsedText
            font.pixelSize: 10
            color: Theme.secondaryText
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: progress.remainingText
            font.pixelSize: 11; color: Theme.secondaryText
        }
    }
}
