#pragma once

#include "app/applink.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lv {

// The pages the application links to: those of the build's web site, or, where the
// build names none, the documents that came with the program. A page that can go
// nowhere is none, and is not shown.
class AppLinks {
public:
    struct Targets {
        std::optional<QUrl> website;
        std::optional<QString> userGuide;
        std::optional<QString> licence;
    };

    explicit AppLinks(Targets targets);

    // The build's LUMVALE_WEBSITE_URL, else the running program's documents.
    static const AppLinks& shared();

    std::optional<AppLink> website() const;
    std::optional<AppLink> privacy() const;
    std::optional<AppLink> help() const;
    std::optional<AppLink> changelog() const;
    std::optional<AppLink> terms() const;
    // Website, Privacy Policy, Terms of Use, Support: those that go somewhere.
    QList<AppLink> aboutLinks() const;

private:
    // The web page `path`, else the local file.
    std::optional<AppLink> page(const QString& title, const QString& path, const std::optional<QString>& file) const;

    Targets m_targets;
};

} // namespace lv
