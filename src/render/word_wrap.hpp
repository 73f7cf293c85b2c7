#pragma once
// Wrapping text for reading: lines break at spaces, and anywhere next to a wide (CJK) character;
// a word wider than the line is cut where it must be.
#include <string>
#include <string_view>

namespace lm::render {

// Every line of the text (split at "\n"; empty lines kept) wrapped to `width` columns: each cut
// at the last break that fits, the spaces at the cut dropped. Lines are joined with "\n".
// Callers pass text without escape sequences. Empty for a width of 0 or less.
std::string WrapWords(std::string_view text, int width);

}  // namespace lm::render
