// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Placeholder so an area with no sources yet still forms a library.
namespace { [[maybe_unused]] int vemparistoEmptyTranslationUnit = 0; }
