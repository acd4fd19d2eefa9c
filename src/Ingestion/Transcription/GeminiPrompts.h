#pragma once

#include <QString>

// The instructions sent with every transcription request.
namespace GeminiPrompts {

QString systemPrompt();
QString userPrompt();

} // namespace GeminiPrompts
