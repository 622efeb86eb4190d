/*
 * Checks how an export destination is described and recognised again. A fingerprint records the
 * volume, if known, and the paths; its stable id is a hash over just the parts that survive
 * remounting. Identity and snapshot hold an optional fingerprint, and their equality compares it
 * in full, so two values can share an id and still differ.
 */
#include "model/destination/destinationfingerprint.h"

#include "model/coding/hexstring.h"
#include "model/destination/destinationidentity.h"
#include "model/destination/destinationsnapshot.h"
#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// The arguments are schema version, volume id, volume root, path relative to that root, full path
// and confidence. The second and third may be absent.
TEST(DestinationFingerprintTest, CodingFormLeavesOutAbsentVolumeFields)
{
    const DestinationFingerprint withVolume{1,
                                            QStringLiteral("6A0F-11"),
                                            QStringLiteral("/media/disk"),
                                            QStringLiteral("/Backups"),
                                            QStringLiteral("/media/disk/Backups"),
                                            DestinationIdentityConfidence::high};
    const DestinationFingerprint pathOnly{1,           std::nullopt, std::nullopt, QStringLiteral("/home/u/b"),
                                          QStringLiteral("/home/u/b"), DestinationIdentityConfidence::low};
    for (const auto& fingerprint : {withVolume, pathOnly})
        EXPECT_EQ(DestinationFingerprint::fromJson(json::decode(json::encode(fingerprint.toJson()))), fingerprint);
    // The exact bytes show that both volume keys are left out rather than written as null, that
    // keys are sorted and that slashes are escaped.
    EXPECT_EQ(json::encode(pathOnly.toJson()),
              QByteArray(R"({"identityConfidence":"low","relativePathFromVolumeRoot":"\/home\/u\/b",)"
                         R"("schemaVersion":1,"standardizedPath":"\/home\/u\/b"})"));
    // All required keys are present, so the unknown confidence "medium" alone must cause the
    // error.
    EXPECT_THROW(DestinationFingerprint::fromJson(json::decode(R"({"schemaVersion":1,"relativePathFromVolumeRoot":"/",
        "standardizedPath":"/","identityConfidence":"medium"})")),
                 json::DecodingError);

    DestinationSnapshot snapshot = DestinationSnapshot::empty();
    EXPECT_EQ(snapshot, (DestinationSnapshot{std::nullopt, std::nullopt, false, DestinationSafetyState::safe}));
    snapshot.fingerprint = pathOnly;
    EXPECT_NE(snapshot, DestinationSnapshot::empty());
}

// Digests computed with sha256sum over the NUL-separated texts.
TEST(DestinationFingerprintTest, StableIdHashesVolumeAndPathOrThePathAlone)
{
    const DestinationFingerprint onVolume{1,
                                          QStringLiteral("ABCD-1234"),
                                          QStringLiteral("/media/u/disk"),
                                          QStringLiteral("/Backups"),
                                          QStringLiteral("/media/u/disk/Backups"),
                                          DestinationIdentityConfidence::high};
    // The same disk mounted elsewhere: both absolute paths change, while the volume id and the
    // relative path stay.
    DestinationFingerprint remounted = onVolume;
    remounted.volumeRootPath = QStringLiteral("/media/u/disk1");
    remounted.standardizedPath = QStringLiteral("/media/u/disk1/Backups");
    // It has a volume root but no volume id, so the id falls back to the path alone. The accented
    // letter makes the digest depend on the text encoding as well.
    const DestinationFingerprint byPath{1,           std::nullopt, QStringLiteral("/"), QStringLiteral("/home/u/café"),
                                        QStringLiteral("/home/u/café"), DestinationIdentityConfidence::low};

    // Fixed digests, because an id that changed between builds would no longer match one stored
    // earlier.
    EXPECT_EQ(onVolume.stableId(), QStringLiteral("982a555d679524b35e7e53d70aabb1849c304bc0fe04b49c18103a3fefa634c1"));
    EXPECT_EQ(remounted.stableId(), onVolume.stableId());
    EXPECT_NE(remounted, onVolume);
    EXPECT_EQ(byPath.stableId(), QStringLiteral("90928f3e618e3680dfd0ec67fd1d7dcee6efbc14d1ecdf1dbf74eef7116fae76"));
    // The length is passed because the data starts with a NUL, at which a plain C string would
    // end. The byte 0x0f must keep its leading zero.
    EXPECT_EQ(hexString(QByteArray("\x00\x0f\xa0\xff", 4)), QStringLiteral("000fa0ff"));
}

// Equal ids are not enough, and neither are equal fingerprints: each inequality below changes one
// of the two and keeps the other.
TEST(DestinationIdentityTest, EqualOnlyWhenIdAndFingerprintAgree)
{
    const DestinationFingerprint first{1,           std::nullopt, std::nullopt, QStringLiteral("/a"),
                                       QStringLiteral("/a"), DestinationIdentityConfidence::low};
    DestinationFingerprint second = first;
    second.standardizedPath = QStringLiteral("/b");
    EXPECT_EQ(DestinationIdentity::empty(), (DestinationIdentity{std::nullopt, std::nullopt}));
    EXPECT_NE((DestinationIdentity{QStringLiteral("id"), first}), (DestinationIdentity{QStringLiteral("id"), second}));
    EXPECT_NE((DestinationIdentity{QStringLiteral("id"), first}), (DestinationIdentity{std::nullopt, first}));
    EXPECT_EQ((DestinationIdentity{QStringLiteral("id"), first}), (DestinationIdentity{QStringLiteral("id"), first}));
}

} // namespace
} // namespace lv
