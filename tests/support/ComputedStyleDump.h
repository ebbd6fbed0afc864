// The computed style of an element written as CSS text per property, in the forms a browser's
// getComputedStyle gives, for the properties the engine computes. The document tests compare
// this dump with Chromium's answers.
#pragma once

#include <map>
#include <string>

#include "Quillon.CssProperties.h"

namespace wltest {

// Property name -> CSS text ("display" -> "block", "margin-left" -> "12px",
// "color" -> "rgb(255, 0, 0)").
std::map<std::string, std::string> DumpComputedStyle(const TQuillonCssProperties& style);

// The CSS text of one computed length: "auto"-like keywords by the property's keyword list
// (given), "12.5px", "50%", a unitless number, or "calc(10px + 50%)".
std::string ComputedLengthText(const TQuillonCssLength& length, const std::string& keywords);
// "rgb(r, g, b)" for opaque colours, else "rgba(r, g, b, alpha)" with the shortest alpha that
// names the same byte.
std::string ComputedColorText(const TQuillonWebColor& color);

}  // namespace wltest
