// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's tabs are QML modules linked statically: every module the window imports is
// pulled in here as well.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_DashboardPlugin)
