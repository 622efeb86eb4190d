/*
 * Shows Markdown in a word-wrapped label and hands activated links to the given UrlOpener.
 */
#include "ui/settings/markdownlabel.h"

#include "platform/system/urlopener.h"
#include "ui/design/lvpalette.h"

namespace lv {

MarkdownLabel::MarkdownLabel(const QString& markdown, Typography::Style style, UrlOpener& opener, QWidget* parent,
                             bool secondary)
    : QLabel(parent)
{
    setTextFormat(Qt::MarkdownText);
    setText(markdown);
    setWordWrap(true);
    setFont(Typography::font(style));
    // If Qt opened external links itself, linkActivated would not be emitted for them and the
    // opener would be bypassed.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    if (secondary) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, LvPalette::secondary(colours));
        setPalette(colours);
    }
    // The lambda keeps only a pointer, so the opener must outlive the label.
    connect(this, &QLabel::linkActivated, this, [opener = &opener](const QString& link) { opener->open(QUrl(link)); });
}

} // namespace lv
