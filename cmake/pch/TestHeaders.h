// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The heavy, stable headers most test sources include, parsed once for all of them
// (cmake/PrecompiledHeaders.cmake): the areas' set and the test frameworks.
#pragma once

#include "CodeHeaders.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
