// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/FileDownloads.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// The texts of the PDFs a page embeds, one download per page and address: the browser reads a
// page twice after each load (and again on each visit), and each reading lists the same
// documents. A request for a document whose download is still running waits for that download.
class EmbeddedPdfCache
{
public:
    EmbeddedPdfCache();
    ~EmbeddedPdfCache();

    QCoro::Task<std::optional<QString>> text(FileDownloads::Context context, QString pageKey, QUrl url);
    // Failed downloads may be tried again (on the next visit of their page).
    void forgetFailures();

    struct Entry;

private:
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};
