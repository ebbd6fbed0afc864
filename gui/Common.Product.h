// The maker and the product as the windows name them: company, product, copyright line and the
// maker's web address, in this one place.
#pragma once

inline constexpr const char* kCompanyName = "Brisvale";
inline constexpr const char* kProductName = "Wardlight";
inline constexpr const char* kProductFullName = "Brisvale Wardlight";
inline constexpr const char* kCopyrightLine = "\xC2\xA9 2026 Brisvale. All rights reserved.";
inline constexpr const char* kWebsiteUrl = "https://wardlight.brisvale.example/";
