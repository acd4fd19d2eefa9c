// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Vemparisto.Ui

// The ring of submitted over total work: a faint track, a gradient arc that grows clockwise from
// twelve o'clock, a soft glow behind its end and the percentage in the middle. It animates up
// from empty when it appears and eases to each new value.
Item {
    id: ring
    objectName: "progressRing"
    property int submitted: 0
    property int total: 0
    property color color: Theme.accent
    property real size: 28
    property real trackOpacity: 0.08
    // 0 derives the width from the size.
    property real strokeWidth: 0
    property bool showLabel: true
    // "fraction", "percent", "count" or "none".
    property string labelStyle: "percent"

    readonly property real fraction: total <= 0 ? 0 : Math.min(1, submitted / total)
    readonly property int percent: Percent.of(submitted, total)
    readonly property real lineWidth: strokeWidth > 0 ? strokeWidth : Math.max(size * 0.09, 2.5)
    property real animatedFraction: 0
    property bool appeared: false

    implicitWidth: size
    implicitHeight: size

    Behavior on animatedFraction {
        enabled: ring.appeared
        NumberAnimation { duration: 500; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: entrance
        PauseAnimation { duration: 150 }
        NumberAnimation { target: ring; property: "animatedFraction"; to: ring.fraction; duration: 800; easing.type: Easing.OutCubic }
        // A value that changed while the ring grew (the submissions arriving after the
        // assignments) is eased to now rather than lost.
        ScriptAction { script: { ring.appeared = true; ring.animatedFraction = ring.fraction } }
    }
    Component.onCompleted: entrance.start()
    onFractionChanged: if (appeared) animatedFraction = fraction

    readonly property real radius: (size - lineWidth) / 2

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, ring.trackOpacity)
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.size / 2; centerY: ring.size / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: 0; sweepAngle: 360
            }
        }
    }

    // The arc: the band between two circles, closed by round caps and filled with a conical
    // gradient from the colour at 0.6 at twelve o'clock to the full colour at its end. It is drawn
    // as a shape of its own, like the track, rather than through a mask, which drew nothing.
    readonly property real sweep: 360 * Math.min(1, Math.max(0, animatedFraction))
    readonly property real outerRadius: radius + lineWidth / 2
    readonly property real innerRadius: Math.max(0, radius - lineWidth / 2)
    readonly property real centre: size / 2
    // The start cap reaches this many degrees before twelve o'clock; the gradient starts behind it.
    readonly property real capDegrees: radius > 0 ? (lineWidth / 2) / radius * 180 / Math.PI : 0
    function pointAt(r, degrees) {
        const radians = degrees * Math.PI / 180
        return Qt.point(centre + r * Math.cos(radians), centre + r * Math.sin(radians))
    }
    readonly property point endInner: pointAt(innerRadius, sweep - 90)

    Shape {
        objectName: "progressArc"
        anchors.fill: parent
        visible: ring.sweep > 0
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillRule: ShapePath.WindingFill
            fillGradient: ConicalGradient {
                centerX: ring.centre; centerY: ring.centre
                // Counter-clockwise from just before twelve o'clock, so the arc, which grows
                // clockwise, meets the stops from the last one down.
                angle: 90 + ring.capDegrees
                GradientStop { position: 0; color: ring.color }
                GradientStop { position: Math.max(0, 1 - ring.capDegrees / 360 - ring.sweep / 360); color: ring.color }
                GradientStop { position: 1 - ring.capDegrees / 360; color: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.6) }
                GradientStop { position: 1; color: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.6) }
            }
            PathAngleArc {
                centerX: ring.centre; centerY: ring.centre
                radiusX: ring.outerRadius; radiusY: ring.outerRadius
                startAngle: -90; sweepAngle: ring.sweep
            }
            PathArc { // the end cap, round, ahead of the arc
                x: ring.endInner.x; y: ring.endInner.y
                radiusX: ring.lineWidth / 2; radiusY: ring.lineWidth / 2
                direction: PathArc.Clockwise
            }
            PathAngleArc {
                centerX: ring.centre; centerY: ring.centre
                radiusX: ring.innerRadius; radiusY: ring.innerRadius
                startAngle: ring.sweep - 90; sweepAngle: -ring.sweep
                moveToStart: false
            }
            PathArc { // the start cap, round, behind twelve o'clock
                x: ring.centre; y: ring.centre - ring.outerRadius
                radiusX: ring.lineWidth / 2; radiusY: ring.lineWidth / 2
                direction: PathArc.Clockwise
            }
        }
    }

    // The glow a quarter turn behind the arc's end.
    Item {
        anchors.fill: parent
        visible: ring.animatedFraction > 0.05
        rotation: ring.animatedFraction * 360 - 90
        Rectangle {
            id: glowDot
            width: ring.lineWidth * 2.5
            height: width
            radius: width / 2
            x: (ring.size - width) / 2
            y: (ring.size - width) / 2 - (ring.size - ring.lineWidth) / 2
            color: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.35)
            visible: false
        }
        Effects.FastBlur {
            anchors.fill: glowDot
            source: glowDot
            radius: ring.lineWidth * 0.8 * 2
            transparentBorder: true
        }
    }

    Row {
        objectName: "percentLabel"
        anchors.centerIn: parent
        visible: ring.showLabel && ring.labelStyle === "percent"
        Text {
            anchors.baseline: percentSign.baseline
            textFormat: Text.PlainText
            text: ring.percent
            color: Theme.primaryText
            font.pixelSize: Math.max(ring.size * 0.26, 8)
            font.bold: true
        }
        Text {
            id: percentSign
            textFormat: Text.PlainText
            text: "%"
            color: Theme.secondaryText
            font.pixelSize: Math.max(ring.size * 0.14, 6)
            font.weight: Font.Medium
        }
    }
    Text {
        anchors.centerIn: parent
        visible: ring.showLabel && ring.labelStyle === "count"
        textFormat: Text.PlainText
        text: ring.submitted
        color: Theme.primaryText
        font.pixelSize: Math.max(ring.size * 0.28, 9)
        font.bold: true
    }
    Column {
        anchors.centerIn: parent
        visible: ring.showLabel && ring.labelStyle === "fraction"
        spacing: -1
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: ring.submitted
            color: Theme.primaryText
            font.pixelSize: Math.max(ring.size * 0.22, 8)
            font.bold: true
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: ring.size * 0.35
            height: 0.5
            color: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.25)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: ring.total
            color: Theme.secondaryText
            font.pixelSize: Math.max(ring.size * 0.18, 7)
            font.weight: Font.Medium
        }
    }
}
