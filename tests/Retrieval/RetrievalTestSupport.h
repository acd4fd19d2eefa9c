// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/SentenceEmbedding.h"
#include "Retrieval/EmbeddingService.h"

#include <QString>

#include <functional>
#include <optional>

// The small test vocabulary (a few thousand GloVe words, half precision) committed with the tests.
inline QString testVocabularyPath() { return QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/test-vocabulary.bin"); }
inline QString labelledCoursesPath() { return QStringLiteral(RETRIEVAL_TEST_DATA_DIR "/labelled-courses.json"); }

inline EmbeddingService::Loader testVocabularyLoader() { return EmbeddingService::fileLoader(testVocabularyPath()); }

// A model of four dimensions whose vectors a test sets by hand, text by text.
inline EmbeddingService::Loader handMadeLoader(std::function<std::optional<SentenceVector>(QStringView)> embed)
{
    return [embed]() -> std::expected<EmbeddingService::Encoder, EmbeddingService::Unavailable> {
        EmbeddingService::Encoder encoder;
        encoder.identifier = QStringLiteral("hand-made");
        encoder.dimension = 4;
        encoder.embed = embed;
        return encoder;
    };
}
