/*
 * Checks the JSON form of a destination fingerprint, once with volume data and once with a path
 * alone, and that a snapshot takes its fingerprint into account when compared. Both values go
 * through text and back, so encoder and decoder are tested together.
 */
#include "model/destinationfingerprint.h"

#include "model/destinationsnapshot.h"
#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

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
    // Fixes the exact bytes: keys in alphabetical order, slashes escaped, and the two absent
    // volume fields left out rather than written as null.
    EXPECT_EQ(json::encode(pathOnly.toJson()),
              QByteArray(R"({"identityConfidence":"low","relativePathFromVolumeRoot":"\/home\/u\/b",)"
                         R"("schemaVersion":1,"standardizedPath":"\/home\/u\/b"})"));
    // Only the confidence is at fault here: pathOnly has already shown that missing volume fields
    // decode, so the throw comes from "medium".
    EXPECT_THROW(DestinationFingerprint::fromJson(json::decode(R"({"schemaVersion":1,"relativePathFromVolumeRoot":"/",
        "standardizedPath":"/","identityConfidence":"medium"})")),
                 json::DecodingError);

    DestinationSnapshot snapshot = DestinationSnapshot::empty();
    EXPECT_EQ(snapshot, (DestinationSnapshot{std::nullopt, std::nullopt, false, DestinationSafetyState::safe}));
    snapshot.fingerprint = pathOnly;
    EXPECT_NE(snapshot, DestinationSnapshot::empty());
}

} // namespace
} // namespace lv
