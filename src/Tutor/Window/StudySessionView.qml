// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.CanvasAuth
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// One tutor session over the whole window: the header with the browser's navigation and the pane
// toggles, then the live Canvas page, the context sidebar and the chat pane side by side.
Rectangle {
    id: view
    required property StudySessionViewModel session
    property CanvasAuthManager authManager: null
    // The theme button's look for the stored mode, as the main window shows it.
    property string themeSymbol: "circle.lefthalf.filled"
    property string themeHelp: "Theme: System"
    signal closeRequested()

    property real chatWidth: StudyWindowRules.defaultChatWidth
    property real contextSidebarWidth: StudyWindowRules.defaultContextWidth
    property bool isContextSidebarVisible: false
    readonly property int linkCount: view.session ? view.session.extractedLinks.length : 0
    readonly property bool sidebarShown: view.isContextSidebarVisible && view.linkCount > 0
    readonly property bool chatShown: view.session ? view.session.isChatVisible : false
    readonly property bool hasAddress: view.session ? view.session.currentURL.toString() !== "" : false
    readonly property alias browser: canvasBrowser

    color: Theme.windowBackground

    // How far each side pane is shown (0 hidden, 1 shown): the toggles ease it over 0.2 s, while
    // the pane's content keeps its full width (clipped), so only the browser's width moves.
    property real sidebarReveal: 0
    property real chatReveal: 0
    // The panes the window opens with are there from its first layout (a pane that turned visible
    // while the window was being made was left unplaced by the row).
    property bool _completed: false
    readonly property real sidebarShare: view._completed ? view.sidebarReveal : (view.sidebarShown ? 1 : 0)
    readonly property real chatShare: view._completed ? view.chatReveal : (view.chatShown ? 1 : 0)

    onLinkCountChanged: view.isContextSidebarVisible =
                        StudyWindowRules.sidebarWantedAfterLinkCount(view.linkCount, view.isContextSidebarVisible)
    onSidebarShownChanged: {
        if (StudyWindowRules.sidebarChangeAnimated(view.sidebarShown, view.linkCount)) {
            view.reveal(sidebarAnimation, view.sidebarShown)
        } else {
            sidebarAnimation.stop()
            view.sidebarReveal = 0
        }
    }
    onChatShownChanged: view.reveal(chatAnimation, view.chatShown)
    Component.onCompleted: {
        sidebarAnimation.stop()
        chatAnimation.stop()
        view.sidebarReveal = view.sidebarShown ? 1 : 0
        view.chatReveal = view.chatShown ? 1 : 0
        view._completed = true
    }

    function reveal(animation, shown) {
        animation.stop()
        animation.to = shown ? 1 : 0
        if (view._completed)
            animation.start()
    }

    NumberAnimation {
        id: sidebarAnimation
        target: view
        property: "sidebarReveal"
        duration: StudyWindowRules.paneAnimationMs
        easing.type: Easing.InOutQuad
    }

    NumberAnimation {
        id: chatAnimation
        target: view
        property: "chatReveal"
        duration: StudyWindowRules.paneAnimationMs
        easing.type: Easing.InOutQuad
    }

    component HeaderDivider: Rectangle {
        implicitWidth: 1
        implicitHeight: 20
        color: Theme.separatorLine
    }

    component NavigationButton: ToolButton {
        id: navigation
        property string symbol
        property string help
        implicitWidth: 28
        implicitHeight: 24
        padding: 0
        contentItem: SymbolIcon {
            name: navigation.symbol
            size: 16
            color: navigation.enabled ? Theme.accent : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g,
                                                               Theme.secondaryText.b, 0.4)
        }
        ToolTip.visible: hovered
        ToolTip.text: help
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 16
            color: Theme.cardBackground

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 12

                ToolButton {
                    id: exitButton
                    objectName: "exitButton"
                    onClicked: view.closeRequested()
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "xmark"
                            size: Theme.captionSize + 2
                            font.weight: Font.DemiBold
                            color: Theme.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Exit"
                            font.pixelSize: Theme.calloutSize
                            // The accent is too faint for text on the dark header.
                            color: Theme.primaryText
                        }
                    }
                }

                HeaderDivider {}

                Row {
                    spacing: 4
                    NavigationButton {
                        objectName: "backButton"
                        symbol: "chevron.left"
                        help: "Back"
                        enabled: view.session ? view.session.canGoBack : false
                        onClicked: canvasBrowser.goBack()
                    }
                    NavigationButton {
                        objectName: "forwardButton"
                        symbol: "chevron.right"
                        help: "Forward"
                        enabled: view.session ? view.session.canGoForward : false
                        onClicked: canvasBrowser.goForward()
                    }
                }

                HeaderDivider {}

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        objectName: "pageTitle"
                        Layout.fillWidth: true
                        text: StudyWindowRules.titleLine(view.session ? view.session.pageTitle : "")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.calloutSize
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "pageHost"
                        Layout.fillWidth: true
                        visible: view.hasAddress
                        text: view.session ? StudyWindowRules.hostLine(view.session.currentURL) : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption2Size
                        color: Theme.secondaryText
                    }
                }

                AppButton {
                    objectName: "openInBrowserButton"
                    visible: view.hasAddress
                    symbol: "safari"
                    text: "Open in Browser"
                    fontSize: Theme.captionSize
                    onClicked: StudyWindowRules.openInBrowser(view.session.currentURL)
                }

                AppButton {
                    objectName: "contextToggle"
                    visible: view.linkCount > 0
                    symbol: view.isContextSidebarVisible ? "sidebar.left" : "link.badge.plus"
                    text: "AI Context"
                    fontSize: Theme.captionSize
                    ToolTip.visible: hovered
                    ToolTip.text: view.isContextSidebarVisible ? "Hide Context Panel" : "Show Context Panel"
                    onClicked: view.isContextSidebarVisible = !view.isContextSidebarVisible
                }

                AppButton {
                    objectName: "chatToggle"
                    symbol: view.chatShown ? "sidebar.right" : "bubble.left.and.text.bubble.right"
                    text: "AI Chat"
                    fontSize: Theme.captionSize
                    ToolTip.visible: hovered
                    ToolTip.text: view.chatShown ? "Hide AI Chat" : "Show AI Chat"
                    onClicked: view.session.isChatVisible = !view.session.isChatVisible
                }

                AppButton {
                    objectName: "themeButton"
                    symbol: view.themeSymbol
                    text: ""
                    ToolTip.visible: hovered
                    ToolTip.text: view.themeHelp
                    onClicked: Theme.cycleThemeMode()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separatorLine
        }

        RowLayout {
            id: paneRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // In a narrow window the panes give way so the page stays readable; the widths the
            // student dragged them to come back in a wider one.
            // A pane on its way out keeps its width until it is gone. The row spans the window:
            // its width is taken from the window, which is set before the row's layout runs (a
            // width changed while the row lays itself out would not be applied).
            readonly property bool hasContext: view.sidebarShare > 0
            readonly property bool hasChat: view.chatShare > 0
            readonly property real room: view.width - (hasContext ? contextDivider.implicitWidth : 0)
                                         - (hasChat ? chatDivider.implicitWidth : 0)
            readonly property real shownContextWidth: StudyWindowRules.shownContextWidth(
                room, view.contextSidebarWidth, view.chatWidth, hasContext, hasChat)
            readonly property real shownChatWidth: StudyWindowRules.shownChatWidth(
                room, view.contextSidebarWidth, view.chatWidth, hasContext, hasChat)

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 0

                CanvasWebBrowser {
                    id: canvasBrowser
                    objectName: "canvasWebBrowser"
                    anchors.fill: parent
                    session: view.session
                    authManager: view.authManager
                }

                Rectangle {
                    objectName: "readingIndicator"
                    visible: view.session ? view.session.isExtractingContent : false
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 16
                    width: reading.implicitWidth + 24
                    height: reading.implicitHeight + 12
                    radius: 8
                    color: Qt.rgba(Theme.cardBackground.r, Theme.cardBackground.g, Theme.cardBackground.b, 0.92)
                    border.color: Theme.separatorLine
                    Row {
                        id: reading
                        anchors.centerIn: parent
                        spacing: 6
                        BusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            running: parent.parent.visible
                            width: 16
                            height: 16
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Reading page..."
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            // The sidebar and the chat pane each with the divider at its left edge, shown as far as
            // their reveal says; their content stays anchored right at its full width.
            Item {
                objectName: "contextPair"
                Layout.fillHeight: true
                Layout.preferredWidth: (contextDivider.implicitWidth + paneRow.shownContextWidth) * view.sidebarShare
                visible: view.sidebarShare > 0
                opacity: view.sidebarShare
                clip: true

                Row {
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right

                    ResizableDivider {
                        id: contextDivider
                        objectName: "contextDivider"
                        height: parent.height
                        paneWidth: paneRow.shownContextWidth
                        minWidth: StudyWindowRules.minContextWidth
                        maxWidth: StudyWindowRules.maxContextWidth
                        onResized: (newWidth) => view.contextSidebarWidth = newWidth
                    }

                    ContextSidebar {
                        width: paneRow.shownContextWidth
                        height: parent.height
                        session: view.session
                    }
                }
            }

            Item {
                objectName: "chatPair"
                Layout.fillHeight: true
                Layout.preferredWidth: (chatDivider.implicitWidth + paneRow.shownChatWidth) * view.chatShare
                visible: view.chatShare > 0
                opacity: view.chatShare
                clip: true

                Row {
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right

                    ResizableDivider {
                        id: chatDivider
                        objectName: "chatDivider"
                        height: parent.height
                        paneWidth: paneRow.shownChatWidth
                        minWidth: StudyWindowRules.minChatWidth
                        maxWidth: StudyWindowRules.maxChatWidth
                        onResized: (newWidth) => view.chatWidth = newWidth
                    }

                    Rectangle {
                        objectName: "chatColumn"
                        width: paneRow.shownChatWidth
                        height: parent.height
                        color: Theme.windowBackground

                        ColumnLayout {
                            anchors.fill: parent
                            spacing: 0

                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: chatHeader.implicitHeight + 16
                                color: Theme.cardBackground

                                ColumnLayout {
                                    id: chatHeader
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    anchors.topMargin: 8
                                    anchors.bottomMargin: 8
                                    spacing: 2

                                    RowLayout {
                                        Layout.fillWidth: true
                                        SymbolIcon {
                                            name: "sparkles"
                                            color: Theme.accent
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: "AI Study Assistant"
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.calloutSize
                                            font.weight: Font.DemiBold
                                            color: Theme.primaryText
                                        }
                                        BusyIndicator {
                                            objectName: "generatingIndicator"
                                            visible: view.session ? view.session.isGenerating : false
                                            running: visible
                                            implicitWidth: 16
                                            implicitHeight: 16
                                        }
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        readonly property string line: StudyWindowRules.loadedContextLine(view.session)
                                        visible: line !== ""
                                        text: line
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: 10
                                        color: Theme.secondaryText
                                    }
                                }
                            }

                            ChatPane {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                session: view.session
                            }
                        }
                    }
                }
            }
        }
    }
}
