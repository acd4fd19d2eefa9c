// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Log categories of the retrieval components ("com.vemparisto.ingestion.<Component>").
Q_DECLARE_LOGGING_CATEGORY(lcChunker)
Q_DECLARE_LOGGING_CATEGORY(lcEmbedding)
Q_DECLARE_LOGGING_CATEGORY(lcVectorStore)
Q_DECLARE_LOGGING_CATEGORY(lcRetriever)
