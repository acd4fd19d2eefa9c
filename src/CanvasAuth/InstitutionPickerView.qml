// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.CanvasAuth

// "Find Your School": searches the school directory and stores the school picked.
Rectangle {
    id: picker

    // Closes the sheet (close button, or after a pick).
    signal dismissRequested()
    // A school was picked and stored.
    signal schoolSelected()

    readonly property alias model: pickerModel

    implicitWidth: 480
    implicitHeight: 460
    color: Theme.windowBackground

    SchoolPickerModel {
        id: pickerModel
        onDismissRequested: picker.dismissRequested()
        onSchoolSelected: picker.schoolSelected()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            AbstractButton {
                objectName: "closeButton"
                contentItem: SymbolIcon { name: "xmark.circle.fill"; size: Theme.title2Size; color: Theme.secondaryText }
                onClicked: picker.dismissRequested()
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "Find Your School"
                textFormat: Text.PlainText
                font.pointSize: Theme.headlineSize
                font.bold: true
                color: Theme.primaryText
            }
            Item { Layout.fillWidth: true }
            SymbolIcon { name: "xmark.circle.fill"; size: Theme.title2Size; opacity: 0 }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.secondaryText; opacity: 0.3 }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            spacing: 16

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: searchRow.implicitHeight + 20
                radius: 10
                color: Theme.cardBackground

                FocusRing {
                    shown: searchField.activeFocus
                    cornerRadius: parent.radius
                }

                RowLayout {
                    id: searchRow
                    anchors.fill: parent
                    anchors.margins: 10
                    SymbolIcon { name: "magnifyingglass"; color: Theme.secondaryText }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        Layout.fillWidth: true
                        placeholderText: "Search by school name..."
                        color: Theme.primaryText
                        placeholderTextColor: Theme.secondaryText
                        background: null
                        text: pickerModel.searchText
                        onTextEdited: pickerModel.searchText = text
                        onAccepted: pickerModel.performSearch()
                        // The sheet opens ready for typing.
                        Component.onCompleted: forceActiveFocus()
                    }
                    BusyIndicator {
                        running: pickerModel.isSearching
                        visible: pickerModel.isSearching
                        implicitWidth: 22
                        implicitHeight: 22
                    }
                    AbstractButton {
                        visible: pickerModel.searchText.length > 0
                        contentItem: SymbolIcon { name: "xmark.circle.fill"; color: Theme.secondaryText }
                        onClicked: pickerModel.clearSearch()
                    }
                }
            }

            ListView {
                objectName: "resultList"
                visible: pickerModel.resultState === SchoolPickerModel.Results
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 300)
                clip: true
                spacing: 4
                model: pickerModel.searchResults
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: InstitutionRow {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    name: modelData.name
                    domain: modelData.domain
                    authenticationProvider: modelData.authenticationProvider
                    onClicked: pickerModel.pickInstitution(index)
                }
            }

            ColumnLayout {
                visible: pickerModel.resultState === SchoolPickerModel.NoResults
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 8
                SymbolIcon { name: "magnifyingglass"; size: Theme.title2Size; color: Theme.secondaryText; Layout.alignment: Qt.AlignHCenter }
                Text {
                    text: pickerModel.noResultsText
                    textFormat: Text.PlainText
                    font.pointSize: Theme.calloutSize
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: "Try a different search term or spelling."
                    textFormat: Text.PlainText
                    font.pointSize: Theme.captionSize
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ColumnLayout {
                visible: pickerModel.resultState === SchoolPickerModel.Hint
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 32
                Layout.bottomMargin: 32
                spacing: 8
                SymbolIcon { name: "building.columns"; size: 36; color: Theme.secondaryText; Layout.alignment: Qt.AlignHCenter }
                Text {
                    text: "Type at least 3 characters to search"
                    textFormat: Text.PlainText
                    font.pointSize: Theme.calloutSize
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: "Search across thousands of Canvas-enabled schools worldwide."
                    textFormat: Text.PlainText
                    font.pointSize: Theme.captionSize
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Layout.maximumWidth: 400
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            RowLayout {
                visible: pickerModel.hasCurrentSchool
                Layout.topMargin: 4
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                SymbolIcon { name: "checkmark.circle.fill"; size: Theme.captionSize + 4; color: Theme.secondaryText }
                Text {
                    text: pickerModel.currentSchoolText
                    textFormat: Text.PlainText
                    font.pointSize: Theme.captionSize
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Item { Layout.fillHeight: true }
        }
    }
}
