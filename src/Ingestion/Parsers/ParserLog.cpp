#include "Ingestion/Parsers/ParserLog.h"

#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(lcIngestionParser, "com.vemparisto.ingestion", "Parser")
