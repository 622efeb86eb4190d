#pragma once

#include "platform/media/moviewriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

namespace lv::test {

// Media files generated at test time. Pictures are four coloured quadrants
// (red, green / blue, white when upright), so a test can tell whether a
// decoder turned them the right way.
namespace MediaFixtures {

QImage uprightPicture(QSize size = {96, 64});
// Whether `image` shows the quadrants upright (not turned, not mirrored).
bool looksUpright(const QImage& image);
// A Display P3 ICC profile, different from anything a decoder would invent.
QByteArray displayP3Profile();
QDateTime sampleDate();

// Pixels stored turned so that Exif `orientation` (1, 3, 6 or 8) shows them upright.
void writeJpeg(const QString& path, QSize uprightSize = {96, 64}, int orientation = 1,
               const QDateTime& date = sampleDate());
void writeHeic(const QString& path, QSize uprightSize = {96, 64}, int orientation = 1,
               const QByteArray& iccProfile = displayP3Profile(), const QDateTime& date = sampleDate(),
               int thumbnailSize = 0);
void writeMovie(const QString& path, const MovieWriter::Options& options = {});
void writeBytes(const QString& path, const QByteArray& bytes);
// The first `length` bytes of `source` written to `path`.
void writeTruncatedCopy(const QString& source, const QString& path, qint64 length);

} // namespace MediaFixtures

} // namespace lv::test
