#include "ui/shell/screenshotscenes.h"

#include "photolibrary/photolibrarymanager.h"
#include "ui/design/designgallery.h"
#include "ui/library/libraryscene.h"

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

SceneFactory libraryScene(const QString& name)
{
    return [name](const AppEnvironment& environment) -> ScreenshotScenes::Scene {
        auto scene = std::make_unique<LibraryScene>(environment, name);
        LibraryScene* shown = scene.get();
        return {std::move(scene), [shown] { return shown->isSettled(); }};
    };
}

const QHash<QString, SceneFactory>& scenes()
{
    static const QHash<QString, SceneFactory> table = [] {
        QHash<QString, SceneFactory> made{{QStringLiteral("design-gallery"), &designGallery}};
        for (const QString& name : LibraryScene::names())
            made.insert(name, libraryScene(name));
        return made;
    }();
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
