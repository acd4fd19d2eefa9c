#pragma once

#include "Platform/Log.h"

Q_DECLARE_LOGGING_CATEGORY(lcDashboard)
