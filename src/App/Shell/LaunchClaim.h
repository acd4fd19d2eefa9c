// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Shell/SingleInstance.h"

// A launch's claim of its data folder (SingleInstance::claimOrHandOver), run on a thread of its
// own while this thread takes events: a window can say that the launch waits for an app still
// starting (the instance's stillStarting, delivered here), and take the student's word to stop.
namespace LaunchClaim {

std::expected<SingleInstance::Role, SingleInstanceError> run(SingleInstance &instance, const QStringList &arguments,
                                                             const WindowActivation::LaunchToken &token);

} // namespace LaunchClaim
