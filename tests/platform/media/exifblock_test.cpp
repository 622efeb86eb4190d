/*
 * Checks how Exif blocks are read from files, read by many threads at once, and reset to upright
 * orientation. The file tests write pictures with the shared fixtures and read the block back
 * through ExifBlock. The reset test works on blocks in memory, some made by the fixtures or
 * ExifBlock and some assembled byte by byte, so that it can reach odd value types and broken
 * structures.
 */
#include "support/mediafixtures.h"

#include "platform/media/exifblock.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lv {
namespace {

using namespace test;

TEST(ExifBlockTest, ReadsTheCaptureDateOfJpegAndHeicFiles)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("a.jpg"));
    const QString heic = dir.filePath(QStringLiteral("b.heic"));
    MediaFixtures::writeJpeg(jpeg, {32, 24}, 6);
    MediaFixtures::writeHeic(heic, {32, 24}, 8);
    for (const QString& path : {jpeg, heic}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray exif = ExifBlock::readFromFile(path);
        EXPECT_EQ(ExifBlock::dateTimeOriginal(exif), QStringLiteral("2021:06:14 09:30:05"));
    }
}

// exiv2's XMP parser crashes or deadlocks under concurrent use unless it was
// initialised once with a lock.
TEST(ExifBlockTest, ManyThreadsReadXmpBearingFilesAtOnce)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        paths.append(dir.filePath(QStringLiteral("x%1.jpg").arg(i)));
        MediaFixtures::writeJpeg(paths.last(), {32, 24}, 1 + i);
        MediaFixtures::addXmp(paths.last());
        paths.append(dir.filePath(QStringLiteral("x%1.png").arg(i)));
        MediaFixtures::writePngWithXmp(paths.last()); // read through exiv2, XMP and all
    }
    paths.append(dir.filePath(QStringLiteral("h.heic")));
    MediaFixtures::writeHeic(paths.last(), {32, 24});
    std::atomic<int> right {0};
    std::vector<std::thread> threads;
    constexpr int kThreads = 16;
    constexpr int kReads = 10;
    for (int t = 0; t < kThreads; ++t) {
        // All files are written before the first thread starts, so the threads share the paths and
        // files for reading only. They report through the atomic counter, which is checked once
        // all have ended.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kReads; ++i) {
                // There are five paths, and thread t starts at path t modulo 5, so neighbouring
                // threads begin on different files and ten reads take each thread through every
                // file twice.
                const QString& path = paths[(t + i) % paths.size()];
                const QByteArray exif = ExifBlock::readFromFile(path);
                // The PNG carries XMP but is expected to yield no Exif, so for it an empty block
                // is the right answer.
                if (path.endsWith(QLatin1String(".png")) ? exif.isEmpty() : ExifBlock::dateTimeOriginal(exif).has_value())
                    ++right;
            }
        });
    }
    // A std::thread destroyed while joinable terminates the program, so each one is joined before
    // the vector goes.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(right, kThreads * kReads);
}

// A little-endian IFD0 holding one entry: tag, type, count, value.
QByteArray tiffWithOneEntry(quint16 tag, quint16 type, quint32 value)
{
    // The eight-byte header: byte order, the number 42, and the offset 8, which puts IFD0 directly
    // after it.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    // Entry count, one twelve-byte entry, and a next-IFD offset left at zero to end the chain.
    // With the header the block is 26 bytes long, and the value starts at byte 18.
    QByteArray entry(2 + 12 + 4, '\0');
    qToLittleEndian<quint16>(1, entry.data());
    qToLittleEndian<quint16>(tag, entry.data() + 2);
    qToLittleEndian<quint16>(type, entry.data() + 4);
    qToLittleEndian<quint32>(1, entry.data() + 6);
    // Type 3 is a 16-bit value, stored in the first two bytes of the four-byte value field; the
    // other two stay zero.
    if (type == 3)
        qToLittleEndian<quint16>(quint16(value), entry.data() + 10);
    else
        qToLittleEndian<quint32>(value, entry.data() + 10);
    return tiff + entry;
}

TEST(ExifBlockTest, OrientationResetChangesOnlyTheOrientationValue)
{
    const QByteArray camera = MediaFixtures::exifWithMakerNote(6); // big-endian, with a maker note
    const QByteArray made = ExifBlock::make(MediaFixtures::sampleDate(), 8); // little-endian
    for (const QByteArray& source : {camera, made}) {
        const std::optional<QByteArray> reset = ExifBlock::withOrientationReset(source);
        ASSERT_TRUE(reset);
        EXPECT_EQ(ExifBlock::orientation(*reset), 1);
        EXPECT_EQ(reset->size(), source.size());
        qsizetype differing = 0;
        for (qsizetype i = 0; i < source.size(); ++i)
            differing += (*reset)[i] != source[i];
        // Orientations 6 and 8 both fit in the low byte of a 16-bit value, so going to 1 changes
        // one byte in either byte order.
        EXPECT_EQ(differing, 1);
    }

    const QByteArray asLong = tiffWithOneEntry(0x0112, 4, 6);
    // A 32-bit orientation is accepted as well and keeps its type. Comparing the optional with a
    // block also fails when it is empty.
    EXPECT_EQ(ExifBlock::withOrientationReset(asLong), tiffWithOneEntry(0x0112, 4, 1));
    const QByteArray noOrientation = tiffWithOneEntry(0x010F, 3, 7);
    // A block without the orientation tag is not an error: it comes back unchanged, unlike the
    // blocks below, which give no result.
    EXPECT_EQ(ExifBlock::withOrientationReset(noOrientation), noOrientation);

    // In the third block, 20 of 26 bytes remain: the 16-bit value at bytes 18 and 19 is still
    // there, but its entry should run up to byte 22.
    const QByteArray unparseable[] = {
        QByteArray("not tiff at all"),
        QByteArray("II*\0\xF0\xFF\xFF\x7F", 8),     // IFD0 beyond the end
        tiffWithOneEntry(0x0112, 3, 6).left(20),    // entries cut short
        tiffWithOneEntry(0x0112, 2, 6),             // orientation as text
    };
    for (const QByteArray& bytes : unparseable)
        EXPECT_FALSE(ExifBlock::withOrientationReset(bytes)) << bytes.toHex().toStdString();
}

} // namespace
} // namespace lv
