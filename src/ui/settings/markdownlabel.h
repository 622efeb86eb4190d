#pragma once

#include "ui/design/typography.h"

#include <QLabel>

namespace lv {

class UrlOpener;

// Our own inline Markdown (bold, links) in a text style; a link opens through the opener.
class MarkdownLabel : public QLabel {
    Q_OBJECT

public:
    MarkdownLabel(const QString& markdown, Typography::Style style, UrlOpener& opener, QWidget* parent = nullptr,
                  bool secondary = false);
};

} // namespace lv
