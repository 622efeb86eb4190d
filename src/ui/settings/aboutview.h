#pragma once

#include "app/bundleinfo.h"
#include "ui/settings/acknowledgementsview.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace lv {

class UrlOpener;

// The About window's content: icon, name, version, licence, the product links
// and the acknowledgements.
class AboutView : public QWidget {
    Q_OBJECT

public:
    static constexpr auto kLicenceResource = ":/licence/LICENSE.txt";

    // Without an opener, links open in the desktop's browser.
    explicit AboutView(BundleInfo bundle = BundleInfo::main(), UrlOpener* opener = nullptr,
                       QString licencePath = QString::fromLatin1(kLicenceResource), QWidget* parent = nullptr);
    ~AboutView() override;

    QLabel* version() const { return m_version; }
    QLabel* licence() const { return m_licence; }
    const QList<QLabel*>& links() const { return m_links; }
    QPushButton* acknowledgementsButton() const { return m_acknowledgementsButton; }
    // The sheet while it is open.
    AcknowledgementsView* acknowledgements() const { return m_acknowledgements; }

    // Opens the acknowledgements as a sheet, reading the licence again.
    AcknowledgementsView* showAcknowledgements();

private:
    std::unique_ptr<UrlOpener> m_ownOpener;
    UrlOpener* m_opener;
    QString m_licencePath;
    QLabel* m_version = nullptr;
    QLabel* m_licence = nullptr;
    QList<QLabel*> m_links;
    QPushButton* m_acknowledgementsButton = nullptr;
    QPointer<AcknowledgementsView> m_acknowledgements;
};

} // namespace lv
