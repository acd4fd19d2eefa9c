// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/SignalColors.h"

// Names match exactly and case-sensitively, so "Green" or an empty name falls through to no
// colour; `dark` true picks the first colour of each pair, false the second.
std::optional<QColor> signalColor(const QString &name, bool dark)
{
    if (name == u"green")
        return dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x24, 0x8a, 0x3d);
    if (name == u"blue")
        return dark ? QColor(0x40, 0x9c, 0xff) : QColor(0x00, 0x64, 0xd2);
    if (name == u"orange")
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x34, 0x00);
    if (name == u"red")
        return dark ? QColor(0xff, 0x69, 0x61) : QColor(0xd7, 0x00, 0x15);
    if (name == u"purple")
        return dark ? QColor(0xda, 0x8f, 0xff) : QColor(0x89, 0x44, 0xab);
    if (name == u"teal")
        return dark ? QColor(0x5d, 0xe6, 0xff) : QColor(0x00, 0x82, 0x99);
    if (name == u"yellow")
        return dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0xb2, 0x50, 0x00);
    // Any name not listed above returns no value rather than a default colour.
    return std::nullopt;
}
