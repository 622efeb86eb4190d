/*
 * Runs the library tool as a separate process on a folder holding one HEIC photo, then opens the
 * library and checks the date the asset was given. The photo carries a capture time from 2022
 * while its file is dated 2024, so the comparison shows which of the two the import used.
 */
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include "platform/media/heifwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <ctime>

namespace lv {
namespace {

TEST(HeicImportTest, LumvaleLibraryImportDatesAHeicFixtureByItsDateTimeOriginal)
{
    if (!HeifWriter::isAvailable())
        GTEST_SKIP() << "no HEVC encoder";
    // The tool reads the capture time in the local time zone, as cameras write it.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library take up the new TZ before local times are used. The tool gets the
    // same zone, because systemEnvironment() is read after this point. In Berlin's summer time
    // 18:45:12 is 16:45:12 UTC.
    tzset();
    test::LibraryBuilder builder;
    const QString folder = builder.scratchPath(QStringLiteral("Phone"));
    QDir().mkpath(folder);
    const QDateTime captured(QDate(2022, 8, 9), QTime(18, 45, 12), Qt::LocalTime);
    const QString photo = folder + QStringLiteral("/IMG_0042.HEIC");
    test::MediaFixtures::writeHeic(photo, {64, 48}, 6, test::MediaFixtures::displayP3Profile(), captured);
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime);
    }

    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The HEVC encoder keeps its tables until exit; that is not ours to report.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(LUMVALE_LIBRARY_TOOL), {QStringLiteral("import"), builder.folder(), folder});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const FetchResult<Asset> assets = builder.open()->fetchAssets();
    ASSERT_EQ(assets.count(), 1);
    EXPECT_EQ(assets.object(0).creationDate, Date::fromQDateTime(captured));
}

} // namespace
} // namespace lv
