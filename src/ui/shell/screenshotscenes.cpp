#include "ui/shell/screenshotscenes.h"

#include "photolibrary/photolibrarymanager.h"
#include "ui/design/designgallery.h"

#include <QHash>

namespace lv {

namespace {

using SceneFactory = std::function<ScreenshotScenes::Scene(const AppEnvironment&)>;

ScreenshotScenes::Scene designGallery(const AppEnvironment& environment)
{
    auto gallery = std::make_unique<DesignGallery>(*environment.accessibility, *environment.photoLibraryManager);
    DesignGallery* shown = gallery.get();
    return {std::move(gallery), [shown] { return shown->coversLoaded(); }};
}

const QHash<QString, SceneFactory>& scenes()
{
    static const QHash<QString, SceneFactory> table{
        {QStringLiteral("design-gallery"), &designGallery},
    };
    return table;
}

} // namespace

std::optional<ScreenshotScenes::Scene> ScreenshotScenes::make(const QString& name, const AppEnvironment& environment)
{
    const auto factory = scenes().constFind(name);
    if (factory == scenes().cend())
        return std::nullopt;
    return (*factory)(environment);
}

} // namespace lv
