#pragma once

#include <QWidget>

namespace lv {

class UserDefaults;

// Below the albums while the library holds no shared album: where shared albums come
// from, and "Don't show again", which hides it now and in later launches. Main thread.
class SharedAlbumsHintSection : public QWidget {
    Q_OBJECT

public:
    static constexpr auto kDismissedKey = "photoExport.collections.sharedAlbumsHintDismissed";

    // `defaults` outlives the section.
    explicit SharedAlbumsHintSection(UserDefaults& defaults, QWidget* parent = nullptr);

    bool isDismissed() const;
    // Shows the section unless dismissed.
    void setWanted(bool wanted);

private:
    void refresh();

    UserDefaults& m_defaults;
    bool m_wanted = true;
};

} // namespace lv
