#pragma once

#include "platform/core/signposter.h"

#include <QString>

#include <optional>

namespace lv {

// The launch interval and the sidebar selection events of category "AppLifecycle".
// Main thread.
class AppSignposts {
public:
    explicit AppSignposts(Signposter& signposter);

    // Over the process-wide "AppLifecycle" signposter, created on first use.
    static AppSignposts& shared();

    // Opens the launch interval unless one is open already.
    void beginAppLaunch();
    // Ends the open launch interval, if any; later calls do nothing.
    void endAppLaunch();
    // kind: "year", "month", "album", "folder", "sharedAlbum", "favorites" or "none".
    void selectionChanged(const QString& kind);

private:
    Signposter& m_signposter;
    std::optional<SignpostIntervalState> m_launch;
};

} // namespace lv
