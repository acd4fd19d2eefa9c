// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/RetrievalLog.h"

#include "Platform/Log.h"

VEMPARISTO_LOG_CATEGORY(lcChunker, "com.vemparisto.ingestion", "Chunker")
VEMPARISTO_LOG_CATEGORY(lcEmbedding, "com.vemparisto.ingestion", "Embedding")
VEMPARISTO_LOG_CATEGORY(lcVectorStore, "com.vemparisto.ingestion", "VectorStore")
VEMPARISTO_LOG_CATEGORY(lcRetriever, "com.vemparisto.ingestion", "Retriever")
