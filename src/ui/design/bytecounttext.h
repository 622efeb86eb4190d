#pragma once

#include <QLocale>
#include <QString>

namespace lv {

// A file size in decimal units, KB, MB or GB only, in the locale's numbers: whole
// kilobytes, megabytes to one decimal, gigabytes to two ("340 KB", "4.2 MB",
// "1.25 GB"); a trailing zero decimal is dropped.
QString byteCountText(qint64 bytes, const QLocale& locale = QLocale());

} // namespace lv
