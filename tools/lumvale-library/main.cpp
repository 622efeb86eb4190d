/*
 * Starts the library tool, picks the command from the first word and turns the outcome into an
 * exit status: 0 for success, 1 for a library error, 2 for wrong usage. The demo command reports
 * its own usage and errors, while the other commands leave both to this code.
 */
#include "democommand.h"
#include "librarycommands.h"

#include "platform/core/error.h"

#include <QGuiApplication>
#include <QTextStream>

namespace {

constexpr auto kUsage = R"(usage: lumvale-library <command> <library> [arguments]
  create <library>
  import <library> <folder>... [--albums]
  album <library> create <title> [--folder <folder id>] [--shared]
  album <library> folder <title> [--parent <folder id>]
  album <library> add|remove <album id> <asset id>...
  album <library> order <album id> <asset id>...
  album <library> rename <collection id> <title>
  favorite <library> <asset id>... [--off]
  edit <library> <asset id> <edited file>... | edit <library> <asset id> --revert
  delete <library> <asset id>...
  list <library>
  changes <library> [--since <sequence>] [--prune <sequence>]
  offline <library> on|off
  demo <library> [--assets N] [--shared-names]
)";

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // must be set before that. The offscreen plugin needs no display; a value the user has set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Read from the application rather than argv, because Qt has by then removed the options it
    // handles itself.
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty()) {
        QTextStream(stderr) << kUsage;
        return 2;
    }
    const QString command = arguments.takeFirst();
    if (command == u"demo")
        return runDemoCommand(arguments);
    try {
        const int result = lv::runLibraryCommand(command, arguments);
        if (result == 2)
            QTextStream(stderr) << kUsage;
        return result;
    } catch (const lv::Error& error) {
        QTextStream(stderr) << "lumvale-library: " << error.description()
                            << (error.path() ? QStringLiteral(" (%1)").arg(*error.path()) : QString()) << " ["
                            << error.domain() << ' ' << error.code() << "]\n";
        return 1;
    }
}
