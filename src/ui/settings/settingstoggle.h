#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace lv {

// A setting's switch: the title on a check box and its explanation below it in
// the caption style, wrapping to the width it is given.
class SettingsToggle : public QWidget {
    Q_OBJECT

public:
    SettingsToggle(const QString& title, const QString& explanation, QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return m_box; }
    QLabel* caption() const { return m_caption; }
    bool isChecked() const;
    // Shows `checked` without reporting it as the user's change.
    void showChecked(bool checked);
    void setCaption(const QString& text);

signals:
    // The user's flip only.
    void toggled(bool checked);

private:
    QCheckBox* m_box = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace lv
