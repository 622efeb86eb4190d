#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/resourcedescriptor.h"
#include "model/records/exportrecord.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace lv {

// Turns a wanted file name into one that no file in the folder and no other
// asset's history holds, and finds the stem an asset's files already share.
// Blocking file-system queries; any thread.
class ExportDestinationResolver {
public:
    struct Slot {
        class CollisionPolicy {
        public:
            // The name must be used as it is; the caller has checked it.
            struct Refuse {
                QString stem;
                friend bool operator==(const Refuse&, const Refuse&) = default;
            };
            // base + "." + ext, else base + " (N)" + "." + ext.
            struct Suffix {
                QString base;
                QString ext;
                friend bool operator==(const Suffix&, const Suffix&) = default;
            };

            static CollisionPolicy refuse(QString stem) { return CollisionPolicy(Refuse{std::move(stem)}); }
            static CollisionPolicy suffix(QString base, QString ext)
            {
                return CollisionPolicy(Suffix{std::move(base), std::move(ext)});
            }

            const std::variant<Refuse, Suffix>& value() const { return m_value; }

            friend bool operator==(const CollisionPolicy&, const CollisionPolicy&) = default;

        private:
            explicit CollisionPolicy(std::variant<Refuse, Suffix> value) : m_value(std::move(value)) {}

            std::variant<Refuse, Suffix> m_value;
        };

        QString directory;
        QString filename;
        CollisionPolicy policy = CollisionPolicy::refuse({});

        friend bool operator==(const Slot&, const Slot&) = default;
    };

    // Claim key to count, as the record stores keep them.
    using ClaimCounts = QHash<QString, int>;

    static constexpr int kMaximumCollisionNumber = 10000;

    // The file path for the slot. The last candidate is returned untested: the
    // exclusive commit that follows refuses it if it is taken. Throws the POSIX
    // error of a candidate the disk cannot answer for (too long, unreadable folder).
    QString resolve(const Slot& slot, const ClaimCounts& claims, const ClaimCounts& ownClaims) const;

    // The stem of a finished file of the asset, else of one an interrupted commit
    // put in place, which its later files reuse.
    std::optional<QString> existingStem(const std::optional<ExportRecord>& record, const AssetDescriptor& asset,
                                        const QList<ResourceDescriptor>& resources) const;

private:
    static bool isTaken(const QString& path, const QString& filename, const ClaimCounts& claims,
                        const ClaimCounts& ownClaims);
};

} // namespace lv
