// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/CardSize.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace CardSize {

// A function-local static, built on first call; the reference stays valid for the program's life.
// Its order is the index that isSelected takes.
const QList<Preset> &presets()
{
    static const QList<Preset> list{
        {QStringLiteral("3×5"), 3.0, 5.0},  {QStringLiteral("4×6"), 4.0, 6.0},     {QStringLiteral("5×8"), 5.0, 8.0},
        {QStringLiteral("A6"), 4.1, 5.8},   {QStringLiteral("A4"), 8.27, 11.69},
    };
    return list;
}

double clampOnSubmit(double value, double maximum, double previous)
{
    // Non-finite input, such as the NaN commit passes for text that is no number, keeps
    // `previous`, itself held to range, or minDim when `previous` is not finite either. Example:
    // NaN with previous 12 and maximum 8.27 gives 8.27.
    if (!std::isfinite(value))
        return std::clamp(std::isfinite(previous) ? previous : minDim, minDim, maximum);
    // std::clamp needs `maximum` to be at least minDim. Example: 0.4 becomes 1.0.
    return std::clamp(value, minDim, maximum);
}

bool isPresetSelected(const Preset &preset, double width, double height)
{
    // Within 0.05 on each side, so a size that only differs below the fields' one shown digit
    // still counts as the preset. Example: 4.04 × 5.96 selects "4×6".
    return std::abs(width - preset.width) < 0.05 && std::abs(height - preset.height) < 0.05;
}

QSizeF previewSize(QSizeF area, double width, double height)
{
    // The negated tests also catch NaN; the result is then a default, invalid QSizeF.
    if (!(width > 0) || !(height > 0))
        return {};
    const double availableWidth = std::max(0.0, area.width() - 24);
    const double availableHeight = std::max(0.0, area.height() - 8);
    const double ratio = width / height;
    // The height fills the room first, and the width is capped after. Example: area 224×108 gives
    // room 200×100. A 3×5 card (ratio 0.6) gives 60×100; an 8×2 card (ratio 4) gives 200×50.
    const double previewWidth = std::min(availableHeight * ratio, availableWidth);
    const double previewHeight = std::min(availableHeight, previewWidth / ratio);
    return {previewWidth, previewHeight};
}

} // namespace CardSize

QVariantList CardSizeHelper::presets() const
{
    QVariantList list;
    for (const CardSize::Preset &preset : CardSize::presets()) {
        // QML reads each preset as a map with the keys label, width and height.
        list.append(QVariantMap{{QStringLiteral("label"), preset.label},
                                {QStringLiteral("width"), preset.width},
                                {QStringLiteral("height"), preset.height}});
    }
    return list;
}

double CardSizeHelper::commit(const QString &text, double maximum, double previous) const
{
    bool ok = false;
    // The user's locale is tried first, then the C locale, so "4.5" still parses where the decimal
    // sign is a comma. If both fail, NaN is passed, which keeps `previous`.
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    return CardSize::clampOnSubmit(ok ? value : std::nan(""), maximum, previous);
}

QString CardSizeHelper::fieldText(double value) const
{
    return QLocale().toString(value, 'f', 1);
}

bool CardSizeHelper::isSelected(int presetIndex, double width, double height) const
{
    const auto &list = CardSize::presets();
    // An index outside the list is treated as unselected instead of being read.
    if (presetIndex < 0 || presetIndex >= list.size())
        return false;
    return CardSize::isPresetSelected(list[presetIndex], width, height);
}
