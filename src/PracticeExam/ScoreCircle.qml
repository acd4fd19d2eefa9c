// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Shapes
import Vemparisto.Ui
import Vemparisto.PracticeExam

// The score ring: a track, an arc that grows to the score once shown, the percentage and grade,
// and the verdict beneath.
Column {
    id: root
    property real percentage: 0
    property string grade
    property real animatedProgress: 0
    readonly property color tint: ExamFormat.color(ExamFormat.scoreColor(percentage), Theme.isDark)

    spacing: 10

    Component.onCompleted: grow.start()
    SequentialAnimation {
        id: grow
        PauseAnimation { duration: 200 }
        NumberAnimation { target: root; property: "animatedProgress"; to: root.percentage; duration: 1000; easing.type: Easing.OutQuad }
    }

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 130
        height: 130
        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeColor: Qt.alpha(Theme.primaryText, 0.05)
                strokeWidth: 10
                fillColor: "transparent"
                PathAngleArc { centerX: 65; centerY: 65; radiusX: 60; radiusY: 60; startAngle: 0; sweepAngle: 360 }
            }
            ShapePath {
                strokeColor: root.tint
                strokeWidth: 10
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: 65; centerY: 65; radiusX: 60; radiusY: 60
                    startAngle: -90
                    sweepAngle: 360 * Math.max(0, Math.min(root.animatedProgress, 100)) / 100
                }
            }
        }
        Column {
            anchors.centerIn: parent
            spacing: 2
            Text {
                objectName: "scorePercent"
                anchors.horizontalCenter: parent.horizontalCenter
                text: ExamFormat.percentText(root.percentage)
                textFormat: Text.PlainText
                font.pixelSize: 30
                font.weight: Font.Bold
                color: root.tint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.grade
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, root.parent ? root.parent.width : implicitWidth)
        text: ExamFormat.verdict(root.percentage)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 14
        color: Theme.secondaryText
    }
}
