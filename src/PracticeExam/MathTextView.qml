// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// An exam text with math tokens: one wrapped text when it has none, otherwise word pieces and
// construct views flowing in rows. Font and colour reach the plain runs only.
Item {
    id: root
    property string text
    property font font
    property color color: Theme.primaryText
    property real lineSpacing: 0
    property int horizontalAlignment: Text.AlignLeft
    // 0: as many lines as needed (the single-text path only).
    property int maximumLineCount: 0

    readonly property bool isPlain: ExamFormat.isPlainText(text)

    implicitWidth: isPlain ? single.implicitWidth : flow.implicitWidth
    implicitHeight: isPlain ? single.implicitHeight : flow.implicitHeight

    FontMetrics {
        id: metrics
        font: root.font
    }

    Text {
        id: single
        visible: root.isPlain
        width: root.width
        text: root.isPlain ? root.text : ""
        textFormat: Text.PlainText
        font: root.font
        color: root.color
        wrapMode: Text.Wrap
        horizontalAlignment: root.horizontalAlignment
        maximumLineCount: root.maximumLineCount > 0 ? root.maximumLineCount : 100000
        elide: root.maximumLineCount > 0 ? Text.ElideRight : Text.ElideNone
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.height + root.lineSpacing
    }

    MathFlow {
        id: flow
        visible: !root.isPlain
        availableWidth: root.width > 0 ? root.width : -1
        spacing: 0

        Repeater {
            model: root.isPlain ? [] : ExamFormat.mathPieces(root.text)
            delegate: Loader {
                required property var modelData
                sourceComponent: {
                    switch (modelData.kind) {
                    case "fraction": return fraction
                    case "limit": return limit
                    case "squareRoot": return squareRoot
                    case "nthRoot": return nthRoot
                    case "summation": return summation
                    case "integral": return integral
                    }
                    return piece
                }
                Component {
                    id: piece
                    Text {
                        text: modelData.text
                        textFormat: Text.PlainText
                        font: root.font
                        color: root.color
                    }
                }
                Component {
                    id: fraction
                    FractionView { numerator: modelData.args[0]; denominator: modelData.args[1]; sidePadding: 2 }
                }
                Component {
                    id: limit
                    LimitView {
                        variable: modelData.args[0]; approach: modelData.args[1]; expression: modelData.args[2]
                        sidePadding: 2
                    }
                }
                Component {
                    id: squareRoot
                    RadicalView { radicand: modelData.args[0]; sidePadding: 1 }
                }
                Component {
                    id: nthRoot
                    NthRadicalView { n: modelData.args[0]; radicand: modelData.args[1]; sidePadding: 1 }
                }
                Component {
                    id: summation
                    BigOperatorView { operatorText: "∑"; lower: modelData.args[0]; upper: modelData.args[1]; sidePadding: 2 }
                }
                Component {
                    id: integral
                    BigOperatorView { operatorText: "∫"; lower: modelData.args[0]; upper: modelData.args[1]; sidePadding: 2 }
                }
            }
        }
    }
}
