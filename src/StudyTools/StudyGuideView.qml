// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Render
import Vemparisto.StudyTools

// A study guide cut at its "## " headings into cards that open and close, under a line with the
// number of sections and the reading time. Fewer than two sections: the text whole.
Item {
    id: root
    objectName: "studyGuideView"
    property string markdown

    StudyGuideModel { id: guide; markdown: root.markdown }

    ScrollView {
        id: wholeScroll
        objectName: "wholeGuide"
        anchors.fill: parent
        visible: guide.sectionCount < 2
        contentWidth: availableWidth
        contentHeight: wholeMessage.implicitHeight + 24
        Loader {
            id: wholeMessage
            x: 12
            y: 12
            width: wholeScroll.availableWidth - 24
            // Only the layout on screen holds a web page.
            active: guide.sectionCount < 2
            sourceComponent: SizedRichMessage { content: root.markdown }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: guide.sectionCount >= 2
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 6
            Text {
                objectName: "guideSummary"
                Layout.fillWidth: true
                text: guide.summary
                font.pixelSize: Theme.captionSize; color: Theme.secondaryText
                elide: Text.ElideRight
            }
            AppButton {
                objectName: "copyAll"
                symbol: "doc.on.doc"; text: qsTr("Copy All"); fontSize: 11
                onClicked: guide.copyAll()
            }
            AppButton {
                objectName: "expandAll"
                symbol: guide.allExpanded ? "rectangle.compress.vertical" : "rectangle.expand.vertical"
                text: guide.allExpanded ? qsTr("Collapse All") : qsTr("Expand All")
                fontSize: 11
                onClicked: guide.toggleAll()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

        ListView {
            id: sections
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            topMargin: 12
            bottomMargin: 12
            model: guide
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: card
                required property int index
                required property string title
                required property string content
                required property bool expanded
                x: 12
                width: sections.width - 24
                implicitHeight: cardColumn.implicitHeight
                radius: 8
                color: Theme.subtleFill
                border.width: 0.5
                border.color: Theme.separatorLine

                ColumnLayout {
                    id: cardColumn
                    width: parent.width
                    spacing: 0
                    AbstractButton {
                        Layout.fillWidth: true
                        leftPadding: 12; rightPadding: 12; topPadding: 10; bottomPadding: 10
                        onClicked: guide.toggle(card.index)
                        contentItem: RowLayout {
                            spacing: 8
                            SymbolIcon { Layout.preferredWidth: 12; name: card.expanded ? "chevron.down" : "chevron.right"; size: Theme.caption2Size; color: Theme.secondaryText }
                            Text {
                                Layout.fillWidth: true
                                text: card.title
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadlineSize; font.weight: Font.DemiBold; color: Theme.primaryText
                                wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                            }
                            AbstractButton {
                                padding: 2
                                onClicked: guide.copySection(card.index)
                                ToolTip.visible: hovered
                                ToolTip.text: qsTr("Copy this section")
                                contentItem: SymbolIcon { name: "doc.on.doc"; size: Theme.caption2Size; color: Theme.secondaryText }
                                background: null
                            }
                        }
                        background: null
                    }
                    Rectangle { visible: card.expanded; Layout.fillWidth: true; Layout.leftMargin: 12; Layout.rightMargin: 12; implicitHeight: 1; color: Theme.separatorLine }
                    // Rendered only while the card is open.
                    Loader {
                        active: card.expanded
                        visible: active
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        Layout.preferredHeight: item ? item.implicitHeight : 0
                        sourceComponent: SizedRichMessage { content: card.content }
                    }
                }
            }
        }
    }
}
