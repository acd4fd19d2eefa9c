// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Render
import Vemparisto.Tutor.Window

// The tutor's chat below the pane header: the page status, the messages (with the context and
// overview cards and the first suggestions before the first question), the quick actions, the
// indexing banner and the question field. Everything shown is the session's; the pane writes
// only the question text and the overview's dismissal.
Item {
    id: pane
    required property StudySessionViewModel session

    readonly property color green: ChatFormat.color("green", Theme.isDark)
    readonly property color orange: ChatFormat.color("orange", Theme.isDark)
    // The same hues as text, deep enough to read on the status bar and in a badge.
    readonly property color greenText: Theme.readableText(green)
    readonly property color orangeText: Theme.readableText(orange)
    readonly property alias messageList: list
    property bool _shown: false

    Component.onCompleted: _shown = true

    ChatPaneState {
        id: paneState
        session: pane.session
    }

    // Answers render into pages loaded ahead of them.
    RichMessagePool {
        id: messagePages
        objectName: "answerPages"
    }

    ChatMessageList {
        id: messageModel
        session: pane.session
        // A new question or a new answer in its place: show the newest at the bottom (not when
        // the list is first shown).
        onCountChanged: if (pane._shown && count > 0) Qt.callLater(list.scrollToNewest)
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separatorLine
    }

    // A pill: its text in the tint's readable form, on a wash of it.
    component Badge: Rectangle {
        id: badge
        property string symbol
        property string text
        property color tint
        readonly property color textTint: Theme.readableText(tint)
        implicitWidth: badgeRow.implicitWidth + 10
        implicitHeight: badgeRow.implicitHeight + 4
        radius: 4
        color: Theme.pillFill(textTint)
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 3
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: badge.symbol; size: 10; color: badge.tint }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: badge.text
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Medium
                color: badge.textTint
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "pageStatusBar"
            Layout.fillWidth: true
            implicitHeight: statusRow.implicitHeight + 8
            color: ChatFormat.tint(Theme.cardBackground, 0.5)

            RowLayout {
                id: statusRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 6

                ChatSpinner {
                    visible: paneState.statusKind === "reading"
                    scaleFactor: 0.4
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                }
                SymbolIcon {
                    visible: paneState.statusKind !== "none" && paneState.statusKind !== "reading"
                    name: paneState.statusKind === "fileLoaded" ? "doc.text.fill"
                        : paneState.statusKind === "unreadable" ? "eye.slash" : "eye.fill"
                    size: 11
                    color: paneState.statusKind === "fileLoaded" ? pane.green
                         : paneState.statusKind === "unreadable" ? pane.orange : Theme.secondaryText
                }
                Text {
                    objectName: "statusText"
                    Layout.fillWidth: true
                    visible: paneState.statusKind !== "none"
                    text: paneState.statusText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.weight: paneState.statusKind === "fileLoaded" ? Font.Medium : Font.Normal
                    color: paneState.statusKind === "fileLoaded" ? pane.greenText
                         : paneState.statusKind === "unreadable" ? pane.orangeText : Theme.secondaryText
                }
                Item { Layout.fillWidth: true; visible: paneState.statusKind === "none" }
                Badge {
                    id: sizeBadge
                    objectName: "pageSizeWarningBadge"
                    visible: paneState.pageSizeBadge !== ""
                    symbol: "exclamationmark.triangle.fill"
                    text: paneState.pageSizeBadge
                    tint: pane.orange
                    HoverHandler { id: sizeHover }
                    ToolTip.visible: sizeHover.hovered
                    ToolTip.text: paneState.pageSizeTooltip
                    ToolTip.delay: 400
                }
                Badge {
                    objectName: "linkedPagesBadge"
                    visible: paneState.linkedPagesBadge !== ""
                    symbol: "link"
                    text: paneState.linkedPagesBadge
                    tint: Theme.accent
                }
            }
        }

        Divider {}

        ListView {
            id: list
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            topMargin: 12
            bottomMargin: 12
            leftMargin: 12
            rightMargin: 12
            model: messageModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
                onPressedChanged: if (!pressed) list.keepsTop = list.atYBeginning
            }

            // Cleared once the student moves the list away from its top (by drag, wheel or scroll
            // bar): the header's cards then no longer pull the list back up.
            property bool keepsTop: true

            function showTop() {
                positionViewAtBeginning()
                contentY = originY - topMargin
            }

            onMovementEnded: keepsTop = atYBeginning

            function scrollToNewest() {
                if (count === 0)
                    return
                scroll.stop()
                const from = contentY
                positionViewAtEnd()
                // Down to the end of the content, the list's bottom margin included.
                const to = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
                contentY = from
                scroll.from = from
                scroll.to = to
                scroll.start()
            }

            NumberAnimation {
                id: scroll
                target: list
                property: "contentY"
                duration: 200
                easing.type: Easing.OutCubic
            }

            header: Column {
                width: list.width - list.leftMargin - list.rightMargin
                spacing: 12
                bottomPadding: paneState.userMessageCount === 0 ? 12 : 0
                visible: paneState.userMessageCount === 0
                height: visible ? implicitHeight : 0
                // The cards fill in after the list is shown; keep the first of them in view until
                // the student scrolls.
                onHeightChanged: if (visible && !list.moving && list.keepsTop) Qt.callLater(list.showTop)

                // What the tutor reads for this session.
                Rectangle {
                    objectName: "contextLoadedCard"
                    width: parent.width
                    implicitHeight: contextColumn.implicitHeight + 24
                    radius: 8
                    color: ChatFormat.tint(pane.green, 0.04)
                    Column {
                        id: contextColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Row {
                            spacing: 6
                            SymbolIcon { name: "checkmark.seal.fill"; size: Theme.captionSize + 2; color: pane.green }
                            Text {
                                text: qsTr("Context loaded for this %1").arg(paneState.subject)
                                font.pixelSize: Theme.captionSize + 1
                                font.weight: Font.Medium
                                color: Theme.primaryText
                            }
                        }
                        Column {
                            visible: sources.count > 0
                            width: parent.width
                            spacing: 4
                            Repeater {
                                id: sources
                                model: pane.session ? pane.session.contextManager.loadedSources : []
                                Row {
                                    required property var modelData
                                    spacing: 6
                                    width: parent.width
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 14
                                        name: ChatFormat.sourceIcon(modelData.type)
                                        size: 11
                                        color: ChatFormat.color(ChatFormat.sourceColor(modelData.type), Theme.isDark)
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth, parent.width - 20 - detail.width)
                                        text: modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                        color: Theme.primaryText
                                    }
                                    Text {
                                        id: detail
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: modelData.detail !== undefined
                                        text: "· " + (modelData.detail ?? "")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: Theme.secondaryText
                                    }
                                }
                            }
                        }
                    }
                }

                Loader {
                    width: parent.width
                    active: pane.session !== null && pane.session.assignmentAnalysis !== null
                            && pane.session.assignmentAnalysis !== undefined
                    visible: active
                    sourceComponent: AssignmentAnalysisCard {
                        objectName: "assignmentAnalysisCard"
                        analysis: pane.session.assignmentAnalysis
                        onDismissed: pane.session.dismissAssignmentAnalysis()
                    }
                }

                Column {
                    objectName: "emptyStateView"
                    width: parent.width
                    spacing: 8
                    Text {
                        topPadding: 4
                        text: qsTr("What would you like to work on?")
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                    Repeater {
                        model: paneState.suggestions
                        AbstractButton {
                            id: suggestion
                            required property var modelData
                            objectName: "suggestionButton"
                            width: parent.width
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 10
                            bottomPadding: 10
                            focusPolicy: Qt.StrongFocus
                            hoverEnabled: true
                            Accessible.name: modelData.title
                            onClicked: paneState.ask(modelData.message)
                            Keys.onReturnPressed: clicked()
                            contentItem: Row {
                                spacing: 8
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "arrow.right"
                                    size: 11
                                    color: Theme.accent
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: suggestion.modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                            }
                            background: Rectangle {
                                radius: 8
                                color: ChatFormat.tint(Theme.secondaryText, suggestion.hovered ? 0.12 : 0.06)
                                FocusRing { shown: suggestion.visualFocus; cornerRadius: 8 }
                            }
                        }
                    }
                }
            }

            delegate: ChatBubble {
                width: list.width - list.leftMargin - list.rightMargin
                answerPool: messagePages
                onAnswerMeasured: (id, height) => messageModel.rememberHeight(id, height)
            }
        }

        Divider {}

        Flickable {
            objectName: "quickActionsRow"
            visible: paneState.userMessageCount > 0
            Layout.fillWidth: true
            implicitHeight: quickRow.implicitHeight
            contentWidth: quickRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: quickRow
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                spacing: 6
                Repeater {
                    model: paneState.quickActions
                    QuickActionButton {
                        required property var modelData
                        objectName: "quickActionButton"
                        title: modelData.title
                        icon.name: modelData.icon
                        onClicked: paneState.ask(modelData.message)
                    }
                }
            }
        }

        Row {
            objectName: "courseIndexBanner"
            visible: paneState.showsIndexBanner
            Layout.alignment: Qt.AlignHCenter
            topPadding: 6
            bottomPadding: 6
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: Theme.captionSize + 2
                color: pane.orange
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Course materials not indexed yet")
                font.pixelSize: Theme.captionSize + 1
                color: Theme.secondaryText
            }
        }

        RowLayout {
            objectName: "inputBar"
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Math.min(field.contentHeight, 4 * fieldMetrics.lineSpacing) + 16
                radius: 8
                color: Theme.cardBackground
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.focusRing : Theme.separatorLine

                FontMetrics {
                    id: fieldMetrics
                    font: field.font
                }

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 8
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                    TextArea {
                        id: field
                        objectName: "questionField"
                        padding: 0
                        background: null
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        placeholderText: qsTr("Ask about this %1...").arg(paneState.subject)
                        placeholderTextColor: Theme.secondaryText
                        color: Theme.primaryText
                        font.pixelSize: Theme.calloutSize + 1
                        text: pane.session ? pane.session.inputText : ""
                        onTextChanged: if (pane.session && text !== pane.session.inputText) pane.session.inputText = text
                        Accessible.name: placeholderText

                        // Return sends; Shift+Return starts a new line.
                        Keys.onPressed: event => {
                            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                return
                            event.accepted = true
                            if (event.modifiers & Qt.ShiftModifier)
                                field.insert(field.cursorPosition, "\n")
                            else if (pane.session)
                                pane.session.sendMessage()
                        }
                    }
                }
            }

            AbstractButton {
                id: send
                objectName: "sendButton"
                readonly property bool hasQuestion: paneState.hasQuestion(pane.session ? pane.session.inputText : "")
                enabled: hasQuestion && !(pane.session && pane.session.isGenerating)
                focusPolicy: Qt.StrongFocus
                padding: 0
                Accessible.name: qsTr("Send")
                onClicked: pane.session.sendMessage()
                Keys.onReturnPressed: clicked()
                contentItem: SymbolIcon {
                    name: "arrow.up.circle.fill"
                    size: Theme.title2Size + 6
                    color: send.hasQuestion ? Theme.accent : Theme.secondaryText
                    opacity: send.enabled ? 1 : 0.6
                }
                background: FocusRing { shown: send.visualFocus; cornerRadius: 14 }
            }
        }
    }
}
