// Shorthands and list-valued longhands: each value is split into parts, every part read with the
// value readers, and one value per longhand stored.
#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

namespace {

// A word's position here is the number ParseBackground stores for it: border-box 0, padding-box 1,
// content-box 2. Its defaults, origin 1 and clip 0, are positions in this row too, so reordering
// the words means changing them as well.
constexpr const char* BoxKeywords = "border-box;padding-box;content-box";
// Positions are the stored alignment values, from auto 0 through baseline 3 and center 4 to
// flex-end 10. ParseAlignment writes baseline as a literal 3 and adds flags from 256 upwards, so a
// new word belongs at the end of the row.
constexpr const char* AlignmentRow =
    "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end";

// A delimiter token carries its character code as its Kind. The null test comes first, so a
// missing token simply does not match.
bool IsDelim(const TQuillonCssToken* t, char c) { return t && t->Kind == static_cast<unsigned char>(c); }

// Gives the position of the first match, or -1. Just this list is searched; delimiters inside the
// children of a function token are not seen.
int IndexOfDelim(const TQuillonCssTokenList& list, char c)
{
  for (int i = 0; i < list.Count(); ++i)
    if (IsDelim(list[i], c))
      return i;
  return -1;
}

// Fills a non-owning view with list[first .. first+count-1].
void Slice(const TQuillonCssTokenList& list, int first, int count, TQuillonCssTokenList& view)
{
  // The second bound stops at the end of the list when count reaches too far, and a count of zero
  // leaves the view empty. The view shares its tokens with the list, so it must not outlive it.
  for (int i = first; i < first + count && i < list.Count(); ++i)
    view.Add(list[i]);
}

// The box order of 1..4 values: top, right, bottom, left.
int BoxSource(int count, int side)
{
  // The row is the number of values minus one, the column is the side, and the entry is the index
  // of the value to use. With two values, 4px 8px, row {0, 1, 0, 1} gives top 4px, right 8px,
  // bottom 4px, left 8px.
  static const int map[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  // The clamp keeps the row inside the table. A count of 0 would still select value 0, so callers
  // have to turn away an empty result before they get here.
  return map[std::clamp(count, 1, 4) - 1][side];
}

// The box sides in order, as ids: top, right, bottom, left (or the four corners of a radius).
int SideId(int firstId, int side)
{
  // firstId names the whole family. These families go through tables, so their ids may have any
  // numbering; an id without a case falls to the default, which is right only for four consecutive
  // ids. A new box family therefore needs its own case here or an assertion like the one for the
  // radii.
  switch (firstId) {
    case qsid_margin_top: {
      static const int ids[4] = {qsid_margin_top, qsid_margin_right, qsid_margin_bottom, qsid_margin_left};
      return ids[side];
    }
    case qsid_padding_top: {
      static const int ids[4] = {qsid_padding_top, qsid_padding_right, qsid_padding_bottom, qsid_padding_left};
      return ids[side];
    }
    case qsid_border_top_width: {
      static const int ids[4] = {qsid_border_top_width, qsid_border_right_width, qsid_border_bottom_width,
                                 qsid_border_left_width};
      return ids[side];
    }
    case qsid_border_top_style: {
      static const int ids[4] = {qsid_border_top_style, qsid_border_right_style, qsid_border_bottom_style,
                                 qsid_border_left_style};
      return ids[side];
    }
    case qsid_border_top_color: {
      static const int ids[4] = {qsid_border_top_color, qsid_border_right_color, qsid_border_bottom_color,
                                 qsid_border_left_color};
      return ids[side];
    }
    default:
      // Ids of consecutive names: the corner radii of one axis.
      return firstId + side;
  }
}

// Text without a quote mark comes back unchanged, unless quoteBlank is set and it contains a
// blank. Otherwise it is wrapped in quotes, so that it remains one unit when joined with other
// words.
std::string QuoteIfNeeded(const std::string& text, bool quoteBlank)
{
  if (text.find('"') == std::string::npos && !(quoteBlank && text.find(' ') != std::string::npos))
    return text;
  std::string quoted = "\"";
  // A quote mark inside the text is doubled: a"b becomes "a""b".
  for (char c : text) {
    quoted += c;
    if (c == '"')
      quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

// The default branch of SideId adds 0 to 3 to the first radius id. If the ids were renumbered, a
// corner would be stored under some other property, so the build stops here instead.
static_assert(qsid_border_top_right_radius_x == qsid_border_top_left_radius_x + 1 &&
                  qsid_border_bottom_right_radius_x == qsid_border_top_left_radius_x + 2 &&
                  qsid_border_bottom_left_radius_x == qsid_border_top_left_radius_x + 3 &&
                  qsid_border_top_right_radius_y == qsid_border_top_left_radius_y + 1 &&
                  qsid_border_bottom_right_radius_y == qsid_border_top_left_radius_y + 2 &&
                  qsid_border_bottom_left_radius_y == qsid_border_top_left_radius_y + 3,
              "the corner radii of one axis have consecutive ids");

// Four longhands are stored whatever the count; BoxSource decides which value each side repeats.
// The array must hold at least count entries, and count must be at least 1.
void TQuillonStyle::AddBoxLengths(int firstId, const TQuillonCssLength* lengths, int count, bool important)
{
  for (int side = 0; side < 4; ++side)
    AddValue(SideId(firstId, side), TQuillonPropertyValue::CreateLength(lengths[BoxSource(count, side)], important));
}

// Works as AddBoxLengths does, with keyword positions as the values.
void TQuillonStyle::AddBoxKeywords(int firstId, const int32_t* keywords, int count, bool important)
{
  for (int side = 0; side < 4; ++side)
    AddValue(SideId(firstId, side), TQuillonPropertyValue::CreateKeyword(keywords[BoxSource(count, side)], important));
}

// Works as AddBoxLengths does, with colours as the values.
void TQuillonStyle::AddBoxColors(int firstId, const TQuillonWebColor* colors, int count, bool important)
{
  for (int side = 0; side < 4; ++side)
    AddValue(SideId(firstId, side), TQuillonPropertyValue::CreateColor(colors[BoxSource(count, side)], important));
}

// The corners run top-left, top-right, bottom-right, bottom-left, each with a horizontal and a
// vertical radius. For "10px 20px / 5px" the x radii become 10, 20, 10, 20 and the y radii 5, 5,
// 5, 5.
void TQuillonStyle::ParseBorderRadius(const TQuillonCssTokenList& value, bool important)
{
  constexpr int flags = lfDimension | lfPercent | lfNonNegative;
  TQuillonCssLength x[4], y[4];
  const int slash = IndexOfDelim(value, '/');
  // Without a slash the one set of values serves both axes, so each corner gets equal x and y
  // values.
  if (slash < 0) {
    const int count = ParseBoxLengths(value, flags, "", x);
    if (count == 0)
      return;
    AddBoxLengths(qsid_border_top_left_radius_x, x, count, important);
    AddBoxLengths(qsid_border_top_left_radius_y, x, count, important);
    return;
  }
  TQuillonCssTokenList before(false), after(false);
  Slice(value, 0, slash, before);
  Slice(value, slash + 1, value.Count() - slash - 1, after);
  const int countX = ParseBoxLengths(before, flags, "", x);
  const int countY = ParseBoxLengths(after, flags, "", y);
  // Both halves are checked before the first one is stored; otherwise an unreadable vertical half
  // would leave the horizontal radii changed on their own.
  if (countX == 0 || countY == 0)
    return;
  AddBoxLengths(qsid_border_top_left_radius_x, x, countX, important);
  AddBoxLengths(qsid_border_top_left_radius_y, y, countY, important);
}

// One width, one style and one colour are read and then copied to the four sides, which makes
// twelve longhands. When ParseBorderParts refuses the value, none of them is stored.
void TQuillonStyle::ParseBorder(const TQuillonCssTokenList& value, bool important)
{
  TQuillonCssLength width;
  int32_t style;
  TQuillonWebColor color;
  // The style local has no initial value and all three parts are stored after success, so
  // ParseBorderParts must fill each of them, also for a part the value leaves out.
  if (!ParseBorderParts(value, width, style, color))
    return;
  static const int widths[4] = {qsid_border_left_width, qsid_border_right_width, qsid_border_top_width,
                                qsid_border_bottom_width};
  static const int styles[4] = {qsid_border_left_style, qsid_border_right_style, qsid_border_top_style,
                                qsid_border_bottom_style};
  static const int colors[4] = {qsid_border_left_color, qsid_border_right_color, qsid_border_top_color,
                                qsid_border_bottom_color};
  for (int id : widths)
    AddValue(id, TQuillonPropertyValue::CreateLength(width, important));
  for (int id : styles)
    AddValue(id, TQuillonPropertyValue::CreateKeyword(style, important));
  for (int id : colors)
    AddValue(id, TQuillonPropertyValue::CreateColor(color, important));
}

// Shares its reader with the border shorthands, so a change to what ParseBorderParts accepts or
// fills in changes outlines as well.
void TQuillonStyle::ParseOutline(const TQuillonCssTokenList& value, bool important)
{
  TQuillonCssLength width;
  int32_t style;
  TQuillonWebColor color;
  if (!ParseBorderParts(value, width, style, color))
    return;
  AddValue(qsid_outline_width, TQuillonPropertyValue::CreateLength(width, important));
  AddValue(qsid_outline_style, TQuillonPropertyValue::CreateKeyword(style, important));
  AddValue(qsid_outline_color, TQuillonPropertyValue::CreateColor(color, important));
}

void TQuillonStyle::ParseBorderSide(int propertyId, const TQuillonCssTokenList& value, bool important)
{
  TQuillonCssLength width;
  int32_t style;
  TQuillonWebColor color;
  if (!ParseBorderParts(value, width, style, color))
    return;
  int w, s, c;
  // Maps the side shorthand to its three longhands. For an id other than these four the method
  // ends without storing, so w, s and c are set whenever the code below uses them.
  switch (propertyId) {
    case qsid_border_top: w = qsid_border_top_width, s = qsid_border_top_style, c = qsid_border_top_color; break;
    case qsid_border_right: w = qsid_border_right_width, s = qsid_border_right_style, c = qsid_border_right_color; break;
    case qsid_border_bottom: w = qsid_border_bottom_width, s = qsid_border_bottom_style, c = qsid_border_bottom_color; break;
    case qsid_border_left: w = qsid_border_left_width, s = qsid_border_left_style, c = qsid_border_left_color; break;
    default: return;
  }
  AddValue(w, TQuillonPropertyValue::CreateLength(width, important));
  AddValue(s, TQuillonPropertyValue::CreateKeyword(style, important));
  AddValue(c, TQuillonPropertyValue::CreateColor(color, important));
}

// ---------------------------------------------------------------------------------------------
// Backgrounds

void TQuillonStyle::ParseBackground(const TQuillonCssTokenList& value, const std::string& baseUrl, bool important)
{
  auto layers = SplitCssTokensByComma(value);
  if (layers.empty())
    return;
  auto xs = std::make_unique<std::vector<TQuillonCssLength>>();
  auto ys = std::make_unique<std::vector<TQuillonCssLength>>();
  auto sizes = std::make_unique<std::vector<TQuillonCssSize>>();
  auto repeats = std::make_unique<std::vector<int32_t>>();
  auto attachments = std::make_unique<std::vector<int32_t>>();
  auto origins = std::make_unique<std::vector<int32_t>>();
  auto clips = std::make_unique<std::vector<int32_t>>();
  auto images = std::make_unique<TQuillonCssTokenList>(true);
  // Overwritten on each pass, so the last layer's colour is what remains. Earlier layers cannot
  // set one and just pass on transparent.
  TQuillonWebColor declarationColor = TQuillonWebColor::Transparent();
  const std::string_view repeatKeywords = GetKeywordList(qsid_background_repeat);
  const std::string_view attachmentKeywords = GetKeywordList(qsid_background_attachment);

  for (size_t l = 0; l < layers.size(); ++l) {
    const TQuillonCssTokenList& layer = *layers[l];
    const bool last = l + 1 == layers.size();
    TQuillonWebColor color = TQuillonWebColor::Transparent();
    TQuillonCssLength x = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPercentage);
    TQuillonCssLength y = x;
    TQuillonCssSize size =
        TQuillonCssSize::Create(TQuillonCssLength::CreatePredefined(0), TQuillonCssLength::CreatePredefined(0));
    // Values for parts the layer does not mention, as keyword positions: the first word of the
    // repeat and attachment lists, and in BoxKeywords padding-box for the origin and border-box
    // for the clip.
    int32_t repeat = 0, attachment = 0, origin = 1, clip = 0;
    bool haveColor = false, haveImage = false, havePosition = false, haveRepeat = false, haveAttachment = false,
         haveOrigin = false, haveClip = false;
    int index = 0;
    while (index < layer.Count()) {
      const TQuillonCssToken* t = layer[index];
      int32_t k;
      TQuillonWebColor c;
      // A colour is accepted in the last layer alone. In an earlier layer the token goes on to the
      // other readers, and the declaration is dropped if none of them takes it.
      if (!haveColor && last && ParseColor(t, c)) {
        color = c;
        haveColor = true;
      } else if (!haveImage && IsBackgroundImageToken(t)) {
        images->Add(CloneCssToken(t));
        // The reader advances index itself and may take several tokens. When it fails, index has
        // to be where it was, because the later branches still test t and the increment at the end
        // moves on by one.
        haveImage = true;
      } else if (!havePosition && ParsePositionAndSize(layer, index, x, y, size)) {
        havePosition = true;
        continue;  // the reader moved past what it read
      } else if (!haveRepeat && ParseKeywordIndex(t, repeatKeywords, 0, k)) {
        repeat = k;
        haveRepeat = true;
      } else if (!haveAttachment && ParseKeywordIndex(t, attachmentKeywords, 0, k)) {
        attachment = k;
        haveAttachment = true;
      } else if (!haveOrigin && ParseKeywordIndex(t, BoxKeywords, 0, k)) {
        origin = k;
        clip = k;
        haveOrigin = true;
      } else if (!haveClip && ParseKeywordIndex(t, BoxKeywords, 0, k)) {
        clip = k;
        haveClip = true;
      } else {
        // Reached by an unknown token and also by a part given once too often, such as a third box
        // keyword, because its have flag closes the branch that would read it.
        return;
      }
      ++index;
    }
    // A layer without an image still gets an entry, a "none" token; without it the later images
    // would move to the wrong layer's position and size.
    if (!haveImage) {
      TQuillonCssToken* none = TQuillonCssToken::CreateValue(cssTokIdent, "none");
      none->Text = "none";
      images->Add(none);
    }
    declarationColor = color;
    xs->push_back(x);
    ys->push_back(y);
    sizes->push_back(size);
    repeats->push_back(repeat);
    attachments->push_back(attachment);
    origins->push_back(origin);
    clips->push_back(clip);
  }
  // From here nothing can fail, so the longhands are stored as one set. The colour is a single
  // value for the element, while the others, apart from the base address, hold one entry per
  // layer.
  AddValue(qsid_background_color, TQuillonPropertyValue::CreateColor(declarationColor, important));
  AddValue(qsid_background_image, TQuillonPropertyValue::CreateTokens(std::move(images), important, false));
  AddValue(qsid_background_image_baseurl, TQuillonPropertyValue::CreateString(baseUrl, important));
  AddValue(qsid_background_position_x, TQuillonPropertyValue::CreateLengthList(std::move(xs), important));
  AddValue(qsid_background_position_y, TQuillonPropertyValue::CreateLengthList(std::move(ys), important));
  AddValue(qsid_background_size, TQuillonPropertyValue::CreateSizeList(std::move(sizes), important));
  AddValue(qsid_background_repeat, TQuillonPropertyValue::CreateKeywordList(std::move(repeats), important));
  AddValue(qsid_background_attachment, TQuillonPropertyValue::CreateKeywordList(std::move(attachments), important));
  AddValue(qsid_background_origin, TQuillonPropertyValue::CreateKeywordList(std::move(origins), important));
  AddValue(qsid_background_clip, TQuillonPropertyValue::CreateKeywordList(std::move(clips), important));
}

void TQuillonStyle::ParseBackgroundImage(const TQuillonCssTokenList& value, const std::string& baseUrl, bool important)
{
  auto layers = SplitCssTokensByComma(value);
  if (layers.empty())
    return;
  auto images = std::make_unique<TQuillonCssTokenList>(true);
  for (const auto& layer : layers) {
    // Each layer must be exactly one token. Returning here discards the images collected so far,
    // and an earlier value of the property is left alone.
    if (layer->Count() != 1)
      return;
    // The stored list owns its tokens, while those in value still belong to the caller, so each
    // one is cloned.
    images->Add(CloneCssToken((*layer)[0]));
  }
  AddValue(qsid_background_image, TQuillonPropertyValue::CreateTokens(std::move(images), important, false));
  AddValue(qsid_background_image_baseurl, TQuillonPropertyValue::CreateString(baseUrl, important));
}

void TQuillonStyle::ParseBackgroundPosition(const TQuillonCssTokenList& value, bool important)
{
  auto layers = SplitCssTokensByComma(value);
  if (layers.empty())
    return;
  auto xs = std::make_unique<std::vector<TQuillonCssLength>>();
  auto ys = std::make_unique<std::vector<TQuillonCssLength>>();
  for (const auto& layer : layers) {
    int index = 0;
    TQuillonCssLength x, y;
    // Comparing index with the count rejects a layer that has tokens left over after a readable
    // position. The two axes are kept in separate lists that stay paired by layer number.
    if (!ParsePosition(*layer, index, true, x, y) || index != layer->Count())
      return;
    xs->push_back(x);
    ys->push_back(y);
  }
  AddValue(qsid_background_position_x, TQuillonPropertyValue::CreateLengthList(std::move(xs), important));
  AddValue(qsid_background_position_y, TQuillonPropertyValue::CreateLengthList(std::move(ys), important));
}

void TQuillonStyle::ParseBackgroundSize(const TQuillonCssTokenList& value, bool important)
{
  auto layers = SplitCssTokensByComma(value);
  if (layers.empty())
    return;
  auto sizes = std::make_unique<std::vector<TQuillonCssSize>>();
  for (const auto& layer : layers) {
    int index = 0;
    TQuillonCssSize size;
    // As with positions, the size must use up its whole layer; one bad layer drops the list.
    if (!ParseBackgroundSizeValue(*layer, index, size) || index != layer->Count())
      return;
    sizes->push_back(size);
  }
  AddValue(qsid_background_size, TQuillonPropertyValue::CreateSizeList(std::move(sizes), important));
}

void TQuillonStyle::ParseBackgroundKeywordList(int propertyId, const TQuillonCssTokenList& value, bool important)
{
  auto layers = SplitCssTokensByComma(value);
  if (layers.empty())
    return;
  // The property id selects the words allowed as well as the longhand stored, so this one method
  // serves several properties. What is stored per layer is the word's position in that property's
  // list.
  const std::string_view keywords = GetKeywordList(propertyId);
  auto list = std::make_unique<std::vector<int32_t>>();
  for (const auto& layer : layers) {
    int32_t k;
    if (layer->Count() != 1 || !ParseKeywordIndex((*layer)[0], keywords, 0, k))
      return;
    list->push_back(k);
  }
  AddValue(propertyId, TQuillonPropertyValue::CreateKeywordList(std::move(list), important));
}

// ---------------------------------------------------------------------------------------------
// Lists and fonts

void TQuillonStyle::ParseListStyle(const TQuillonCssTokenList& value, const std::string& baseUrl, bool important)
{
  // Defaults for omitted parts, as keyword positions: entry 2 of the type list, and 1 for
  // "outside" in the two-word list below.
  int32_t type = 2, position = 1;
  std::string image;
  bool haveType = false, havePosition = false, haveImage = false;
  int noneCount = 0;
  const std::string_view types = GetKeywordList(qsid_list_style_type);
  for (const TQuillonCssToken* t : value) {
    int32_t k;
    // "none" can stand for the type or for the image, and which one is known only after the other
    // tokens are read. It is therefore counted here, ahead of the type list, and settled after the
    // loop.
    if (TokenIdentOf(t) == "none") {
      ++noneCount;
    } else if (!haveType && ParseKeywordIndex(t, types, 0, k)) {
      type = k;
      haveType = true;
    } else if (!havePosition && ParseKeywordIndex(t, "inside;outside", 0, k)) {
      position = k;
      havePosition = true;
    } else if (!haveImage && ParseImageUrl(t, image)) {
      haveImage = true;
    } else {
      return;
    }
  }
  // One "none" goes to whichever part is still free: "none square" keeps the type and has no
  // image, while "none url(a.png)" keeps the image and sets type 0. With both parts given it has
  // no place, and the declaration is dropped.
  if (noneCount == 1) {
    if (haveType) {
      if (haveImage)
        return;
      image.clear();
    } else {
      type = 0;
    }
  } else if (noneCount == 2) {
    if (haveType || haveImage)
      return;
    type = 0;
  } else if (noneCount > 2) {
    return;
  }
  AddValue(qsid_list_style_type, TQuillonPropertyValue::CreateKeyword(type, important));
  AddValue(qsid_list_style_position, TQuillonPropertyValue::CreateKeyword(position, important));
  AddValue(qsid_list_style_image, TQuillonPropertyValue::CreateString(image, important));
  AddValue(qsid_list_style_image_baseurl, TQuillonPropertyValue::CreateString(baseUrl, important));
}

// The parts come in a fixed order: optional style, variant and weight, then the size, an optional
// slash with the line height, then the family, as in "italic 12px/1.5 Arial". Six longhands are
// stored in every successful case, so parts left out are reset to their defaults.
void TQuillonStyle::ParseFont(const TQuillonCssTokenList& value, bool important)
{
  int32_t style = 0, variant = 0;
  TQuillonCssLength weight = TQuillonCssLength::CreatePredefined(0);
  // 3 is the position of "medium" in the size keywords read below.
  TQuillonCssLength size = TQuillonCssLength::CreatePredefined(3);
  TQuillonCssLength lineHeight = TQuillonCssLength::CreatePredefined(0);
  std::string family;
  const TQuillonCssToken* only = value.Count() == 1 ? value[0] : nullptr;
  // A system font name counts only when it is the whole value. The word itself is stored as the
  // family, and the other five longhands keep their defaults.
  if (only && (only->Kind == cssTokString || only->Kind == cssTokIdent) &&
      IndexOfDelimited(only->Value, "caption;icon;menu;message-box;small-caption;status-bar", -1, ';') >= 0) {
    family = only->Value;
  } else {
    int index = 0;
    // Moves index past the optional words, so that the next token should be the size; if it cannot
    // be read as one, the shorthand is dropped.
    ParseFontPrefix(value, index, style, variant, weight);
    if (!ParseLength(CssTokenAt(value, index), lfDimension | lfPercent | lfNonNegative,
                     "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger", size))
      return;
    ++index;
    if (index < value.Count() && IsDelim(value[index], '/')) {
      ++index;
      // Unlike the size, the line height may be a plain number, as in 12px/1.5.
      if (!ParseLength(CssTokenAt(value, index), lfDimension | lfPercent | lfNumber, "normal", lineHeight))
        return;
      ++index;
    }
    if (!ParseFontFamilyList(value, index, family))
      return;
  }
  AddValue(qsid_font_style, TQuillonPropertyValue::CreateKeyword(style, important));
  AddValue(qsid_font_variant, TQuillonPropertyValue::CreateKeyword(variant, important));
  AddValue(qsid_font_weight, TQuillonPropertyValue::CreateLength(weight, important));
  AddValue(qsid_font_size, TQuillonPropertyValue::CreateLength(size, important));
  AddValue(qsid_line_height, TQuillonPropertyValue::CreateLength(lineHeight, important));
  AddValue(qsid_font_family, TQuillonPropertyValue::CreateString(std::move(family), important));
}

// ---------------------------------------------------------------------------------------------
// Text decoration and emphasis

void TQuillonStyle::ParseTextDecoration(const TQuillonCssTokenList& value, bool important)
{
  // Stored up front so that a value naming no line, such as a colour alone, still resets the line
  // to none. If there are line words, ParseTextDecorationLine stores the property again further
  // down.
  AddValue(qsid_text_decoration_line, TQuillonPropertyValue::CreateKeyword(0, important));
  bool haveColor = false, haveThickness = false, haveStyle = false, lineNamed = false;
  // Collects whatever is not a colour, a thickness or a style. An unknown word ends up here too
  // and adds no line, so it does not drop the declaration as it would in the other shorthands.
  TQuillonCssTokenList lines(false);
  for (TQuillonCssToken* t : value) {
    TQuillonWebColor color;
    TQuillonCssLength thickness;
    int32_t style;
    if (ParseColorOrAuto(t, color)) {
      AddValue(qsid_text_decoration_color, TQuillonPropertyValue::CreateColor(color, important));
      haveColor = true;
    } else if (ParseLength(t, lfDimension | lfPercent | lfNonNegative, "auto;from-font", thickness)) {
      AddValue(qsid_text_decoration_thickness, TQuillonPropertyValue::CreateLength(thickness, important));
      haveThickness = true;
    } else if (ParseKeywordIndex(t, "solid;double;dotted;dashed;wavy", 0, style)) {
      AddValue(qsid_text_decoration_style, TQuillonPropertyValue::CreateKeyword(style, important));
      haveStyle = true;
    } else {
      const std::string word = TokenIdentOf(t);
      if (word == "underline" || word == "overline" || word == "line-through")
        lineNamed = true;
      lines.Add(t);
    }
  }
  if (!lines.Empty())
    ParseTextDecorationLine(lines, important);
  // Missing parts depend on whether a line was named. "underline" resets them to the current
  // colour, automatic thickness and solid; "none" or "red" names no line, so the parts not given
  // are inherited.
  if (!haveColor) {
    if (lineNamed)
      AddValue(qsid_text_decoration_color, TQuillonPropertyValue::CreateColor(TQuillonWebColor::CurrentColor(), important));
    else
      AddInherit(qsid_text_decoration_color, important);
  }
  if (!haveThickness) {
    if (lineNamed)
      AddValue(qsid_text_decoration_thickness,
               TQuillonPropertyValue::CreateLength(TQuillonCssLength::CreatePredefined(0), important));
    else
      AddInherit(qsid_text_decoration_thickness, important);
  }
  if (!haveStyle) {
    if (lineNamed)
      AddValue(qsid_text_decoration_style, TQuillonPropertyValue::CreateKeyword(0, important));
    else
      AddInherit(qsid_text_decoration_style, important);
  }
}

void TQuillonStyle::ParseTextDecorationLine(const TQuillonCssTokenList& value, bool important)
{
  int32_t bits = 0;
  for (const TQuillonCssToken* t : value) {
    // The position becomes a bit: underline 1, overline 2, line-through 4, so "underline
    // line-through" stores 5. "none" is position 0 and, like an unknown word at -1, adds no bit.
    const int index = IndexOfDelimited(TokenIdentOf(t), "none;underline;overline;line-through", -1, ';');
    if (index > 0)
      bits |= 1 << (index - 1);
  }
  AddValue(qsid_text_decoration_line, TQuillonPropertyValue::CreateKeyword(bits, important));
}

// Colours are stored as they are met, and the remaining tokens are joined with blanks into one
// style string. A value with just a colour leaves the style longhand untouched.
void TQuillonStyle::ParseTextEmphasis(const TQuillonCssTokenList& value, bool important)
{
  std::string collected;
  bool any = false;
  for (const TQuillonCssToken* t : value) {
    TQuillonWebColor color;
    if (ParseColorOrAuto(t, color)) {
      AddValue(qsid_text_emphasis_color, TQuillonPropertyValue::CreateColor(color, important));
      continue;
    }
    if (any)
      collected += ' ';
    // A token with a blank inside is quoted, so that its own blank cannot be taken for the one
    // between two tokens.
    collected += QuoteIfNeeded(t->Value, true);
    any = true;
  }
  if (any)
    AddValue(qsid_text_emphasis_style, TQuillonPropertyValue::CreateString(std::move(collected), important));
}

void TQuillonStyle::ParseTextEmphasisPosition(const TQuillonCssTokenList& value, bool important)
{
  uint32_t bits = 0;
  for (const TQuillonCssToken* t : value) {
    const int index = IndexOfDelimited(TokenIdentOf(t), "over;under;left;right", -1, ';');
    // The position is rotated down by one: under gets bit 0, left bit 1, right bit 2, and over, at
    // position 0, wraps round to bit 31. The shift is unsigned because of that top bit, and the
    // stored keyword is negative whenever "over" is present.
    if (index >= 0)
      bits |= 1u << ((index + 31) % 32);
  }
  AddValue(qsid_text_emphasis_position, TQuillonPropertyValue::CreateKeyword(static_cast<int32_t>(bits), important));
}

// ---------------------------------------------------------------------------------------------
// Flexible boxes, alignment and grids

void TQuillonStyle::ParseFlex(const TQuillonCssTokenList& value, bool important)
{
  const int count = value.Count();
  if (count < 1 || count > 3)
    return;
  // These apply where the value leaves a part out: "2" becomes grow 2, shrink 1, basis 0%, and
  // "30px" becomes 1, 1, 30px.
  float grow = 1, shrink = 1;
  TQuillonCssLength basis = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPercentage);
  auto isN = [](const TQuillonCssToken* t) { return t->Kind == cssTokNumber && t->Number >= 0; };
  auto readB = [](const TQuillonCssToken* t, TQuillonCssLength& b) {
    return ParseLength(t, lfDimension | lfPercent | lfNonNegative, "auto;content;fit-content;min-content;max-content", b);
  };
  const TQuillonCssToken* a = value[0];
  const TQuillonCssToken* b = count > 1 ? value[1] : nullptr;
  const TQuillonCssToken* c = count > 2 ? value[2] : nullptr;
  if (count == 1) {
    const std::string word = TokenIdentOf(a);
    // The words are tested before the general basis reader because they change the factors too:
    // "initial" gives 0 1 auto, "auto" 1 1 auto and "none" 0 0 auto. The basis of 0 is the
    // position of "auto" in the basis keywords.
    if (word == "initial") {
      grow = 0;
      basis = TQuillonCssLength::CreatePredefined(0);
    } else if (word == "auto") {
      basis = TQuillonCssLength::CreatePredefined(0);
    } else if (word == "none") {
      grow = 0;
      shrink = 0;
      basis = TQuillonCssLength::CreatePredefined(0);
    } else if (isN(a)) {
      grow = a->Number;
    } else if (!readB(a, basis)) {
      return;
    }
  } else if (count == 2) {
    // Two numbers are always grow and shrink, so in "2 0" the zero is the shrink factor. With one
    // number and one basis either order is accepted, and shrink stays 1.
    if (isN(a) && isN(b)) {
      grow = a->Number;
      shrink = b->Number;
    } else if (isN(a) && readB(b, basis)) {
      grow = a->Number;
    } else if (readB(a, basis) && isN(b)) {
      grow = b->Number;
    } else {
      return;
    }
  } else {
    // A bare 0 in third place is taken as a basis of 0px, so "1 1 0" differs from "1", whose basis
    // is 0%. The basis may also come first, as in "30px 1 0".
    if (isN(a) && isN(b) && ((c->Kind == cssTokNumber && c->Number == 0) || readB(c, basis))) {
      grow = a->Number;
      shrink = b->Number;
      if (c->Kind == cssTokNumber && c->Number == 0)
        basis = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPx);
    } else if (readB(a, basis) && isN(b) && isN(c)) {
      grow = b->Number;
      shrink = c->Number;
    } else {
      return;
    }
  }
  AddValue(qsid_flex_grow, TQuillonPropertyValue::CreateNumber(grow, important));
  AddValue(qsid_flex_shrink, TQuillonPropertyValue::CreateNumber(shrink, important));
  AddValue(qsid_flex_basis, TQuillonPropertyValue::CreateLength(basis, important));
}

void TQuillonStyle::ParseFlexFlow(const TQuillonCssTokenList& value, bool important)
{
  int32_t direction = 0, wrap = 0;
  bool haveDirection = false, haveWrap = false;
  const std::string_view directions = GetKeywordList(qsid_flex_direction);
  const std::string_view wraps = GetKeywordList(qsid_flex_wrap);
  // Direction and wrap may come in either order, each at most once. A part left out is stored as
  // 0, the first word of its list, and an unknown or repeated word drops both.
  for (const TQuillonCssToken* t : value) {
    int32_t k;
    if (!haveDirection && ParseKeywordIndex(t, directions, 0, k)) {
      direction = k;
      haveDirection = true;
    } else if (!haveWrap && ParseKeywordIndex(t, wraps, 0, k)) {
      wrap = k;
      haveWrap = true;
    } else {
      return;
    }
  }
  AddValue(qsid_flex_direction, TQuillonPropertyValue::CreateKeyword(direction, important));
  AddValue(qsid_flex_wrap, TQuillonPropertyValue::CreateKeyword(wrap, important));
}

void TQuillonStyle::ParseAlignment(int propertyId, const TQuillonCssTokenList& value, bool important)
{
  if (value.Count() < 1 || value.Count() > 2)
    return;
  for (const TQuillonCssToken* t : value)
    if (t->Kind != cssTokIdent)
      return;
  std::string a = AsciiLowerCase(value[0]->Value);
  // "auto" is in the shared row, but align-items does not take it; other properties store it as 0.
  if (propertyId == qsid_align_items && a == "auto")
    return;
  int32_t result;
  if (value.Count() == 1) {
    result = IndexOfDelimited(a, AlignmentRow, -1, ';');
    if (result < 0)
      return;
  } else {
    std::string b = AsciiLowerCase(value[1]->Value);
    // Puts the pair into one order, so "baseline last" is handled like "last baseline". Another
    // word beside baseline, such as center, fails the checks that follow.
    if (a == "baseline") {
      a = b;
      b = "baseline";
    }
    if (b == "baseline" && (a == "first" || a == "last")) {
      // 3 is baseline's position in AlignmentRow, with 256 added for first and 512 for last: "last
      // baseline" stores 515.
      result = 3 + (a == "first" ? 256 : 512);
    } else {
      // This shorter list keeps auto, normal, stretch and baseline from being combined with safe
      // or unsafe. Each of its words is also in AlignmentRow, so the lookup below cannot return
      // -1.
      if (IndexOfDelimited(b, "center;start;end;self-start;self-end;flex-start;flex-end", -1, ';') < 0)
        return;
      if (a != "safe" && a != "unsafe")
        return;
      // The flag sits above the row position: "safe center" stores 4 + 2048 = 2052 and "unsafe
      // end" 6 + 1024 = 1030.
      result = IndexOfDelimited(b, AlignmentRow, -1, ';') + (a == "safe" ? 2048 : 1024);
    }
  }
  AddValue(propertyId, TQuillonPropertyValue::CreateKeyword(result, important));
}

namespace {

// Appends whole tracks of src (a minmax() track is three lengths) while fewer than the maximum
// are stored.
void AppendTracks(std::vector<TQuillonCssLength>& list, int& tracks, const std::vector<TQuillonCssLength>& src)
{
  size_t i = 0;
  while (i < src.size() && tracks < MaxGridTracks) {
    // A marker length opens a minmax() track and its two bounds follow. The three entries count as
    // one track, so 100px followed by a minmax() makes four entries but two tracks. The limit is
    // tested between tracks, so a marker is not parted from its bounds.
    const bool minmax = src[i].IsPredefined() && src[i].GetPredef() == MinMaxTrackMarker;
    const size_t n = minmax ? 3 : 1;
    for (size_t j = 0; j < n && i + j < src.size(); ++j)
      list.push_back(src[i + j]);
    i += n;
    ++tracks;
  }
}

}  // namespace

void TQuillonStyle::ParseGridTemplate(int propertyId, const TQuillonCssTokenList& value, bool important)
{
  // "none" is stored as a single length and a real template as a length list, so code reading the
  // property has to expect both forms.
  if (value.Count() == 1 && TokenIdentOf(value[0]) == "none") {
    AddValue(propertyId, TQuillonPropertyValue::CreateLength(TQuillonCssLength::CreatePredefined(0), important));
    return;
  }
  auto list = std::make_unique<std::vector<TQuillonCssLength>>();
  int tracks = 0;
  for (const TQuillonCssToken* t : value) {
    std::vector<TQuillonCssLength> once;
    if (t->Kind == cssTokFunctionValue && SameText(t->Value, "repeat") && !t->Children->Empty()) {
      const TQuillonCssTokenList& args = *t->Children;
      const int comma = IndexOfDelim(args, ',');
      // Needs a count before the comma and at least one token after it.
      if (comma < 1 || comma >= args.Count() - 1)
        return;
      const TQuillonCssToken* n = args[0];
      // The count must be a whole number of at least 1; a word such as auto-fill is no number and
      // drops the declaration.
      if (n->Kind != cssTokNumber || n->RealNumber || n->Number < 1)
        return;
      // Limited while still a float, because converting a float beyond the range of int is
      // undefined.
      const int repetitions = static_cast<int>(std::min(n->Number, 1000.0f));
      // The whole pattern is read once and then appended per repetition: "repeat(2, 10px 20px)"
      // stores 10, 20, 10, 20. Since reading comes before the limit is looked at, a bad track
      // drops the declaration even when the list is already full.
      for (int i = comma + 1; i < args.Count(); ++i)
        if (!ParseGridTrack(args[i], once))
          return;
      // Layout reads no more than the first tracks: storing stops there, the declaration stays.
      for (int r = 0; r < repetitions && tracks < MaxGridTracks; ++r)
        AppendTracks(*list, tracks, once);
    } else {
      if (!ParseGridTrack(t, once))
        return;
      AppendTracks(*list, tracks, once);
    }
  }
  if (list->empty())
    return;
  AddValue(propertyId, TQuillonPropertyValue::CreateLengthList(std::move(list), important));
}

void TQuillonStyle::ParseGridLine(int propertyId, const TQuillonCssTokenList& value, bool important)
{
  // An id other than qsid_grid_column is treated as the row shorthand.
  const int startId = propertyId == qsid_grid_column ? qsid_grid_column_start : qsid_grid_row_start;
  const int endId = propertyId == qsid_grid_column ? qsid_grid_column_end : qsid_grid_row_end;
  const int slash = IndexOfDelim(value, '/');
  if (slash >= 0) {
    TQuillonCssTokenList before(false), after(false);
    Slice(value, 0, slash, before);
    Slice(value, slash + 1, value.Count() - slash - 1, after);
    // A slash needs something on both sides, so "2 /" stores neither line.
    if (before.Empty() || after.Empty())
      return;
    // Each half goes through AddProperty as if it were written as its own longhand, so "2 / 4"
    // sets start 2 and end 4. The views just borrow tokens from value, which has to stay alive
    // during both calls.
    AddProperty(startId, before, std::string(), important);
    AddProperty(endId, after, std::string(), important);
    return;
  }
  // Without a slash the value is the start line, and the end is set to predefined 0, replacing an
  // end line from an earlier declaration.
  AddProperty(startId, value, std::string(), important);
  AddValue(endId, TQuillonPropertyValue::CreateLength(TQuillonCssLength::CreatePredefined(0), important));
}
