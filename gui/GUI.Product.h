// The program's maker and web addresses, in one place for the About box, the update check and
// the Help menu.
#pragma once

inline constexpr const char* ProductName = "Wardlight";
inline constexpr const char* CompanyName = "Brisvale";
// The copyright notice of the About box, which follows it with the translated "All rights
// reserved.".
inline constexpr const char* CopyrightNotice = "\xC2\xA9 2026 Brisvale.";
inline constexpr const char* WebSiteUrl = "https://wardlight.example/";
inline constexpr const char* HelpUrl = "https://wardlight.example/help/";
inline constexpr const char* VersionFileUrl = "https://wardlight.example/version.txt";
inline constexpr const char* DownloadUrl = "https://wardlight.example/download/";
