// Decoding prose as the text input does, fast for the ASCII most of it is.
#include "ui/prose/input_chars.h"

#include "ui/fw/controls/text_buffer.h"

namespace tandrel::ui::prose {

std::u32string InputChars(std::string_view text) {
  std::u32string out(text.size(), U'\0');
  size_t i = 0;
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) break;
    out[i] = c;
  }
  if (i == text.size()) return out;
  out.resize(i);
  out += fw::DecodeUtf8(text.substr(i));
  return out;
}

}  // namespace tandrel::ui::prose
