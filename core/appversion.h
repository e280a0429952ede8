#pragma once

// The program's version data, as the application object hands it to the platform (App's
// MajorVersion ... NonReleaseVersion) and as the updater compares it with the feed's versions.
namespace AppVersion {
// Stage codes: 0 development, 1 alpha, 2 beta, 3 final.
inline constexpr int Major = 1;
inline constexpr int Minor = 0;
inline constexpr int Bug = 2;
inline constexpr int Stage = 0;
inline constexpr int NonRelease = 0;
} // namespace AppVersion
