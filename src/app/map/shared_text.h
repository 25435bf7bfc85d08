// A text that copies share: a map gives most of its frames one of a few
// badge texts, and a copy of a SharedText takes a reference, not a fresh
// buffer. It reads as a std::string; a finished text is never changed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tandrel::app {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}

  const std::string& str() const { return text_ ? *text_ : none(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }

  bool empty() const { return !text_ || text_->empty(); }
  size_t size() const { return str().size(); }
  size_t find(std::string_view s, size_t from = 0) const { return str().find(s, from); }
  const char* c_str() const { return str().c_str(); }

  friend bool operator==(const SharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }

 private:
  static const std::string& none() {
    static const std::string kNone;
    return kNone;
  }
  std::shared_ptr<const std::string> text_;
};

}  // namespace tandrel::app
