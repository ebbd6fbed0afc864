#include "Quillon.Container.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<TQuillonSvgAnimTimelineDeleter>& TimelineDeleter()
{
  static std::atomic<TQuillonSvgAnimTimelineDeleter> deleter{nullptr};
  return deleter;
}

bool IsSpaceOrTab(char c)
{
  return c == ' ' || c == '\t';
}

bool IsSplitSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

void SetSvgAnimTimelineDeleter(TQuillonSvgAnimTimelineDeleter deleter)
{
  TimelineDeleter().store(deleter);
}

void FreeSvgAnimTimeline(TQuillonSvgAnimTimeline* timeline)
{
  if (!timeline)
    return;
  if (auto deleter = TimelineDeleter().load())
    deleter(timeline);
}

void TQuillonContainer::DeleteFontFace(void* /*handle*/) {}

void TQuillonContainer::GetImageSizeEx(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size,
                                       bool& hasRatio, float& ratio)
{
  size = TQuillonSizeF{};
  hasRatio = false;
  ratio = 0;
  GetImageSize(url, baseUrl, size);
}

TQuillonAnimatedImage* TQuillonContainer::GetAnimatedImage(const std::string& /*url*/, const std::string& /*baseUrl*/)
{
  return nullptr;
}

TQuillonAnimationCursorBase* TQuillonContainer::StartAnimation(TQuillonElement* /*el*/, TQuillonAnimatedImage* /*image*/)
{
  return nullptr;
}

void TQuillonContainer::StopAnimation(TQuillonAnimationCursorBase* /*cursor*/) {}

TQuillonAnimationCursorBase* TQuillonContainer::StartTimedAnimation(TQuillonElement* /*el*/,
                                                                    TQuillonSvgAnimTimeline* timeline)
{
  // The caller handed the timeline over; nobody animates it here, so it goes at once.
  FreeSvgAnimTimeline(timeline);
  return nullptr;
}

TQuillonSvgAnimTimeline* TQuillonContainer::GetSvgAnimationTimeline(const std::string& /*url*/,
                                                                    const std::string& /*baseUrl*/)
{
  return nullptr;
}

bool TQuillonContainer::OnElementClick(TQuillonElement* /*el*/)
{
  return false;
}

void TQuillonContainer::SplitText(const std::string& text, const TQuillonSplitTextCallback& callback, void* user)
{
  std::string word;
  std::string space;
  uint8_t prevClass = 0;
  char32_t prevCode = 0;
  size_t pos = 0;
  const size_t len = text.size();
  while (pos < len) {
    const size_t start = pos;
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80 && !IsSplitSpace(static_cast<char>(lead))) {
      // A run of ASCII other than white space: class 0 throughout, so it joins the word as one.
      if (!word.empty() && prevClass != 0) {
        callback(word, false, user);
        word.clear();
      }
      ++pos;
      while (pos < len && static_cast<unsigned char>(text[pos]) < 0x80 && !IsSplitSpace(text[pos]))
        ++pos;
      word.append(text, start, pos - start);
      prevClass = 0;
      prevCode = static_cast<unsigned char>(text[pos - 1]);
      continue;
    }
    const char32_t code = DecodeUtf8Char(text, pos);
    if (code == U' ' || code == U'\t' || code == U'\n' || code == U'\r' || code == U'\f') {
      if (!word.empty()) {
        callback(word, false, user);
        word.clear();
      }
      if (code == U' ' || code == U'\t') {
        // A run of blanks and tabs is one token.
        while (pos < len && IsSpaceOrTab(text[pos]))
          ++pos;
      }
      space.assign(text, start, pos - start);
      callback(space, true, user);
      continue;
    }
    const uint8_t cls = GetCjkClass(code);
    if (!word.empty() && (cls != prevClass || (cls == 2 && !IsHangulClusterPair(prevCode, code)))) {
      callback(word, false, user);
      word.clear();
    }
    // Ill-formed bytes are read as U+FFFD, and the token carries that character, so the tokens
    // always hold well-formed text.
    if (code == 0xFFFD)
      AppendUtf8Char(word, code);
    else
      word.append(text, start, pos - start);
    prevClass = cls;
    prevCode = code;
    if (cls == 1) {
      // Every CJK character is a word of its own.
      callback(word, false, user);
      word.clear();
    }
  }
  if (!word.empty())
    callback(word, false, user);
}

void TQuillonContainer::PushOpacity(float /*opacity*/) {}

void TQuillonContainer::PopOpacity() {}

void TQuillonContainer::FillRect(TQuillonDrawHandle /*hdc*/, const TQuillonPosition& /*pos*/,
                                 const TQuillonWebColor& /*color*/)
{
}

void TQuillonContainer::DrawLine(TQuillonDrawHandle /*hdc*/, float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/,
                                 const TQuillonWebColor& /*color*/, float /*width*/, uint8_t /*style*/)
{
}

int32_t TQuillonContainer::GetCharIndexAtX(const std::string& text, TQuillonFontHandle font, float x)
{
  size_t best = 0;
  double bestDistance = std::fabs(static_cast<double>(x));
  size_t pos = 0;
  while (pos < text.size()) {
    DecodeUtf8Char(text, pos);
    const double w = TextWidth(text.substr(0, pos), font);
    const double d = std::fabs(static_cast<double>(x) - w);
    if (d < bestDistance) {
      bestDistance = d;
      best = pos;
    }
  }
  return best > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(best);
}
