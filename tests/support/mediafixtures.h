#pragma once

#include "platform/media/avinput.h"
#include "platform/media/mediafile.h"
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

// The pixels to store so that Exif `orientation` (1 to 8) shows `upright`.
QImage storedPicture(QSize uprightSize, int orientation);

// Pixels stored turned or mirrored so that Exif `orientation` shows them upright.
void writeJpeg(const QString& path, QSize uprightSize = {96, 64}, int orientation = 1,
               const QDateTime& date = sampleDate(), const QByteArray& iccProfile = {});
void writeHeic(const QString& path, QSize uprightSize = {96, 64}, int orientation = 1,
               const QByteArray& iccProfile = displayP3Profile(), const QDateTime& date = sampleDate(),
               int thumbnailSize = 0);
// A HEIC turned by `orientation` whose Exif block is `exif`, as it stands.
void writeHeicWithExif(const QString& path, const QByteArray& exif, int orientation = 6);
// A camera-like Exif block: date, orientation and an opaque maker note.
QByteArray exifWithMakerNote(int orientation);
// The JPEG at `path` with an XMP packet added after its start marker.
void addXmp(const QString& path);
// A PNG carrying an XMP packet and no Exif.
void writePngWithXmp(const QString& path);
void writeMovie(const QString& path, const MovieWriter::Options& options = {});
void writeBytes(const QString& path, const QByteArray& bytes);
// The first `length` bytes of `source` written to `path`.
void writeTruncatedCopy(const QString& source, const QString& path, qint64 length);

} // namespace MediaFixtures

// A movie opened for inspection by a test.
class OpenedMovie {
public:
    explicit OpenedMovie(const QString& path) : m_file(MediaFile::open(path)), m_input(m_file) {}
    const AvInput& input() const { return m_input; }
    AVFormatContext* context() const { return m_input.context(); }

private:
    MediaFile m_file;
    AvInput m_input;
};

} // namespace lv::test
