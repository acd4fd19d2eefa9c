// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The index card's size: presets, the range a typed size is held to, and the preview's shape.
namespace CardSize {

struct Preset
{
    QString label;
    double width = 0;
    double height = 0;
};

inline constexpr double minDim = 1.0;
inline constexpr double maxWidth = 8.27;
inline constexpr double maxHeight = 11.69;

// "3×5", "4×6", "5×8", "A6", "A4".
const QList<Preset> &presets();

// A typed size as it is committed (Return or leaving the field): held to minDim…maximum; text
// that is no number keeps the previous value.
double clampOnSubmit(double value, double maximum, double previous);
bool isPresetSelected(const Preset &preset, double width, double height);

// The preview card inside an area of `area` points: 24 points of side room, 8 of height room, the
// card's proportions kept.
QSizeF previewSize(QSizeF area, double width, double height);

} // namespace CardSize

// The card-size helpers for QML.
class CardSizeHelper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CardSize)
    QML_SINGLETON
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(double minDim READ minDim CONSTANT)
    Q_PROPERTY(double maxWidth READ maxWidth CONSTANT)
    Q_PROPERTY(double maxHeight READ maxHeight CONSTANT)
public:
    using QObject::QObject;
    QVariantList presets() const;
    double minDim() const { return CardSize::minDim; }
    double maxWidth() const { return CardSize::maxWidth; }
    double maxHeight() const { return CardSize::maxHeight; }
    // `text` as typed, in the user's locale; the committed value.
    Q_INVOKABLE double commit(const QString &text, double maximum, double previous) const;
    // One fraction digit in the user's locale, as the fields show sizes.
    Q_INVOKABLE QString fieldText(double value) const;
    Q_INVOKABLE bool isSelected(int presetIndex, double width, double height) const;
    Q_INVOKABLE QSizeF previewSize(double areaWidth, double areaHeight, double width, double height) const
    {
        return CardSize::previewSize(QSizeF(areaWidth, areaHeight), width, height);
    }
};
