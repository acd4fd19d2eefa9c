// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QObject;

// Qt's own file dialog (drawn in the window where no desktop dialog is offered) opens modeless,
// with the style's barely visible shade: the window behind takes clicks and does not look covered.
// This makes it modal over the app's one backdrop (Backdrop.qml), like every other dialog.
namespace FileDialogCover {

// `quickDialog` is the open QQuickFileDialogImpl; calling it again does nothing.
void cover(QObject *quickDialog);

} // namespace FileDialogCover
