// Go-style message formatting: Sprintf and Errorf with the verbs the system's
// messages are written in (%s %d %v %q %x %X %f %g %e %t %c %T %w %%), so a
// quoted message format is copied into the code unchanged.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace tandrel::base {

// One formatted argument, already reduced to a value the formatter knows.
struct FmtArg {
  enum class Kind { kString, kBytes, kInt, kUint, kFloat, kBool, kError, kList, kNil };
  Kind kind = Kind::kNil;
  std::string s;  // text, bytes, or an error's message
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool b = false;
  std::vector<FmtArg> list;
  std::optional<Error> err;
  const char* type_name = "";  // for %T
};

// Conversion of C++ values to FmtArg. A type of our own joins by declaring
// `std::string FormatValue(const T&)` in its namespace (found by ADL).
FmtArg ToFmtArg(std::string_view v);
inline FmtArg ToFmtArg(const std::string& v) { return ToFmtArg(std::string_view(v)); }
inline FmtArg ToFmtArg(const char* v) { return ToFmtArg(std::string_view(v)); }
FmtArg ToFmtArg(const Error& e);
FmtArg ToFmtArg(bool v);
FmtArg ToFmtArg(double v);
inline FmtArg ToFmtArg(float v) { return ToFmtArg(static_cast<double>(v)); }
FmtArg ToFmtArg(std::nullptr_t);
FmtArg BytesArg(std::span<const uint8_t> v);

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
FmtArg ToFmtArg(T v) {
  FmtArg a;
  if constexpr (std::is_signed_v<T>) {
    a.kind = FmtArg::Kind::kInt;
    a.i = v;
    a.type_name = "int";
  } else {
    a.kind = FmtArg::Kind::kUint;
    a.u = v;
    a.type_name = "uint";
  }
  return a;
}

inline FmtArg ToFmtArg(char v) { return ToFmtArg(static_cast<int32_t>(v)); }

inline FmtArg ToFmtArg(const std::vector<uint8_t>& v) { return BytesArg(v); }

template <class T>
FmtArg ToFmtArg(const std::vector<T>& v);
template <class T>
FmtArg ToFmtArg(const std::optional<T>& v);

template <class T>
  requires requires(const T& t) {
    { FormatValue(t) } -> std::convertible_to<std::string>;
  }
FmtArg ToFmtArg(const T& v) {
  return ToFmtArg(std::string_view(FormatValue(v)));
}

template <class T>
FmtArg ToFmtArg(const std::vector<T>& v) {
  FmtArg a;
  a.kind = FmtArg::Kind::kList;
  a.type_name = "list";
  a.list.reserve(v.size());
  for (const auto& e : v) a.list.push_back(ToFmtArg(e));
  return a;
}

template <class T>
FmtArg ToFmtArg(const std::optional<T>& v) {
  return v ? ToFmtArg(*v) : ToFmtArg(nullptr);
}

// The formatter itself, over converted arguments.
std::string FormatArgs(std::string_view format, std::span<const FmtArg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const FmtArg converted[] = {ToFmtArg(args)..., FmtArg{}};
  return FormatArgs(format, std::span<const FmtArg>(converted, sizeof...(A)));
}

// An error whose text is Sprintf's; every error given to a %w verb is kept as a
// cause, so it stays matchable with Is() ("%w: %w" keeps both).
Error ErrorfArgs(std::string_view format, std::span<const FmtArg> args);

template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  const FmtArg converted[] = {ToFmtArg(args)..., FmtArg{}};
  return ErrorfArgs(format, std::span<const FmtArg>(converted, sizeof...(A)));
}

// Go's strconv.Quote: double quotes, printable characters kept, \n \t and the
// like escaped, other characters as \u or \U, invalid UTF-8 bytes as \xNN.
std::string Quote(std::string_view s);
// The same, with every non-ASCII character escaped (%+q).
std::string QuoteASCII(std::string_view s);

// A double as Go's %v prints it: the shortest digits that read back, in
// exponent form ("1e+06", "1e-05") when the decimal exponent is below -4 or
// at least 6.
std::string FormatFloatV(double v);
// A double in strconv's 'g' form with the given precision (-1: shortest).
std::string FormatFloatG(double v, int precision);

}  // namespace tandrel::base
