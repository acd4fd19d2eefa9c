// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// An icon named by its system-symbol name, drawn from the icon font.
Text {
    property string name
    property real size: Theme.bodySize + 3

    text: SymbolNames.glyph(name)
    font.family: SymbolNames.fontFamily
    font.pixelSize: size
    color: Theme.primaryText
    textFormat: Text.PlainText
    renderType: Text.QtRendering
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
