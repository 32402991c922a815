// The window icon compiled into the program: 32 x 32 pixels of non-premultiplied RGBA, made at
// build time from icons/32x32.png (itself rendered from icon.svg).
#pragma once

#include <cstdint>

namespace lumipen {

inline constexpr int kWindowIconSize = 32;
extern const std::uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace lumipen
