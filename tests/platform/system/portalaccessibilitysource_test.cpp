/*
 * Runs a private D-Bus daemon, puts a small Settings portal on it and checks what the
 * accessibility source makes of the answers. Initial values travel through the portal's Read
 * method and later ones through its SettingChanged signal. The server, the reader and a foreign
 * sender each have a named connection to the same daemon, which lets the tests tell signals apart
 * by who sent them. Results arrive through the event loop, so the tests wait for a state instead
 * of reading it at once.
 */
#include "platform/system/portalaccessibilitysource.h"

#include "support/asynctest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
    // Keyed by namespace, a slash and the key, as in
    // "org.gnome.desktop.interface/enable-animations".
    QHash<QString, QVariant> values;

public slots:
    QDBusVariant Read(const QString& settingNamespace, const QString& key)
    {
        // The value is wrapped twice: the outer variant is the method's return type and the inner
        // one is its content. A reader has to unwrap both layers to reach the bool.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(settingNamespace + u'/' + key))));
    }
};

class PortalAccessibilitySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The daemon prints its address on standard output, which is why SetUp waits for output
        // and reads one line. With --nofork it stays the direct child of m_daemon, so kill() in
        // TearDown reaches it.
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
    // Qt keeps connections by name for the whole process. Without these calls the next test would
    // get back the old connections, bound to a daemon that is gone. Dropping a name that was not
    // opened, such as "stranger" in most tests, does nothing.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Repeated calls give the same connection, since connectToBus returns the existing one for a
    // known name. A flush on it therefore covers what the source sent over it.
    QDBusConnection client() const { return QDBusConnection::connectToBus(m_address, QStringLiteral("portal-client")); }
    QDBusConnection connection(const QString& name) const { return QDBusConnection::connectToBus(m_address, name); }

    // A round trip through the bus: what the connection sent before has been routed.
    static void flush(const QDBusConnection& connection)
    {
        // The call blocks until the bus daemon replies, and the daemon handles one connection's
        // messages in order. The reply thus proves that the earlier ones were processed.
        ASSERT_TRUE(connection.interface()->isServiceRegistered(QLatin1String(PortalAccessibilitySource::kService)));
    }
    static void sendSettingChanged(const QDBusConnection& sender, const QString& settingNamespace, const QString& key,
                                   const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(PortalAccessibilitySource::kPath),
                                                         QLatin1String(PortalAccessibilitySource::kInterface),
                                                         QStringLiteral("SettingChanged"));
        // The new value is wrapped once here, unlike the reply of Read: the signal carries two
        // strings and one variant.
        signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(sender.send(signal));
        flush(sender);
    }

    // The server connection does not own this object. TearDown closes that connection before the
    // fixture destroys the portal.
    StandInPortal portal;

private:
    QProcess m_daemon;
    QString m_address;
};

bool waitFor(const std::function<bool()>& done)
{
    return test::detail::spinUntil(done, QDeadlineTimer(test::defaultRunDeadline));
}

// The first setting is inverted: enable-animations false means reduceMotion true, while
// high-contrast true maps straight to increasedContrast.
TEST_F(PortalAccessibilitySourceTest, ReadsTheSettingsFromThePortal)
{
    portal.values[u"org.gnome.desktop.interface/enable-animations"_qs] = false;
    portal.values[u"org.gnome.desktop.a11y.interface/high-contrast"_qs] = true;
    PortalAccessibilitySource source(client());
    // The event loop has not run since construction, so the replies cannot have been applied and
    // the defaults must show.
    EXPECT_EQ(source.current(), DesktopAccessibility{});

    ASSERT_TRUE(waitFor([&] { return source.current().reduceMotion && source.current().increasedContrast; }));
}

TEST_F(PortalAccessibilitySourceTest, FollowsThePortalsSettingChangedAndNoOtherSender)
{
    portal.values[u"org.gnome.desktop.interface/enable-animations"_qs] = true;
    portal.values[u"org.gnome.desktop.a11y.interface/high-contrast"_qs] = true;
    const QDBusConnection reader = client();
    PortalAccessibilitySource source(reader);
    ASSERT_TRUE(waitFor([&] { return source.current().increasedContrast; }));
    // The reader's match rule has reached the bus before anything is sent.
    flush(reader);
    // Counting starts after the initial reads have arrived, so only changes caused by signals are
    // included.
    int changes = 0;
    QObject::connect(&source, &DesktopAccessibilitySource::changed, [&changes] { ++changes; });

    // The stranger's signal is sent and flushed before the portal's. Once the portal's change is
    // visible, the earlier one has had its chance, so reduceMotion still being false means it was
    // ignored and is not merely late.
    const QDBusConnection stranger = connection(QStringLiteral("stranger"));
    sendSettingChanged(stranger, u"org.gnome.desktop.interface"_qs, u"enable-animations"_qs, false);
    // Looks up the connection that SetUp opened under this name, the one that owns the portal's
    // service name.
    const QDBusConnection server = QDBusConnection(QStringLiteral("portal-server"));
    sendSettingChanged(server, u"org.gnome.desktop.a11y.interface"_qs, u"high-contrast"_qs, false);
    ASSERT_TRUE(waitFor([&] { return !source.current().increasedContrast; }));
    EXPECT_FALSE(source.current().reduceMotion);
    EXPECT_EQ(changes, 1);

    // The same content the stranger sent now takes effect, which shows that the sender made the
    // difference and not the message.
    sendSettingChanged(server, u"org.gnome.desktop.interface"_qs, u"enable-animations"_qs, false);
    ASSERT_TRUE(waitFor([&] { return source.current().reduceMotion; }));
    EXPECT_EQ(changes, 2);
}

// A QDBusConnection made from a name that was never opened is not connected. The source must
// accept it and keep its defaults even after pending work has run.
TEST(PortalAccessibilitySourceWithoutBusTest, EverySettingIsOff)
{
    PortalAccessibilitySource source(QDBusConnection(QStringLiteral("not-connected")));
    test::settle();
    EXPECT_EQ(source.current(), DesktopAccessibility{});
}

} // namespace
} // namespace lv

#include "portalaccessibilitysource_test.moc"
