// The colours and values several canvas test units share.
#pragma once

#include <limits>

#include "Quillon.WebColor.h"

inline const float NaN = std::numeric_limits<float>::quiet_NaN();
inline const auto C = TQuillonWebColor::Create;
inline const TQuillonWebColor OpaqueRed = TQuillonWebColor::Create(255, 0, 0, 255);
inline const TQuillonWebColor OpaqueBlue = TQuillonWebColor::Create(0, 0, 255, 255);
