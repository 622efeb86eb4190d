#pragma once

#include "platform/async/task.h"
#include "platform/core/logger.h"
#include "platform/photos/authorizationstatus.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace lv {

class PhotoLibrary;
class PhotoLibraryAuthorization;

// The photo library folder with the user's consent to read it. The library is
// opened on first need; one that cannot be opened (damaged or foreign catalog)
// reads as restricted, and its error is logged once. Any thread, except where said.
class PhotoLibraryConnection {
public:
    PhotoLibraryConnection(QString folder, std::shared_ptr<PhotoLibraryAuthorization> authorization);
    ~PhotoLibraryConnection();

    const QString& folder() const { return m_folder; }
    // Null while the library cannot be opened; a later call tries again.
    std::shared_ptr<PhotoLibrary> library() const;
    // Called on the opening thread each time the library opens, until replaced;
    // an empty handler stops the calls.
    using OpenedHandler = std::function<void(const std::shared_ptr<PhotoLibrary>&)>;
    void setOpenedHandler(OpenedHandler handler);
    AuthorizationStatus authorizationStatus() const;
    // Main thread: asks the user while the status is not determined.
    Task<AuthorizationStatus> requestAuthorization();
    // Main thread: forgets a refusal, then asks again.
    Task<AuthorizationStatus> requestAuthorizationAgain();

private:
    const QString m_folder;
    const std::shared_ptr<PhotoLibraryAuthorization> m_authorization;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<PhotoLibrary> m_library;
    mutable bool m_loggedOpenFailure = false;
    OpenedHandler m_openedHandler;
    Logger m_logger{QStringLiteral("Photos")};
};

} // namespace lv
