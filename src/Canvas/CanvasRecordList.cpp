// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasRecordList.h"

#include "Platform/Log.h"

namespace {
VEMPARISTO_LOG_CATEGORY(lcRecordListAPI, "com.vemparisto.canvas", "API")
} // namespace

bool CanvasRecordListDetail::skipDateRestrictedCourse(const nlohmann::json &element)
{
    if (!element.is_object())
        return false;
    const auto restricted = element.find("access_restricted_by_date");
    if (restricted == element.end() || !restricted->is_boolean() || !restricted->get<bool>())
        return false;
    const auto id = element.find("id");
    const QString idText = id != element.end() && id->is_number_integer()
        ? QString::fromStdString(id->dump())
        : QStringLiteral("(no id)");
    qCInfo(lcRecordListAPI).noquote() << "⏭️ [API] Skipping course" << idText
                                       << "- access restricted by date";
    return true;
}
