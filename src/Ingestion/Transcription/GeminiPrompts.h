// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The instructions sent with every transcription request.
namespace GeminiPrompts {

QString systemPrompt();
QString userPrompt();

} // namespace GeminiPrompts
