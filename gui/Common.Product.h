// The maker and the product as the windows name them: company, product, copyright line and the
// maker's web address, in this one place.
#pragma once

inline constexpr const char* kCompanyName = "Brisvale";
inline constexpr const char* kProductName = "Wardlight";
inline constexpr const char* kProductFullName = "Brisvale Wardlight";
inline constexpr const char* kCopyrightLine = "\xC2\xA9 2026 Brisvale. All rights reserved.";
inline constexpr const char* kWebsiteUrl = "https://wardlight.brisvale.example/";
// The online help, and the version file and download page of the update check.
inline constexpr const char* kHelpUrl = "https://wardlight.brisvale.example/help/";
inline constexpr const char* kVersionFileUrl = "https://wardlight.brisvale.example/version.txt";
inline constexpr const char* kDownloadUrl = "https://wardlight.brisvale.example/download/";
