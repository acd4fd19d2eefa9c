// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A setting that tests and the demo can override from the environment: the variable
// `environmentName` when set, else the stored value under `key` (SecretStore when `secret`,
// DefaultsStore otherwise), else `fallback`. Surrounding white space never counts, so a value of
// only spaces falls through to the next source.
QString configuredSetting(const char *environmentName, const QString &key, const QString &fallback, bool secret);
