// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Backend
import Vemparisto.Ui
import Vemparisto.StudyTools

// Today's study-tool requests against the daily limit, tinted by what is left; a click opens
// all three AI counters.
AbstractButton {
    id: badge
    objectName: "quotaBadge"
    readonly property color tint: colorOf(QuotaBadgeRules.badgeTint(QuotaService.dailyStudyUsed, QuotaService.dailyStudyLimit))

    function colorOf(name) {
        return name === "green" ? "#2e9d4a" : name === "yellow" ? "#b58900" : Theme.systemRed
    }

    leftPadding: 8; rightPadding: 8; topPadding: 4; bottomPadding: 4
    onClicked: popup.opened ? popup.close() : popup.open()

    background: Rectangle {
        radius: 6
        color: Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.08)
        border.width: 0.5
        border.color: Qt.rgba(badge.tint.r, badge.tint.g, badge.tint.b, 0.2)
    }
    contentItem: RowLayout {
        spacing: 5
        SymbolIcon { name: "gauge.medium"; size: 10; color: badge.tint }
        Text {
            text: QuotaService.dailyStudyUsed + " / " + QuotaService.dailyStudyLimit + " study tools today"
            font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryText
        }
    }

    Popup {
        id: popup
        objectName: "quotaPopover"
        // Focus, so Escape closes it as it closes other popovers.
        focus: true
        y: badge.height + 4
        width: 220
        padding: 12
        background: Rectangle { radius: 8; color: Theme.cardBackground; border.color: Theme.separatorLine }
        contentItem: ColumnLayout {
            spacing: 10
            Text { text: qsTr("AI Usage"); font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryText }
            Repeater {
                model: [
                    { label: "Chat", used: QuotaService.dailyChatUsed, limit: QuotaService.dailyChatLimit, period: "today" },
                    { label: "Study Tools", used: QuotaService.dailyStudyUsed, limit: QuotaService.dailyStudyLimit, period: "today" },
                    { label: "Premium AI", used: QuotaService.sonnetUsed, limit: QuotaService.sonnetCap, period: "this month" }
                ]
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Text { text: modelData.label; font.pixelSize: 12; color: Theme.primaryText }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: modelData.used + " / " + modelData.limit + " " + modelData.period
                        font.pixelSize: 11; font.weight: Font.Medium; font.family: "monospace"
                        // The tint as text, deep enough to read on the card.
                        color: { Theme.isDark; return Theme.readableText(badge.colorOf(QuotaBadgeRules.rowTint(modelData.used, modelData.limit))) }
                    }
                }
            }
            // The account's tier, only while someone is signed in.
            Rectangle {
                visible: tierLine.visible
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separatorLine
            }
            RowLayout {
                id: tierLine
                objectName: "quotaTier"
                readonly property var user: AuthService.currentUser
                visible: user !== undefined && user !== null
                spacing: 4
                SymbolIcon { name: "person.crop.circle"; size: 10; color: Theme.secondaryText }
                Text {
                    objectName: "quotaTierText"
                    text: tierLine.visible ? QuotaBadgeRules.tierText(tierLine.user.tier) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryText
                }
            }
        }
    }
}
