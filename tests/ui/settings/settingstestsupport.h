#pragma once

#include "ui/settings/settingstoggle.h"

#include <QCheckBox>
#include <QTest>

namespace lv::test {

// Clicks a toggle's box on its indicator: the box answers only over its indicator and text.
inline void clickBox(SettingsToggle* toggle)
{
    QCheckBox* box = toggle->checkBox();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

} // namespace lv::test
