// The application icon's PNG bytes, compiled in from app-icon.png.
#pragma once

#include <cstdint>
#include <span>

namespace tandrel::ui::sheets {

std::span<const uint8_t> AppIconPng();

}  // namespace tandrel::ui::sheets
