// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Dashboard

// One course on the Course Material tab: a header with the course's colour, code, name and
// badges that expands to the download controls, sync and indexing progress, the last error and
// the course's downloaded content by section.
Item {
    id: card
    objectName: "courseContentCard"
    // One row of the tab's course list.
    required property var course
    // The course's CourseContentViewModel, kept by the tab.
    required property QtObject content
    required property QtObject hub
    property bool isExpanded: false
    property string selectedSection: "Modules"
    readonly property alias cardState: cardState
    readonly property bool syncing: content !== null && content.isSyncing
    // The course's cache is read in the background: until it is in, the card claims no content.
    readonly property bool loaded: content !== null && content.isLoaded

    implicitHeight: body.implicitHeight

    // The surface sits behind the content rather than holding it: the card's content is plain
    // children of the card, so its layout follows the card's own width.
    LiquidSurface {
        anchors.fill: parent
        cornerRadius: 12
        isElevated: false
        showBorder: true
    }

    CourseContentCardState {
        id: cardState
        content: card.content
        hub: card.hub
        rowsWanted: card.isExpanded
    }

    function tint(name) {
        switch (name) {
        case "red": return Theme.systemRed
        case "blue": return Theme.systemBlue
        case "green": return "#34a853"
        case "orange": return Theme.systemOrange
        case "purple": return Theme.systemPurple
        case "pink": return "#e0457b"
        case "teal": return "#2a9db5"
        case "indigo": return "#6a67d8"
        default: return Theme.secondaryText
        }
    }

    component Badge: Rectangle {
        default property alias items: badgeRow.data
        property color fill: Theme.hoverFill
        radius: 5
        color: fill
        implicitWidth: badgeRow.implicitWidth + 14
        implicitHeight: badgeRow.implicitHeight + 6
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 3
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.preferredHeight: 1
        color: Theme.separatorLine
    }
    component EmptyList: ColumnLayout {
        property string symbol
        property string message
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.bottomMargin: 16
        spacing: 6
        SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: parent.symbol; size: 20; color: Theme.secondaryText }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: parent.message
            textFormat: Text.PlainText
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }
    }
    component RowDivider: Rectangle {
        property bool shown: true
        property real inset: 26
        visible: shown
        x: inset
        width: parent ? parent.width - inset : 0
        height: 1
        color: Theme.separatorLine
    }

    ColumnLayout {
        id: body
        width: card.width
        spacing: 0

        AbstractButton {
            id: header
            objectName: "cardHeader"
            Layout.fillWidth: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12
            hoverEnabled: true
            onClicked: card.isExpanded = !card.isExpanded
            background: Item {}
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 4
                    Layout.preferredHeight: 36
                    radius: 2
                    color: Theme.colorForCourse(card.course.courseId)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        objectName: "cardTitle"
                        Layout.fillWidth: true
                        text: card.course.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "cardName"
                        Layout.fillWidth: true
                        text: card.course.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                    }
                }
                Badge {
                    objectName: "gradeBadge"
                    visible: card.course.hasGrade
                    Text { text: card.course.grade; textFormat: Text.PlainText; font.pixelSize: Theme.caption2Size; font.weight: Font.Medium; color: Theme.secondaryText }
                }
                Badge {
                    objectName: "itemBadge"
                    visible: cardState.totalItemCount > 0
                    fill: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.08)
                    Text { text: cardState.totalItemCount + " items"; textFormat: Text.PlainText; font.pixelSize: Theme.caption2Size; color: Theme.secondaryText }
                }
                // While the course syncs or indexes (whoever started it), its phase and count.
                Badge {
                    objectName: "activityBadge"
                    visible: cardState.activity !== ""
                    fill: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                    SymbolIcon {
                        name: cardState.waitingForSchool ? "clock" : "arrow.triangle.2.circlepath"
                        size: Theme.caption2Size + 1
                        color: Theme.accent
                    }
                    Text {
                        objectName: "activityText"
                        text: cardState.activity
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2Size
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                }
                Badge {
                    objectName: "syncBadge"
                    visible: cardState.activity === "" && !cardState.syncIncomplete && !cardState.syncFailed
                             && card.content !== null && !isNaN(card.content.lastSynced.getTime())
                    SymbolIcon { name: "checkmark.circle"; size: Theme.caption2Size + 1; color: Theme.secondaryText }
                    Text {
                        objectName: "syncBadgeText"
                        // Files the school refuses for good are no failed sync, but no secret either.
                        text: card.content && !isNaN(card.content.lastSynced.getTime())
                              ? "Synced " + RelativeDate.elapsedText(card.content.lastSynced.getTime(), RelativeDate.now)
                                + (cardState.unsharedFiles !== "" ? " · " + cardState.unsharedFiles : "") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2Size
                        color: Theme.secondaryText
                    }
                }
                // The last sync failed: the course is not as Canvas has it now.
                Badge {
                    objectName: "failedBadge"
                    visible: cardState.activity === "" && cardState.syncFailed
                    fill: Qt.rgba(Theme.systemRed.r, Theme.systemRed.g, Theme.systemRed.b, 0.14)
                    SymbolIcon { name: "exclamationmark.triangle.fill"; size: Theme.caption2Size + 1; color: Theme.dangerText }
                    Text {
                        text: "Sync failed"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2Size
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                }
                // Not everything the last sync fetched could be kept, or it never ended: the course
                // is not synced.
                Badge {
                    objectName: "incompleteBadge"
                    visible: cardState.activity === "" && cardState.syncIncomplete
                    fill: Qt.rgba(Theme.systemOrange.r, Theme.systemOrange.g, Theme.systemOrange.b, 0.16)
                    SymbolIcon { name: "exclamationmark.triangle.fill"; size: Theme.caption2Size + 1; color: Theme.systemOrange }
                    Text {
                        objectName: "incompleteBadgeText"
                        text: cardState.unfinishedText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2Size
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                }
                SymbolIcon {
                    Layout.leftMargin: 4
                    name: "chevron.right"
                    size: Theme.captionSize + 1
                    color: Theme.secondaryText
                    rotation: card.isExpanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                }
            }
        }

        // Built on expanding: a tab of many collapsed cards creates only their headers.
        Loader {
            Layout.fillWidth: true
            active: card.isExpanded
            visible: active
            sourceComponent: expandedPart
        }
    }

    Component {
        id: expandedPart
        ColumnLayout {
            objectName: "expandedPart"
            spacing: 0

            Divider {}

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppButton {
                        id: downloadButton
                        objectName: "downloadButton"
                        // A sync of the course that another screen started counts too.
                        enabled: card.content !== null && !card.syncing && !cardState.courseSyncing
                        busy: card.syncing || cardState.courseSyncing
                        symbol: "arrow.down.circle"
                        text: card.syncing || cardState.courseSyncing ? "Syncing..." : "Download Content"
                        onClicked: cardState.download()
                    }
                    AppButton {
                        id: clearButton
                        objectName: "clearButton"
                        visible: cardState.showsStorage
                        enabled: cardState.canClear
                        kind: "destructive"
                        symbol: "trash"
                        text: "Clear"
                        fontSize: Theme.captionSize
                        onClicked: clearQuestion.open()
                    }
                    Item { Layout.fillWidth: true }
                    RowLayout {
                        objectName: "cacheSize"
                        visible: cardState.showsStorage
                        spacing: 3
                        SymbolIcon { name: "internaldrive"; size: Theme.caption2Size + 1; color: Theme.secondaryText }
                        Text { text: card.content ? card.content.storageSize : ""; textFormat: Text.PlainText; font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
                    }
                }

                ColumnLayout {
                    objectName: "syncProgress"
                    visible: cardState.courseSyncing
                    Layout.fillWidth: true
                    spacing: 4
                    ProgressBar { Layout.fillWidth: true; from: 0; to: 1; value: cardState.courseSyncProgress }
                    Text {
                        objectName: "syncStatus"
                        Layout.fillWidth: true
                        text: cardState.courseSyncStatus
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.caption2Size
                        color: Theme.secondaryText
                    }
                }

                RowLayout {
                    objectName: "waitingLine"
                    visible: cardState.waitingForSchool
                    Layout.fillWidth: true
                    spacing: 6
                    SymbolIcon { name: "clock"; size: Theme.caption2Size + 1; color: Theme.secondaryText }
                    Text {
                        Layout.fillWidth: true
                        text: "Waiting for the school… Canvas asks apps to slow down; the sync goes on by itself."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption2Size
                        color: Theme.secondaryText
                    }
                }

                RowLayout {
                    objectName: "indexingLine"
                    visible: card.content !== null && card.content.isEmbedding
                    Layout.topMargin: 2
                    spacing: 6
                    BusyIndicator { running: parent.visible; Layout.preferredWidth: 12; Layout.preferredHeight: 12 }
                    Text {
                        text: card.content && card.content.embeddingProgress !== "" ? card.content.embeddingProgress
                                                                                    : "Indexing course materials for AI…"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        font.pixelSize: Theme.caption2Size
                        color: Theme.secondaryText
                    }
                }

                RowLayout {
                    objectName: "errorLine"
                    visible: cardState.syncProblem !== ""
                    Layout.fillWidth: true
                    SymbolIcon { name: "exclamationmark.triangle.fill"; size: Theme.captionSize + 1; color: "#c99a06" }
                    Text {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: cardState.syncProblem
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.captionSize
                        color: Theme.dangerText
                    }
                }

                ColumnLayout {
                    objectName: "failedFiles"
                    visible: cardState.failedFiles.count > 0
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: cardState.failedFilesHeading
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.captionSize
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                    Repeater {
                        model: cardState.failedFiles
                        RowLayout {
                            required property var model
                            Layout.fillWidth: true
                            spacing: 6
                            SymbolIcon { name: "exclamationmark.triangle"; size: Theme.caption2Size + 1; color: "#c99a06" }
                            Text {
                                objectName: "failedFileName"
                                Layout.maximumWidth: parent.width * 0.6
                                text: model.name
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: Theme.caption2Size
                                color: Theme.primaryText
                            }
                            Text {
                                objectName: "failedFileReason"
                                Layout.fillWidth: true
                                text: "— " + model.reason
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption2Size
                                color: Theme.secondaryText
                            }
                        }
                    }
                }

                RowLayout {
                    objectName: "ingestionProblemLine"
                    visible: cardState.ingestionProblem !== ""
                    Layout.fillWidth: true
                    SymbolIcon { name: "exclamationmark.triangle.fill"; size: Theme.captionSize + 1; color: "#c99a06" }
                    Text {
                        Layout.fillWidth: true
                        text: cardState.ingestionProblem
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.captionSize
                        color: Theme.dangerText
                    }
                }

                RowLayout {
                    objectName: "rebuiltNoticeLine"
                    visible: cardState.rebuiltNotice !== ""
                    Layout.fillWidth: true
                    SymbolIcon { name: "checkmark.circle"; size: Theme.captionSize + 1; color: Theme.secondaryText }
                    Text {
                        Layout.fillWidth: true
                        text: cardState.rebuiltNotice
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                    }
                }

                RowLayout {
                    objectName: "unreadableDataLine"
                    visible: card.content !== null && card.content.unreadableData !== ""
                    Layout.fillWidth: true
                    SymbolIcon { name: "exclamationmark.triangle.fill"; size: Theme.captionSize + 1; color: "#c99a06" }
                    Text {
                        Layout.fillWidth: true
                        text: card.content ? card.content.unreadableData : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.captionSize
                        color: Theme.secondaryText
                    }
                }
            }

            Divider {}

            Loader {
                objectName: "sectionArea"
                Layout.fillWidth: true
                active: card.isExpanded && card.loaded && cardState.hasDownloadedContent
                visible: active
                sourceComponent: sectionArea
            }

            RowLayout {
                objectName: "loadingContent"
                visible: !card.loaded
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 8
                BusyIndicator { running: parent.visible; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
                Text { text: qsTr("Loading course content…"); textFormat: Text.PlainText; font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
            }

            ColumnLayout {
                objectName: "noContent"
                visible: card.loaded && !cardState.hasDownloadedContent && !(card.syncing)
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 12
                SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "tray"; size: Theme.title2Size; color: Theme.secondaryText }
                Text { Layout.alignment: Qt.AlignHCenter; text: "No content downloaded yet"; textFormat: Text.PlainText; font.pixelSize: Theme.calloutSize; color: Theme.secondaryText }
                Text { Layout.alignment: Qt.AlignHCenter; text: "Tap \"Download Content\" to fetch course materials."; textFormat: Text.PlainText; font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
            }
        }
    }

    Component {
        id: sectionArea
        ColumnLayout {
            spacing: 0

            Rectangle {
                objectName: "sectionPicker"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                implicitHeight: segments.implicitHeight + 4
                radius: 7
                color: Theme.subtleFill
                RowLayout {
                    id: segments
                    anchors.fill: parent
                    anchors.margins: 2
                    spacing: 2
                    Repeater {
                        model: cardState.sections
                        AbstractButton {
                            id: segment
                            required property string modelData
                            objectName: "section_" + modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 10
                            implicitHeight: 24
                            hoverEnabled: true
                            readonly property bool selected: card.selectedSection === modelData
                            onClicked: card.selectedSection = modelData
                            contentItem: Text {
                                text: segment.modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: Theme.captionSize
                                font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                color: segment.selected ? Theme.primaryText : Theme.secondaryText
                            }
                            background: Rectangle {
                                radius: 5
                                color: segment.selected ? Theme.cardBackground
                                     : segment.hovered ? Theme.hoverFill : "transparent"
                                border.width: segment.selected ? 1 : 0
                                border.color: Theme.separatorLine
                            }
                        }
                    }
                }
            }

            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
                sourceComponent: card.selectedSection === "Pages" ? pagesSection
                               : card.selectedSection === "Files" ? filesSection
                               : card.selectedSection === "Syllabus" ? syllabusSection
                               : card.selectedSection === "Announcements" ? announcementsSection
                               : card.selectedSection === "Discussions" ? discussionsSection
                               : modulesSection
            }
        }
    }

    Component {
        id: modulesSection
        ColumnLayout {
            objectName: "modulesSection"
            spacing: 0
            EmptyList { visible: cardState.modules.count === 0; symbol: "folder"; message: "No modules downloaded" }
            Repeater {
                model: cardState.modules
                ModuleRowView {
                    required property var model
                    Layout.fillWidth: true
                    module: model
                    cardState: card.cardState
                }
            }
        }
    }

    Component {
        id: pagesSection
        ColumnLayout {
            objectName: "pagesSection"
            spacing: 0
            EmptyList { visible: cardState.pages.count === 0; symbol: "doc.text"; message: "No pages downloaded" }
            Repeater {
                model: cardState.pages
                Column {
                    id: pageEntry
                    required property var model
                    Layout.fillWidth: true
                    Item {
                        objectName: "pageRow"
                        width: parent.width
                        height: pageLine.implicitHeight + 10
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        RowLayout {
                            id: pageLine
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            spacing: 8
                            SymbolIcon {
                                Layout.preferredWidth: 18; name: "doc.text"; size: 12; color: Theme.systemBlue
                                TapHandler { onTapped: cardState.openPage(pageEntry.model.slug) }
                            }
                            Text {
                                objectName: "pageTitle"
                                // Only the text takes clicks: the space after it is the spacer's.
                                Layout.preferredWidth: implicitWidth
                                Layout.maximumWidth: Math.max(0, pageLine.width - 90)
                                text: pageEntry.model.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Theme.primaryText
                                TapHandler { onTapped: cardState.openPage(pageEntry.model.slug) }
                            }
                            Item { Layout.fillWidth: true }
                            SymbolIcon {
                                visible: pageEntry.model.hasBody; name: "checkmark.circle.fill"; size: Theme.caption2Size + 2; color: "#34a853"
                                TapHandler { onTapped: cardState.openPage(pageEntry.model.slug) }
                            }
                            SymbolIcon {
                                name: "chevron.right"; size: 11; color: Theme.secondaryText
                                TapHandler { onTapped: cardState.openPage(pageEntry.model.slug) }
                            }
                        }
                    }
                    RowDivider { shown: !pageEntry.model.isLast }
                }
            }
        }
    }

    Component {
        id: filesSection
        ColumnLayout {
            objectName: "filesSection"
            spacing: 0
            EmptyList { visible: cardState.files.count === 0; symbol: "paperclip"; message: "No files downloaded" }
            Repeater {
                model: cardState.files
                Column {
                    id: fileEntry
                    required property var model
                    Layout.fillWidth: true
                    RowLayout {
                        objectName: "fileRow"
                        width: parent.width
                        spacing: 8
                        SymbolIcon {
                            objectName: "fileIcon"
                            Layout.leftMargin: 4
                            Layout.preferredWidth: 18
                            name: fileEntry.model.icon
                            size: 12
                            color: card.tint(fileEntry.model.iconColor)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: fileEntry.model.downloaded ? 0 : 4
                            Layout.bottomMargin: fileEntry.model.downloaded ? 0 : 4
                            spacing: 1
                            Text {
                                objectName: "fileName"
                                Layout.fillWidth: true
                                text: fileEntry.model.name
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: 13
                                color: fileEntry.model.downloaded ? Theme.primaryText : Theme.secondaryText
                            }
                            // Why a file of the course was not downloaded.
                            Text {
                                objectName: "fileNote"
                                visible: !fileEntry.model.downloaded
                                Layout.fillWidth: true
                                text: fileEntry.model.note
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption2Size
                                color: Theme.secondaryText
                            }
                        }
                        Text {
                            visible: text !== ""
                            text: fileEntry.model.sizeText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption2Size
                            color: Theme.secondaryText
                        }
                        ToolButton {
                            objectName: "revealButton"
                            visible: fileEntry.model.downloaded
                            Layout.rightMargin: 4
                            flat: true
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("Reveal in Files")
                            onClicked: cardState.revealFile(fileEntry.model.path)
                            contentItem: SymbolIcon { name: "folder"; size: Theme.captionSize + 2; color: Theme.secondaryText }
                        }
                        ToolButton {
                            objectName: "openOnCanvasButton"
                            visible: !fileEntry.model.downloaded
                            Layout.rightMargin: 4
                            flat: true
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("Open on Canvas")
                            onClicked: cardState.openFileOnSchoolSite(fileEntry.model.fileId)
                            contentItem: SymbolIcon { name: "arrow.up.right"; size: Theme.captionSize + 2; color: Theme.accent }
                        }
                    }
                    RowDivider { shown: !fileEntry.model.isLast }
                }
            }
        }
    }

    Component {
        id: syllabusSection
        ColumnLayout {
            objectName: "syllabusSection"
            spacing: 8
            EmptyList { visible: cardState.syllabusState === "missing"; symbol: "doc.plaintext"; message: "No syllabus downloaded" }
            RowLayout {
                visible: cardState.syllabusState !== "missing"
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "viewOnCanvas"
                    flat: true
                    onClicked: cardState.openSyllabus()
                    contentItem: RowLayout {
                        spacing: 4
                        SymbolIcon { name: "arrow.up.right"; size: Theme.caption2Size + 1; color: Theme.accent }
                        Text { text: qsTr("View on Canvas"); textFormat: Text.PlainText; font.pixelSize: Theme.captionSize; color: Theme.accentText }
                    }
                }
            }
            EmptyList { visible: cardState.syllabusState === "empty"; symbol: "doc.plaintext"; message: "Syllabus is empty" }
            Text {
                objectName: "syllabusText"
                visible: cardState.syllabusState === "text"
                Layout.fillWidth: true
                text: cardState.syllabusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 30
                elide: Text.ElideRight
                font.pixelSize: Theme.calloutSize
                color: Theme.primaryText
            }
            Text {
                visible: cardState.syllabusNote !== ""
                text: cardState.syllabusNote
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }
    }

    component TopicList: ColumnLayout {
        id: topics
        required property CourseContentCardState actions
        property var rows
        property string symbol
        property string emptyMessage
        spacing: 4
        EmptyList { visible: topics.rows.count === 0; symbol: topics.symbol; message: topics.emptyMessage }
        Repeater {
            model: topics.rows
            Column {
                id: topicEntry
                required property var model
                Layout.fillWidth: true
                spacing: 4
                Item {
                    objectName: "topicRow"
                    width: parent.width
                    height: topicBody.implicitHeight + 6
                    HoverHandler { enabled: topicEntry.model.openable; cursorShape: Qt.PointingHandCursor }
                    ColumnLayout {
                        id: topicBody
                        anchors.fill: parent
                        anchors.topMargin: 3
                        anchors.bottomMargin: 3
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            SymbolIcon {
                                name: topics.symbol; size: Theme.captionSize + 1; color: Theme.secondaryText
                                TapHandler { onTapped: topics.actions.openTopic(topicEntry.model.topicId) }
                            }
                            Text {
                                objectName: "topicTitle"
                                Layout.preferredWidth: implicitWidth
                                Layout.maximumWidth: Math.max(0, topicBody.width - 160)
                                text: topicEntry.model.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.calloutSize
                                font.weight: Font.Medium
                                color: Theme.accentText
                                TapHandler { onTapped: topics.actions.openTopic(topicEntry.model.topicId) }
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                visible: text !== ""
                                text: topicEntry.model.date
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption2Size
                                color: Theme.secondaryText
                                TapHandler { onTapped: topics.actions.openTopic(topicEntry.model.topicId) }
                            }
                            SymbolIcon {
                                name: "arrow.up.right"; size: 10; color: Theme.secondaryText
                                TapHandler { onTapped: topics.actions.openTopic(topicEntry.model.topicId) }
                            }
                        }
                        Text {
                            visible: text !== ""
                            Layout.fillWidth: true
                            text: topicEntry.model.preview
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                            TapHandler { onTapped: topics.actions.openTopic(topicEntry.model.topicId) }
                        }
                    }
                }
                RowDivider { inset: 0 }
            }
        }
    }

    Component {
        id: announcementsSection
        TopicList { objectName: "announcementsSection"; actions: cardState; rows: cardState.announcements; symbol: "megaphone"; emptyMessage: "No announcements downloaded" }
    }
    Component {
        id: discussionsSection
        TopicList { objectName: "discussionsSection"; actions: cardState; rows: cardState.discussions; symbol: "bubble.left.and.bubble.right"; emptyMessage: "No discussions downloaded" }
    }

    // Downloading a course again takes a while: "Clear" asks first.
    ConfirmationDialog {
        id: clearQuestion
        objectName: "clearQuestion"
        texts: cardState.clearConfirmation
        onConfirmed: cardState.clear()
    }
}
