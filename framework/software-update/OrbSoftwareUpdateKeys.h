// SPDX-License-Identifier: MIT
#pragma once

// The words the update checker tool and the framework's update client share:
// the keys of the update description document and the notification's name.
// Header only, so that the tool, which links no framework, compiles the very
// same values in.
namespace OrbUpdateKeys {
inline constexpr char BasicInfo[] = "BasicInfo";
inline constexpr char VersionNumber[] = "VersionNumber";
inline constexpr char HumanReadableVersion[] = "HumanReadableVersion";
inline constexpr char DownloadPath[] = "DownloadPath";
inline constexpr char WhatsNewPath[] = "WhatsNewPath";
inline constexpr char AppIdentifier[] = "AppBundleIdentifier";
inline constexpr char UpdateNotification[] = "OrbBrindlemoorSoftwareUpdateNotification";
inline constexpr char NoNewVersion[] = "OrbBrindlemoorSoftwareNoNewVersion";
} // namespace OrbUpdateKeys
