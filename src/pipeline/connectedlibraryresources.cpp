/*
 * Opens the library on demand and then hands the same library and resource manager to later
 * callers. A failed attempt stores nothing, so the next call tries again.
 */
#include "pipeline/connectedlibraryresources.h"

#include "photolibrary/photolibraryconnection.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"

namespace lv {

ConnectedLibraryResources::ConnectedLibraryResources(std::shared_ptr<PhotoLibraryConnection> connection)
    : m_connection(std::move(connection))
{
}

ConnectedLibraryResources::Opened ConnectedLibraryResources::open() const
{
    // Held during the opening too, so that threads arriving together share one resource manager.
    const std::lock_guard lock(m_mutex);
    if (m_opened.library)
        return m_opened;
    std::shared_ptr<PhotoLibrary> library = m_connection->library();
    if (!library) {
        throw LibraryError(LibraryErrorCode::accessRestricted, QStringLiteral("The photo library cannot be opened."),
                           m_connection->folder());
    }
    m_opened = {library, std::make_shared<ResourceManager>(library)};
    return m_opened;
}

} // namespace lv
