// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// The list of what the tutor reads: the current page and the page's links.
Item {
    id: sidebar
    required property StudySessionViewModel session

    readonly property color green: ChatFormat.color("green", Theme.isDark)
    readonly property color orange: ChatFormat.color("orange", Theme.isDark)
    // The same hues as text, deep enough to read on the sidebar's cards.
    readonly property color greenText: Theme.readableText(green)
    readonly property color orangeText: Theme.readableText(orange)

    ContextSidebarState {
        id: sidebarState
        session: sidebar.session
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separatorLine
    }

    component Heading: Text {
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.bold: true
        font.letterSpacing: 0.5
        color: Theme.secondaryText
    }

    Rectangle {
        anchors.fill: parent
        color: ChatFormat.tint(Theme.cardBackground, 0.5)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 20
            color: Theme.cardBackground
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 6
                SymbolIcon { name: "brain"; size: 14; color: Theme.accent }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("AI Context")
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.bold: true
                    color: Theme.primaryText
                }
                Rectangle {
                    objectName: "contextSizeBadge"
                    visible: sidebarState.contextSizeBadge !== ""
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: 8
                    color: Theme.accent
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: sidebarState.contextSizeBadge
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.bold: true
                        color: "white"
                    }
                }
            }
        }

        Divider {}

        // The current page: always sent to the tutor.
        Rectangle {
            objectName: "currentPageCard"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            implicitHeight: pageColumn.implicitHeight + 20
            radius: 8
            color: ChatFormat.tint(Theme.accent, 0.06)
            border.width: 1
            border.color: ChatFormat.tint(Theme.accent, 0.15)

            ColumnLayout {
                id: pageColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6

                RowLayout {
                    spacing: 5
                    Rectangle {
                        objectName: "pageDot"
                        implicitWidth: 6
                        implicitHeight: 6
                        radius: 3
                        color: sidebarState.hasReadablePage ? sidebar.green : sidebar.orange
                    }
                    Heading { text: qsTr("CURRENT PAGE") }
                }

                RowLayout {
                    objectName: "pageStatusRow"
                    Layout.fillWidth: true
                    spacing: 4
                    SymbolIcon {
                        name: sidebarState.pageStatus === "file" ? "doc.text.fill"
                            : sidebarState.pageStatus === "page" ? "globe" : "eye.slash"
                        size: 12
                        color: sidebarState.pageStatus === "file" ? sidebar.green
                             : sidebarState.pageStatus === "page" ? Theme.accent : sidebar.orange
                    }
                    Text {
                        objectName: "pageStatusText"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.preferredWidth: implicitWidth
                        text: sidebarState.pageStatus === "file" ? qsTr("File loaded")
                            : sidebarState.pageStatus === "page" ? sidebarState.shortenedTitle
                            : qsTr("No content extracted")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        font.weight: sidebarState.pageStatus === "empty" ? Font.Normal : Font.Medium
                        color: sidebarState.pageStatus === "empty" ? sidebar.orangeText : Theme.primaryText
                    }
                    Text {
                        objectName: "pageCount"
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        // Emptied rather than hidden: shown again, a hidden item kept its old place in the row.
                        text: sidebarState.pageStatus !== "empty" ? sidebarState.pageCountText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        font.family: "monospace"
                        color: sidebarState.pageStatus === "file" ? sidebar.greenText : Theme.secondaryText
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: qsTr("Always included as primary context")
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    font.italic: true
                    color: Theme.secondaryText
                }
            }
        }

        // The page's links, which the student may add.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            visible: links.count > 0

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                implicitHeight: 1
                color: Theme.separatorLine
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
                Layout.bottomMargin: 4
                spacing: 6
                Heading { Layout.fillWidth: true; text: qsTr("ADDITIONAL CONTEXT"); elide: Text.ElideRight }
                AbstractButton {
                    id: selectAll
                    objectName: "selectAllButton"
                    padding: 2
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: selectAllText.text
                    onClicked: sidebarState.selectAllOrNone()
                    Keys.onReturnPressed: clicked()
                    contentItem: Text {
                        id: selectAllText
                        text: sidebarState.selectAllText
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        // The accent reads at 3:1 on the dark sidebar; small text needs 4.5:1.
                        color: Theme.primaryText
                    }
                    background: FocusRing { shown: selectAll.visualFocus; cornerRadius: 4 }
                }
            }
            ListView {
                id: links
                objectName: "linkList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 2
                topMargin: 4
                bottomMargin: 4
                leftMargin: 8
                rightMargin: 8
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                model: sidebar.session ? sidebar.session.extractedLinks : []
                delegate: ContextLinkRow {
                    required property var modelData
                    objectName: "contextLinkRow"
                    width: links.width - links.leftMargin - links.rightMargin
                    link: modelData
                    isSelected: modelData.isSelected === true
                    onClicked: sidebar.session.toggleLinkSelection(modelData.id)
                }
            }
        }

        Item {
            Layout.fillHeight: true
            visible: links.count === 0
        }

        Divider {}

        ColumnLayout {
            objectName: "sidebarFooter"
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 6

            AbstractButton {
                id: load
                objectName: "loadSelectedButton"
                visible: sidebarState.loadBar === "button"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                topPadding: 6
                bottomPadding: 6
                focusPolicy: Qt.StrongFocus
                Accessible.name: loadText.text
                onClicked: sidebar.session.fetchSelectedLinks()
                Keys.onReturnPressed: clicked()
                contentItem: Item {
                    implicitHeight: loadRow.implicitHeight
                    Row {
                        id: loadRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.down.circle.fill"
                            size: 12
                            color: "white"
                        }
                        Text {
                            id: loadText
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Load %1 selected").arg(sidebarState.pendingLinkCount)
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: load.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent
                    FocusRing { shown: load.visualFocus; cornerRadius: 6 }
                }
            }

            Row {
                objectName: "loadingLinksRow"
                visible: sidebarState.loadBar === "progress"
                Layout.alignment: Qt.AlignHCenter
                topPadding: 4
                bottomPadding: 4
                spacing: 4
                ChatSpinner {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Loading links…")
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }

            Row {
                Layout.alignment: Qt.AlignHCenter
                bottomPadding: 8
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "sparkles"; size: 10; color: Theme.accent }
                Text {
                    objectName: "summaryText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sidebarState.summaryText
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
            }
        }
    }
}
