/*
 * Splits a URL text into five string components, joins components back into text, and resolves a
 * reference against a base. Resolution works on parts that are already parsed: it picks which ones
 * come from the base, merges the paths by directory, removes dot segments from absolute paths and
 * rebuilds the text through FromParts. Percent-decoding is separate, so neither parsing nor
 * resolving decodes anything. The functions share no state, and each writes its answer to the
 * reference passed first.
 */
#include "Quillon.Url.h"

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which UrlDecode tests for; 'b' gives
// 1 + 10 = 11.
int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsUrlSchemeChar(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

void TQuillonUrl::Parse(TQuillonUrl& url, std::string_view text)
{
  // Clears what an earlier parse left, so `text` must not be a view of one of url's own strings.
  url = TQuillonUrl();
  url.Url = std::string(text);
  std::string_view rest = text;
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    // A character outside the scheme set before the colon makes the colon ordinary text: "a/b:c"
    // stays a path.
    for (size_t i = 0; i < colon; ++i)
      if (!IsUrlSchemeChar(rest[i])) {
        scheme = false;
        break;
      }
    if (scheme) {
      url.Scheme = std::string(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?#");
    const size_t n = end == std::string_view::npos ? rest.size() : end;
    url.Authority = std::string(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  // The fragment is cut before the query is looked for, so a "?" after the "#" belongs to the
  // fragment: "a#b?c" has no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.Query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  url.Path = std::string(rest);
}

void TQuillonUrl::FromParts(TQuillonUrl& url, std::string_view scheme, std::string_view authority,
                            std::string_view path, std::string_view query, std::string_view fragment)
{
  // The members are overwritten while later arguments are still to be read, so the views must not
  // point into `url`; for ResolveUrl this means a result distinct from base and reference.
  url.Scheme = std::string(scheme);
  url.Authority = std::string(authority);
  url.Path = std::string(path);
  url.Query = std::string(query);
  url.Fragment = std::string(fragment);
  std::string text;
  if (!scheme.empty())
    text.append(scheme).append(":");
  if (!authority.empty())
    text.append("//").append(authority);
  text.append(path);
  if (!query.empty())
    text.append("?").append(query);
  if (!fragment.empty())
    text.append("#").append(fragment);
  url.Url = std::move(text);
}

bool IsAbsoluteUrlPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

void ExtractUrlDirectory(std::string& result, std::string_view path)
{
  const size_t slash = path.rfind('/');
  result = slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash + 1));
}

void JoinUrlPath(std::string& result, std::string_view directory, std::string_view name)
{
  std::string r(directory);
  if (!directory.empty() && !name.empty() && directory.back() != '/')
    r += '/';
  r.append(name);
  result = std::move(r);
}

void MergeUrlPaths(std::string& result, std::string_view basePath, std::string_view referencePath)
{
  if (IsAbsoluteUrlPath(referencePath)) {
    result = std::string(referencePath);
    return;
  }
  std::string directory;
  ExtractUrlDirectory(directory, basePath);
  JoinUrlPath(result, directory, referencePath);
}

// Takes the character at `i` as a "/" without checking, hence the callers' tests for an absolute
// path. "/a/b/../c" grows to "/a/b", drops back to "/a" and ends as "/a/c".
void RemoveDotSegments(std::string& result, std::string_view path)
{
  std::string r;
  size_t i = 0;  // at a "/"
  while (i < path.size()) {
    const size_t next = path.find('/', i + 1);
    const size_t end = next == std::string_view::npos ? path.size() : next;
    const std::string_view segment = path.substr(i + 1, end - i - 1);
    i = end;
    if (segment == "..") {
      const size_t last = r.rfind('/');
      // With nothing left to drop, ".." is ignored, so a path cannot climb above its root.
      if (last != std::string::npos)
        r.resize(last);
    } else if (segment != ".") {
      r.append("/").append(segment);
      continue;
    }
    // A dot segment at the end names a directory and leaves a slash: "/a/b/.." becomes "/a/".
    if (i >= path.size())
      r += '/';
  }
  result = std::move(r);
}

void ResolveUrl(TQuillonUrl& result, const TQuillonUrl& base, const TQuillonUrl& reference)
{
  std::string path = reference.Path;
  if (reference.HasAuthority() && IsAbsoluteUrlPath(path) && path.find("/.") != std::string::npos)
    RemoveDotSegments(path, reference.Path);
  if (reference.HasScheme()) {
    // An unchanged path lets the reference be copied whole, keeping its Url text as it was
    // written.
    if (path == reference.Path)
      result = reference;
    else
      TQuillonUrl::FromParts(result, reference.Scheme, reference.Authority, path, reference.Query,
                             reference.Fragment);
  } else if (reference.HasAuthority()) {
    TQuillonUrl::FromParts(result, base.Scheme, reference.Authority, path, reference.Query, reference.Fragment);
  } else if (reference.HasPath()) {
    std::string merged;
    if (IsAbsoluteUrlPath(reference.Path)) {
      RemoveDotSegments(merged, reference.Path);
    } else {
      // Without this case the empty base path would give the directory ".", and "./x" would be
      // joined directly onto the authority.
      if (base.HasAuthority() && !base.HasPath())
        merged = "/" + reference.Path;
      else
        MergeUrlPaths(merged, base.Path, reference.Path);
      if (IsAbsoluteUrlPath(merged)) {
        std::string cleaned;
        RemoveDotSegments(cleaned, merged);
        merged = std::move(cleaned);
      }
    }
    TQuillonUrl::FromParts(result, base.Scheme, base.Authority, merged, reference.Query, reference.Fragment);
  } else if (reference.HasQuery()) {
    TQuillonUrl::FromParts(result, base.Scheme, base.Authority, base.Path, reference.Query, reference.Fragment);
  } else {
    // A reference with at most a fragment keeps the base's path and query, but not the base's
    // fragment.
    TQuillonUrl::FromParts(result, base.Scheme, base.Authority, base.Path, base.Query, reference.Fragment);
  }
}

void UrlDecode(std::string& result, std::string_view text)
{
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape cut short by the end of the text is copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%41" gives 4 * 16 + 1 = 65, "A". The byte is not decoded again, so "%2541" yields
        // "%41".
        r += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      r += '%';
    } else if (c == '+') {
      r += ' ';
    } else {
      r += c;
    }
  }
  result = std::move(r);
}
