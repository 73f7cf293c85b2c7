#pragma once
// East Asian Width classes of code points (Unicode 15.0), for the parts of display
// width that the width library does not know. Data in east_asian_width.cpp is generated
// by tools/gen/east_asian_width.py; regenerate it rather than editing it.

namespace lm::render {

// True for the Ambiguous class: narrow in most settings, wide in East Asian ones.
bool IsEastAsianAmbiguous(char32_t cp);

// True for the Wide and Fullwidth classes, unassigned code points of the ideograph
// blocks (which default to Wide) included.
bool IsEastAsianWide(char32_t cp);

}  // namespace lm::render
