/*
 * Decides where each titled link leads from one set of targets fixed at construction. With a web
 * site, links become pages below it; without one, they open a local document, and a link with
 * neither is absent.
 */
#include "app/applinks.h"

#include "app/buildinfo.h"
#include "app/programdocuments.h"

namespace lv {

AppLinks::AppLinks(Targets targets)
    : m_targets(std::move(targets))
{
}

const AppLinks& AppLinks::shared()
{
    // Filled on the first call and kept until the program ends; later calls return the same
    // object.
    static const AppLinks links([] {
        const QString website = QString::fromUtf8(LUMVALE_BUNDLE_WEBSITE_URL);
        if (!website.isEmpty())
            return Targets{QUrl(website), std::nullopt, std::nullopt};
        const ProgramDocuments& documents = ProgramDocuments::running();
        return Targets{std::nullopt, documents.path(ProgramDocuments::Document::userGuide),
                       documents.path(ProgramDocuments::Document::licence)};
    }());
    return links;
}

std::optional<AppLink> AppLinks::page(const QString& title, const QString& path,
                                      const std::optional<QString>& file) const
{
    // The site wins even when a file is given; the file is used only without a site.
    if (m_targets.website)
        return AppLink{title, AppLink::urlForPath(*m_targets.website, path)};
    if (file)
        return AppLink{title, QUrl::fromLocalFile(*file)};
    return std::nullopt;
}

std::optional<AppLink> AppLinks::website() const
{
    if (!m_targets.website)
        return std::nullopt;
    return AppLink{QStringLiteral("Website"), *m_targets.website};
}

std::optional<AppLink> AppLinks::privacy() const
{
    // The guide says what Lumvale reads and what it never sends anywhere.
    return page(QStringLiteral("Privacy Policy"), QStringLiteral("privacy"), m_targets.userGuide);
}

std::optional<AppLink> AppLinks::help() const
{
    return page(QStringLiteral("Support"), QStringLiteral("help"), m_targets.userGuide);
}

std::optional<AppLink> AppLinks::changelog() const
{
    // Without a site, this link opens the same guide as privacy() and help(); only the title
    // differs.
    return page(QStringLiteral("Release Notes"), QStringLiteral("changelog"), m_targets.userGuide);
}

std::optional<AppLink> AppLinks::terms() const
{
    return page(QStringLiteral("Terms of Use"), QStringLiteral("terms"), m_targets.licence);
}

QList<AppLink> AppLinks::aboutLinks() const
{
    QList<AppLink> links;
    // The release notes are not in this list. With no target set, the result is empty.
    for (const std::optional<AppLink>& link : {website(), privacy(), terms(), help()}) {
        if (link)
            links.append(*link);
    }
    return links;
}

} // namespace lv
