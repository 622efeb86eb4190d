#pragma once

#include "model/library/photolibrarypersistentchangeevent.h"
#include "model/library/photolibrarypersistentchangefetcherror.h"
#include "platform/core/observablesubscription.h"

#include <functional>
#include <variant>

namespace lv {

// Where Auto Export learns which assets changed in the photo library.
class PhotoLibraryChangeProviding {
public:
    using Result = std::variant<PhotoLibraryPersistentChangeEvent, PhotoLibraryPersistentChangeFetchError>;
    using Receiver = std::function<void(const Result&)>;

    virtual ~PhotoLibraryChangeProviding() = default;

    // Every result sent from now on, on the main thread, until the subscription ends.
    virtual ObservableSubscription changes(Receiver receive) = 0;
};

} // namespace lv
