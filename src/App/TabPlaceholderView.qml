// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// A tab whose screen is not part of this build: its name, centred.
Item {
    id: placeholder
    property string title

    Text {
        anchors.centerIn: parent
        text: placeholder.title
        textFormat: Text.PlainText
        font: Theme.pageTitle
        color: Theme.secondaryText
    }
}
