/*
 * Opens the photo library on first need and folds a failed open into the consent status. The
 * authorization calls take the consent's own answer first and then try the library, so a granted
 * consent still reads as restricted while the library cannot be opened. One mutex covers the
 * library, the handler and the logged flag.
 */
#include "photolibrary/photolibraryconnection.h"

#include "platform/core/errorsignature.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"

namespace lv {

PhotoLibraryConnection::PhotoLibraryConnection(QString folder, std::shared_ptr<PhotoLibraryAuthorization> authorization)
    : m_folder(std::move(folder))
    , m_authorization(std::move(authorization))
{
}

PhotoLibraryConnection::~PhotoLibraryConnection() = default;

std::shared_ptr<PhotoLibrary> PhotoLibraryConnection::library() const
{
    std::lock_guard lock(m_mutex);
    if (m_library)
        return m_library;
    try {
        // The handler runs with the mutex held, so it must not call library() or
        // setOpenedHandler() itself: std::mutex is not recursive.
        m_library = PhotoLibrary::open(m_folder);
        if (m_openedHandler)
            m_openedHandler(m_library);
    } catch (const std::exception& error) {
        if (!std::exchange(m_loggedOpenFailure, true))
            m_logger.error("Could not open the photo library at %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                           m_folder, describeError(error), errorSignature(error));
    }
    return m_library;
}

void PhotoLibraryConnection::setOpenedHandler(OpenedHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_openedHandler = std::move(handler);
}

AuthorizationStatus PhotoLibraryConnection::authorizationStatus() const
{
    const AuthorizationStatus status = m_authorization->authorizationStatus();
    // A restricted consent returns at once, without an attempt to open the library.
    if (status == AuthorizationStatus::restricted || library())
        return status;
    return AuthorizationStatus::restricted;
}

Task<AuthorizationStatus> PhotoLibraryConnection::requestAuthorization()
{
    const AuthorizationStatus answer = co_await m_authorization->requestAuthorization();
    co_return answer == AuthorizationStatus::restricted || library() ? answer : AuthorizationStatus::restricted;
}

Task<AuthorizationStatus> PhotoLibraryConnection::requestAuthorizationAgain()
{
    m_authorization->forgetDenial();
    return requestAuthorization();
}

} // namespace lv
