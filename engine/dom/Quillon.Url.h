// URL texts: splitting into components, joining them back, resolving a reference against a base
// URL with dot-segment removal, and percent-decoding.
#pragma once

#include <string>
#include <string_view>

// An empty component is absent; a present but empty one cannot be told from it.
struct TQuillonUrl {
  std::string Url;
  std::string Scheme;     // without its ":"
  std::string Authority;  // without the "//"
  std::string Path;       // with its leading "/" when it has one
  std::string Query;      // without the "?"
  std::string Fragment;   // without the "#"

  static void Parse(TQuillonUrl& url, std::string_view text);
  static void FromParts(TQuillonUrl& url, std::string_view scheme, std::string_view authority, std::string_view path,
                        std::string_view query, std::string_view fragment);
  static TQuillonUrl Parse(std::string_view text)
  {
    TQuillonUrl u;
    Parse(u, text);
    return u;
  }

  bool HasScheme() const { return !Scheme.empty(); }
  bool HasAuthority() const { return !Authority.empty(); }
  bool HasPath() const { return !Path.empty(); }
  bool HasQuery() const { return !Query.empty(); }
};

void ResolveUrl(TQuillonUrl& result, const TQuillonUrl& base, const TQuillonUrl& reference);
// "%" and two hex digits give that byte, "+" a blank; anything else is copied.
void UrlDecode(std::string& result, std::string_view text);
bool IsAbsoluteUrlPath(std::string_view path);
// The path up to and including its last "/"; "." when it has none.
void ExtractUrlDirectory(std::string& result, std::string_view path);
void JoinUrlPath(std::string& result, std::string_view directory, std::string_view name);
void MergeUrlPaths(std::string& result, std::string_view basePath, std::string_view referencePath);
// For a path that begins with "/": "." and ".." segments resolved.
void RemoveDotSegments(std::string& result, std::string_view path);
bool IsUrlSchemeChar(char c);
