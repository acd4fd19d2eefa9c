// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbedding.h"
#include "Retrieval/EmbeddingService.h"

#include <QString>

// The small test vocabulary (a few thousand GloVe words, half precision) committed with the tests.
inline QString testVocabularyPath() { return QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin"); }
inline QString labelledCoursesPath() { return QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/labelled-courses.json"); }

inline EmbeddingService::Loader testVocabularyLoader() { return EmbeddingService::fileLoader(testVocabularyPath()); }
