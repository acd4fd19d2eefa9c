// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/WindowNotice.h"

void WindowNotice::show(const QVariantMap &texts)
{
    if (texts == m_texts)
        return;
    m_texts = texts;
    Q_EMIT changed();
}

void WindowNotice::dismiss()
{
    show({});
}
