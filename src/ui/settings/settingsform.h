#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lv {

// The pieces the settings tabs build their forms from: a scrolling column of
// section group boxes, each with an optional footer caption.
class SettingsForm {
public:
    // The scroll area fills `owner`; sections go into the returned column.
    static QVBoxLayout* column(QWidget* owner, QScrollArea** area = nullptr);
    // A titled section (untitled for an empty title) appended to `column`.
    static QGroupBox* section(QVBoxLayout* column, const QString& title);
    static QVBoxLayout* sectionLayout(QGroupBox* section);
    // Plain text in the caption style and the secondary colour, wrapping.
    static QLabel* caption(const QString& text, QWidget* parent);
    // A section's footer, under the section in `column`.
    static QLabel* footer(QVBoxLayout* column, const QString& text);
};

} // namespace lv
