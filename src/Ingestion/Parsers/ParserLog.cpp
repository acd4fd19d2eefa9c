// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/ParserLog.h"

#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(lcIngestionParser, "com.vemparisto.ingestion", "Parser")
