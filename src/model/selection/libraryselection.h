#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// One selected sidebar item. Only the payload fields of its kind are set, so
// equality and hashing by every field are by case and payload.
struct LibrarySelection {
    enum class Kind { timelineYear, timelineMonth, favorites, album, folder, sharedAlbum };

    Kind kind = Kind::favorites;
    int year = 0;
    int month = 0;
    QString collectionId;

    static LibrarySelection timelineYear(int year);
    static LibrarySelection timelineMonth(int year, int month);
    static LibrarySelection favorites();
    static LibrarySelection album(const QString& collectionId);
    static LibrarySelection folder(const QString& collectionId);
    static LibrarySelection sharedAlbum(const QString& collectionId);

    // Exactly one of the two holds for every value.
    bool isTimeline() const { return kind == Kind::timelineYear || kind == Kind::timelineMonth; }
    bool isCollection() const { return !isTimeline(); }

    friend bool operator==(const LibrarySelection&, const LibrarySelection&) = default;
};

size_t qHash(const LibrarySelection& selection, size_t seed = 0);

} // namespace lv
