#pragma once

namespace lv {

// What the user is told when the photo library may not be read: by an export that
// found access missing, by the access screen and by the Auto Export status.
inline constexpr auto kPhotosAccessMessage = "Allow Lumvale to read your photo library, then try again.";

} // namespace lv
