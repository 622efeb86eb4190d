/*
 * Feeds missing, damaged and oversized files to the decode, probe, convert and remux calls of the
 * media layer and checks that they throw MediaError instead of returning. One test runs a table of
 * bad files against a table of operations, with a new directory for each bad file, and checks the
 * error and that no output is left behind. The other reuses the first two operations on a PNG
 * whose declared area is too large. The PNGs are built by hand from chunks with matching
 * checksums, so what is wrong with them is the declared size and the absent pixels.
 */
#include "support/mediafixtures.h"

#include "platform/fs/syscalls.h"
#include "platform/media/imagedecoder.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediaprobe.h"
#include "platform/media/videoremuxer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace lv {
namespace {

using namespace test;

// The CRC that PNG chunks use, one bit at a time: the register starts at all ones, low bits go
// first, and the result is inverted. The term 0 - (crc & 1) is all ones when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The argument must begin with the four type letters: the length field leaves them out, while the
// checksum covers them. "IDAT" alone therefore gets length 0, and the 17-byte IHDR gets length 13.
QByteArray pngChunk(const QByteArray& typeAndData)
{
    QByteArray chunk(4, char(0));
    qToBigEndian(quint32(typeAndData.size() - 4), chunk.data());
    QByteArray crc(4, char(0));
    qToBigEndian(crc32(typeAndData), crc.data());
    return chunk + typeAndData + crc;
}

// A PNG whose header declares `width` x `height` but holds no pixel data.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // Four type bytes and thirteen of header data. The last three bytes stay zero: standard
    // compression, standard filtering, no interlacing.
    QByteArray ihdr(17, char(0));
    std::memcpy(ihdr.data(), "IHDR", 4);
    qToBigEndian(width, ihdr.data() + 4);
    qToBigEndian(height, ihdr.data() + 8);
    ihdr[12] = 8; // bit depth
    ihdr[13] = 2; // truecolour
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk(ihdr) + pngChunk("IDAT") + pngChunk("IEND");
}

struct DamagedCase {
    const char* name;
    const char* fileName;
    // The second argument lets a row write a whole file next to the bad one and then cut a copy of
    // it.
    std::function<void(const QString& path, const QString& dir)> write;
    // Compared with the thrown code only when it is unreadable; rows with another value accept any
    // MediaError code.
    MediaError::Code expectedCode;
    int expectedPosix; // 0: no POSIX error underneath
};

using Operation = std::function<void(const QString& path, const QString& dir)>;

// The size-limit test picks entries 0 and 1 by index, so new operations belong at the end. The two
// that write use fixed names in the directory, which the test looks for afterwards.
const std::pair<const char*, Operation> kOperations[] = {
    {"decode", [](auto& p, auto&) { ImageDecoder::decode(p, {{256, 256}, ContentMode::aspectFit}); }},
    {"pixel size", [](auto& p, auto&) { MediaProbe::imagePixelSize(p); }},
    {"duration", [](auto& p, auto&) { MediaProbe::videoDuration(p); }},
    {"to jpeg", [](auto& p, auto& d) { JpegConverter::convert(p, d + QStringLiteral("/out.jpg"), 0.85); }},
    {"remux", [](auto& p, auto& d) { VideoRemuxer::remux(p, d + QStringLiteral("/out.mp4"), VideoContainer::mpeg4); }},
};

TEST(DamagedMediaTest, EveryOperationFailsWithAMediaError)
{
    // The missing row writes nothing, so the open itself fails. The fifo has no writer, so a plain
    // blocking open for reading would hang the test instead of failing.
    const DamagedCase cases[] = {
        {"missing", "missing.jpg", [](auto&, auto&) {}, MediaError::unreadable, ENOENT},
        {"zero length", "empty.heic", [](auto& p, auto&) { MediaFixtures::writeBytes(p, {}); }, MediaError::corrupt, 0},
        {"text named heic", "text.heic", [](auto& p, auto&) { MediaFixtures::writeBytes(p, "hello, world\n"); },
         MediaError::unsupportedFormat, 0},
        {"text named mov", "text.mov", [](auto& p, auto&) { MediaFixtures::writeBytes(p, QByteArray(4096, 'x')); },
         MediaError::unsupportedFormat, 0},
        {"truncated heic", "cut.heic",
         [](auto& p, auto& d) {
             MediaFixtures::writeHeic(d + QStringLiteral("/whole.heic"), {256, 256});
             MediaFixtures::writeTruncatedCopy(d + QStringLiteral("/whole.heic"), p, 300);
         },
         MediaError::corrupt, 0},
        {"truncated movie", "cut.mov",
         [](auto& p, auto& d) {
             MediaFixtures::writeMovie(d + QStringLiteral("/whole.mov"));
             MediaFixtures::writeTruncatedCopy(d + QStringLiteral("/whole.mov"), p, 2000);
         },
         MediaError::corrupt, 0},
        {"huge declared png", "huge.png", [](auto& p, auto&) { MediaFixtures::writeBytes(p, pngDeclaring(900000, 900000)); },
         MediaError::corrupt, 0},
        {"a fifo", "fifo.mov", [](auto& p, auto&) { ::mkfifo(sys::encodedPath(p).constData(), 0600); },
         MediaError::unreadable, 0},
    };
    for (const DamagedCase& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        c.write(path, dir.path());
        for (const auto& [operationName, operation] : kOperations) {
            SCOPED_TRACE(std::string(c.name) + ", " + operationName);
            try {
                operation(path, dir.path());
                // Does not stop the loop, so the remaining operations still run. An exception of
                // another type is not caught here and fails the test as a whole.
                ADD_FAILURE() << "no error";
            } catch (const MediaError& error) {
                EXPECT_EQ(error.domain(), QStringLiteral("Media"));
                // Every reader refuses the file; which step names the damage may
                // differ, but a file that cannot be opened is unreadable to all.
                EXPECT_TRUE(c.expectedCode != MediaError::unreadable || error.code() == c.expectedCode)
                    << error.description().toStdString();
                if (c.expectedPosix != 0) {
                    // Returns from the test when there is no underlying error, because the next
                    // line dereferences it.
                    ASSERT_TRUE(error.underlying());
                    EXPECT_TRUE(error.underlying()->isPosix(c.expectedPosix));
                }
            }
            // Checked after the reading operations too; the directory is new for each case, so a
            // leftover cannot come from an earlier one.
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.jpg"))));
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.mp4"))));
        }
    }
}

TEST(DamagedMediaTest, DeclaredSizesBeyondTheLimitAreTooLarge)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    MediaFixtures::writeBytes(path, pngDeclaring(20000, 20000)); // 400 megapixels, each side allowed
    // The file holds no pixels, so the declared 20000 by 20000 is all that either operation has to
    // judge by.
    for (const Operation& operation : {kOperations[0].second, kOperations[1].second}) {
        try {
            operation(path, dir.path());
            ADD_FAILURE() << "no error";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.code(), MediaError::tooLarge);
        }
    }
}

} // namespace
} // namespace lv
