// Where a line may break inside a word: after a hyphen between the parts of a compound, as
// browsers break host names and other hyphenated words.
#pragma once

#include <functional>
#include <string_view>

// Whether a line may break after a hyphen-minus that follows the code point `before` (0 at the
// start of a word) and comes before `next`, as browsers break words: after the hyphen before a
// letter (host-name, a-rather-long), before most ASCII signs and before another hyphen; before a
// digit only where a letter or digit stands before the hyphen (AB-1234, 10-20, but not -5); never
// before closing punctuation, quotes, '$', '/' and the like, which stay with the hyphen.
bool BreaksAfterHyphen(char32_t before, char32_t next);
// Cuts a word (a run without white space) after every hyphen where a line may break, giving the
// pieces in order; a word without such a hyphen comes back whole.
void SplitAtHyphenBreaks(std::string_view word, const std::function<void(std::string_view piece)>& piece);
