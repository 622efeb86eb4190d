#include "platform/system/portalaccessibilitysource.h"

#include "support/asynctest.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

namespace lv {
namespace {

// The desktop's Settings portal as the reader sees it, over a private bus.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QHash<QString, QVariant> values;

public slots:
    QDBusVariant Read(const QString& settingNamespace, const QString& key)
    {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(settingNamespace + u'/' + key))));
    }
};

class PortalAccessibilitySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("portal-server"));
        ASSERT_TRUE(server.registerService(QLatin1String(PortalAccessibilitySource::kService)));
        ASSERT_TRUE(server.registerObject(QLatin1String(PortalAccessibilitySource::kPath), &portal,
                                          QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-server"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QDBusConnection client() const { return QDBusConnection::connectToBus(m_address, QStringLiteral("portal-client")); }

    StandInPortal portal;

private:
    QProcess m_daemon;
    QString m_address;
};

bool waitFor(const std::function<bool()>& done)
{
    return test::detail::spinUntil(done, QDeadlineTimer(test::defaultRunDeadline));
}

TEST_F(PortalAccessibilitySourceTest, ReadsTheSettingsFromThePortal)
{
    portal.values[u"org.gnome.desktop.interface/enable-animations"_qs] = false;
    portal.values[u"org.gnome.desktop.a11y.interface/high-contrast"_qs] = true;
    PortalAccessibilitySource source(client());
    EXPECT_EQ(source.current(), DesktopAccessibility{});

    ASSERT_TRUE(waitFor([&] { return source.current().reduceMotion && source.current().increasedContrast; }));
}

TEST(PortalAccessibilitySourceWithoutBusTest, EverySettingIsOff)
{
    PortalAccessibilitySource source(QDBusConnection(QStringLiteral("not-connected")));
    test::settle();
    EXPECT_EQ(source.current(), DesktopAccessibility{});
}

} // namespace
} // namespace lv

#include "portalaccessibilitysource_test.moc"
