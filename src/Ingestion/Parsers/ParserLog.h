// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// The parsers' log ("com.vemparisto.ingestion.Parser"): the ZIP reader and the Word,
// PowerPoint and PDF text parsers write one line per notable event.
Q_DECLARE_LOGGING_CATEGORY(lcIngestionParser)
