// Seeds the settings of a Lumvale profile (the one $XDG_CONFIG_HOME names) for
// screenshots and benchmarks: the library consent and an export folder.

#include "platform/core/error.h"
#include "platform/core/settingsuserdefaults.h"
#include "platform/photos/photolibraryauthorization.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/volumeinfo.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

// Returns the status for wrong usage, so that main() can print the text and leave in one
// statement.
int usage()
{
    std::fputs("usage: lumvale-profile grant-access\n"
               "       lumvale-profile deny-access\n"
               "       lumvale-profile export-folder <folder>\n"
               "       lumvale-profile completed-onboarding\n"
               "       lumvale-profile last-seen-version <version>\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    lv::SettingsUserDefaults defaults;
    // The whole list is compared, so an extra word after the command does not match and ends at
    // the usage text. The other commands without a value work the same way.
    if (arguments == QStringList{QStringLiteral("grant-access")}) {
        defaults.setValue(lv::PhotoLibraryAuthorization::kDefaultsKey, true);
        return 0;
    }
    if (arguments == QStringList{QStringLiteral("deny-access")}) {
        // Denying stores an explicit false under the key that granting sets to true; it does not
        // remove the key.
        defaults.setValue(lv::PhotoLibraryAuthorization::kDefaultsKey, false);
        return 0;
    }
    if (arguments == QStringList{QStringLiteral("completed-onboarding")}) {
        defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        return 0;
    }
    // The size is checked first, which makes both index accesses valid.
    if (arguments.size() == 2 && arguments[0] == u"last-seen-version") {
        defaults.setValue(QStringLiteral("WhatsNew.lastSeenVersion"), arguments[1]);
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == u"export-folder") {
        try {
            const lv::FolderBookmark bookmarks(std::make_shared<const lv::VolumeInfo>());
            // The bookmark is made before setValue() runs, so if create() throws, the export
            // folder stored earlier stays as it was and the status is 1.
            defaults.setValue(QStringLiteral("ExportDestinationBookmark"), bookmarks.create(arguments[1]));
            return 0;
        } catch (const lv::Error& error) {
            std::fprintf(stderr, "lumvale-profile: %s\n", qPrintable(error.description()));
            return 1;
        }
    }
    // Reached by unknown commands and by known ones with too few or too many words.
    return usage();
}
