// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
import Vemparisto.Tutor.Render
import Vemparisto.Tutor.Window

// One chat message: the student's on the right in an accent tint; the tutor's on the left beside
// its symbol, rendered as Markdown with math and followed by its sources; the placeholder as
// three dots; notes from the app tinted orange. The time of day sits under every bubble.
Item {
    id: bubble

    required property string messageId
    required property string role
    required property string content
    required property string answerText
    required property var citations
    required property string timeText
    // The height the answer rendered to last time it was shown; 0 until then.
    required property real cachedHeight
    // Where the answer's page comes from; without one the bubble loads a page of its own.
    property RichMessagePool answerPool: null

    // The rendered answer's height, for the list to remember.
    signal answerMeasured(string messageId, real height)

    readonly property bool isUser: role === "user"
    readonly property bool hasSymbol: role === "assistant" || role === "thinking"
    readonly property real sideSpace: 40
    readonly property real symbolSpace: hasSymbol ? 28 : 0
    // No maximum width: the 40-point space on the far side is the only limit.
    readonly property real maxBubbleWidth: width - sideSpace - 8 - symbolSpace

    implicitHeight: body.height + 4 + time.implicitHeight

    SymbolIcon {
        visible: bubble.hasSymbol
        x: 0
        y: 2
        width: 20
        height: 20
        name: bubble.role === "thinking" ? "ellipsis.circle" : "sparkles"
        size: Theme.captionSize + 4
        color: Theme.accent
    }

    Rectangle {
        id: body
        objectName: "bubbleBody"
        x: bubble.isUser ? bubble.width - width : bubble.symbolSpace
        width: bubble.role === "assistant" ? bubble.maxBubbleWidth
                                           : inner.width + 24
        height: inner.height + 16
        radius: 12
        opacity: bubble.role === "thinking" ? 0.6 : 1.0
        color: bubble.role === "user" ? ChatFormat.tint(Theme.accent, 0.12)
             : bubble.role === "assistant" ? Theme.cardBackground
             : bubble.role === "thinking" ? ChatFormat.tint(Theme.secondaryText, 0.08)
             : ChatFormat.tint(Theme.systemOrange, 0.08)

        Loader {
            id: inner
            x: 12
            y: 8
            // The placeholder already holds the answer's (empty) page, so the answer that takes
            // its place renders in a running view.
            sourceComponent: bubble.hasSymbol ? answerComponent : plainComponent
        }
    }

    Text {
        id: time
        x: bubble.isUser ? bubble.width - width : bubble.symbolSpace
        y: body.height + 4
        text: bubble.timeText
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: Theme.tertiaryText
    }

    Component {
        id: plainComponent
        TextEdit {
            readonly property real naturalWidth: Math.ceil(metrics.advanceWidth)
            width: Math.min(naturalWidth + 1, bubble.maxBubbleWidth - 24)
            text: bubble.content
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: Theme.calloutSize + 1
            color: Theme.primaryText
            selectionColor: ChatFormat.tint(Theme.accent, 0.35)
            selectedTextColor: Theme.primaryText
            // The widest line, so a short message gets a narrow bubble.
            TextMetrics {
                id: metrics
                font.pixelSize: Theme.calloutSize + 1
                text: bubble.content.split("\n").reduce((a, b) => a.length >= b.length ? a : b, "")
            }
        }
    }

    Component {
        id: answerComponent
        Column {
            width: bubble.role === "assistant" ? bubble.maxBubbleWidth - 24 : dots.implicitWidth
            spacing: 0
            ThinkingDots {
                id: dots
                objectName: "thinkingDots"
                visible: bubble.role === "thinking"
                height: 16
            }
            PooledRichMessage {
                id: rendered
                objectName: "answerMessage"
                pool: bubble.answerPool
                visible: bubble.role === "assistant"
                width: bubble.maxBubbleWidth - 24
                content: bubble.role === "assistant" ? bubble.answerText : ""
                initialHeight: bubble.cachedHeight > 0 ? bubble.cachedHeight : 40
                onHeightMeasured: height => {
                    if (bubble.role === "assistant")
                        bubble.answerMeasured(bubble.messageId, height)
                }
            }
            Loader {
                width: parent.width
                active: bubble.citations.length > 0
                sourceComponent: CitationFooter {
                    objectName: "citationFooter"
                    width: parent ? parent.width : 0
                    citations: bubble.citations
                }
            }
        }
    }
}
