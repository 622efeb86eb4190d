/*
 * Opens the about window, asks its view for the acknowledgements sheet and checks the plain text:
 * the program's name and version first, its licence, and a section for each listed library.
 */
#include "ui/shell/aboutwindow.h"

#include "ui/settings/aboutview.h"
#include "ui/settings/acknowledgementsview.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AboutWindowTest, TheBuiltLicenceListNamesTheProgramAndEveryLinkedLibrary)
{
    AboutWindow window;
    window.show();
    AcknowledgementsView* sheet = window.view().showAcknowledgements();
    const QString text = sheet->text()->toPlainText();
    EXPECT_TRUE(text.startsWith(u"Lumvale 1.0.0\n"_qs));
    EXPECT_TRUE(text.contains(u"GNU General Public License"_qs));
    for (const char* library : {"Qt 6", "SQLite", "libheif", "libjpeg-turbo", "FFmpeg (libavformat)",
                                "FFmpeg (libavcodec)", "FFmpeg (libavutil)", "FFmpeg (libswscale)", "Exiv2", "ICU",
                                "simdjson", "GLib"}) {
        SCOPED_TRACE(library);
        // The name is matched with its ruled heading, since a short name such as "ICU" could also
        // occur inside a licence.
        EXPECT_TRUE(text.contains(u"==================== "_qs + QString::fromLatin1(library) + u" ===================="_qs));
    }
    EXPECT_FALSE(text.contains(u"was not found on the system"_qs));
}

} // namespace
} // namespace lv
