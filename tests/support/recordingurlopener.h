#pragma once

#include "platform/system/urlopener.h"

#include <QList>

namespace lv::test {

// Keeps every address it is asked to open, in order.
class RecordingUrlOpener : public UrlOpener {
public:
    void open(const QUrl& url) override { opened.append(url); }

    QList<QUrl> opened;
};

} // namespace lv::test
