// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// The ingestion engine's log ("com.vemparisto.ingestion.Engine").
Q_DECLARE_LOGGING_CATEGORY(lcIngestionEngine)
