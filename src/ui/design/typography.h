#pragma once

#include <QFont>

namespace lv {

// The text styles views use, derived from the application font so that the
// desktop's font choice and size carry through.
class Typography {
public:
    enum class Style { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption };

    static QFont font(Style style);
    static QFont font(Style style, const QFont& base);
};

} // namespace lv
