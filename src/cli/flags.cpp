// The option parser, with the syntax, messages and option listing of Go's
// flag package, which the tool's users and scripts already rely on.
#include "cli/flags.h"

#include <cerrno>
#include <climits>

#include "base/duration.h"
#include "base/format.h"

namespace tandrel::cli {

namespace {

// Reads options from the front of a word list and writes their values straight into the caller's
// variables. Each typed Var method stores the default, wraps the pointer in a Value that the set
// owns, and registers it by name. Parse then calls parseOne until the front word is no option, and
// the words left in args_ are the positionals. A mistake goes through failf, which prints it with
// the usage and returns it as the error. The variables must outlive the set, which keeps only
// pointers to them.
const base::Error errParse("parse error");
const base::Error errRange("value out of range");

class stringValue : public Value {
 public:
  explicit stringValue(std::string* p) : p_(p) {}
  std::string String() const override { return *p_; }
  base::Status Set(std::string_view text) override {
    *p_ = std::string(text);
    return base::Ok();
  }
  std::string_view TypeName() const override { return "string"; }
  // Makes Defaults print the value in quotes, as in (default "all").
  bool QuotedDefault() const override { return true; }

 private:
  std::string* p_;
};

// strconv.ParseBool's words.
base::Result<bool> parseBool(std::string_view s) {
  // The match is exact, so "yes", "tRUE" and an empty text fail; --json= is therefore an error and
  // not false.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return base::Fail(errParse);
}

class boolValue : public Value {
 public:
  explicit boolValue(bool* p) : p_(p) {}
  std::string String() const override { return *p_ ? "true" : "false"; }
  base::Status Set(std::string_view text) override {
    *p_ = TRY(parseBool(text));
    return base::Ok();
  }
  // Tells parseOne not to take the next word as this option's value.
  bool IsBoolFlag() const override { return true; }
  std::string ZeroString() const override { return "false"; }

 private:
  bool* p_;
};

// Here saw is the kind of the last character: ^ at the start, 0 for a digit or prefix, _ for an
// underscore and ! for anything else. So 0x_1f and 0x1_f pass, while 0x1__f and 0x1_ fail.
bool underscoreOK(std::string_view s) {
  // Underscores only between digits, or between a base prefix and a digit.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting this bit lowers an ASCII letter, so 0X is read like 0x.
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x' || c == 'o' || c == 'b') {
      hex = c == 'x';
      i = 2;
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// strconv.ParseInt(s, 0, 64): a sign, then 0x, 0o, 0b or a leading 0 for
// octal, with underscores allowed between digits.
base::Result<int64_t> parseInt(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return base::Fail(errParse);
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int radix = 10;
  bool prefixed = false;
  // A lone 0 takes none of these branches and stays decimal. In 017 the leading 0 is dropped and
  // 17 is read in base 8, which gives 15.
  if (s.size() >= 1 && s[0] == '0') {
    if (s.size() >= 2 && (s[1] | 0x20) == 'x') {
      radix = 16, s.remove_prefix(2), prefixed = true;
    } else if (s.size() >= 2 && (s[1] | 0x20) == 'o') {
      radix = 8, s.remove_prefix(2), prefixed = true;
    } else if (s.size() >= 2 && (s[1] | 0x20) == 'b') {
      radix = 2, s.remove_prefix(2), prefixed = true;
    } else if (s.size() > 1) {
      radix = 8, s.remove_prefix(1), prefixed = true;
    }
  }
  if (s.empty() && !(prefixed && radix == 8)) return base::Fail(errParse);
  bool underscores = false;
  // Wider than the result, so that a step can't overflow: v is at most 2^64 before it is
  // multiplied by at most 16.
  unsigned __int128 v = 0;
  bool over = false;
  for (char c : s) {
    int d;
    if (c == '_' && prefixed) {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      // Letters become 10 to 35, and the radix check below refuses those too large: g is 16 and
      // fails even in hex.
      d = (c | 0x20) - 'a' + 10;
    } else {
      return base::Fail(errParse);
    }
    if (d >= radix) return base::Fail(errParse);
    v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // The flag stays set while v starts again from 0, and the loop goes on, so a bad character
    // after the overflow still gives errParse.
    if (v > (static_cast<unsigned __int128>(1) << 64)) over = true, v = 0;
  }
  if (underscores && !underscoreOK(s0)) return base::Fail(errParse);
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  // A negative number may reach 2^63 but a positive one must stay below it, as int64_t has one
  // more value on the negative side.
  if (over || (!neg && v >= limit) || (neg && v > limit)) return base::Fail(errRange);
  // The lowest value is returned by name because 2^63 has no positive int64_t to negate.
  if (neg) return v == limit ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

class intValue : public Value {
 public:
  explicit intValue(int64_t* p) : p_(p) {}
  std::string String() const override { return std::to_string(*p_); }
  base::Status Set(std::string_view text) override {
    *p_ = TRY(parseInt(text));
    return base::Ok();
  }
  std::string_view TypeName() const override { return "int"; }
  std::string ZeroString() const override { return "0"; }

 private:
  int64_t* p_;
};

class durationValue : public Value {
 public:
  explicit durationValue(std::chrono::nanoseconds* p) : p_(p) {}
  std::string String() const override { return base::FormatDuration(*p_); }
  base::Status Set(std::string_view text) override {
    // The parser's own error is replaced, so the user reads "parse error"; the variable keeps its
    // value.
    auto d = base::ParseDuration(text);
    if (!d) return base::Fail(errParse);
    *p_ = *d;
    return base::Ok();
  }
  std::string_view TypeName() const override { return "duration"; }
  std::string ZeroString() const override { return "0s"; }

 private:
  std::chrono::nanoseconds* p_;
};

}  // namespace

// A backquoted word names the value: "project `folder` to check" gives "folder" and "project
// folder to check". Without a pair of backquotes the type name serves, or nothing for a switch.
std::pair<std::string, std::string> UnquoteUsage(const Value& value, std::string_view usage) {
  size_t open = usage.find('`');
  if (open != std::string_view::npos) {
    size_t close = usage.find('`', open + 1);
    if (close != std::string_view::npos) {
      std::string name(usage.substr(open + 1, close - open - 1));
      std::string text = std::string(usage.substr(0, open)) + name +
                         std::string(usage.substr(close + 1));
      return {name, text};
    }
  }
  return {value.IsBoolFlag() ? "" : std::string(value.TypeName()), std::string(usage)};
}

// The default's text is read from the variable now, so the variable must already hold it. A second
// option of the same name replaces the first.
void FlagSet::define(Value* value, std::string name, std::string usage) {
  flag f{name, std::move(usage), value, value->String()};
  flags_.insert_or_assign(std::move(name), std::move(f));
}

void FlagSet::StringVar(std::string* p, std::string name, std::string def, std::string usage) {
  *p = std::move(def);
  // The option keeps a plain pointer to this object, which stays in place when owned_ grows.
  owned_.push_back(std::make_unique<stringValue>(p));
  define(owned_.back().get(), std::move(name), std::move(usage));
}

void FlagSet::BoolVar(bool* p, std::string name, bool def, std::string usage) {
  *p = def;
  owned_.push_back(std::make_unique<boolValue>(p));
  define(owned_.back().get(), std::move(name), std::move(usage));
}

void FlagSet::IntVar(int64_t* p, std::string name, int64_t def, std::string usage) {
  *p = def;
  owned_.push_back(std::make_unique<intValue>(p));
  define(owned_.back().get(), std::move(name), std::move(usage));
}

void FlagSet::DurationVar(std::chrono::nanoseconds* p, std::string name,
                          std::chrono::nanoseconds def, std::string usage) {
  *p = def;
  owned_.push_back(std::make_unique<durationValue>(p));
  define(owned_.back().get(), std::move(name), std::move(usage));
}

// The set does not own this value; the caller must keep it alive as long as the set is used.
void FlagSet::Var(Value* value, std::string name, std::string usage) {
  define(value, std::move(name), std::move(usage));
}

bool FlagSet::IsSwitch(std::string_view name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second.value->IsBoolFlag();
}

// Tells an option given with its default value from one that was left out.
bool FlagSet::Given(std::string_view name) const { return given_.contains(name); }

std::string FlagSet::Defaults() const {
  std::string out;
  for (const auto& [name, f] : flags_) {
    std::string entry = "  -" + name;
    auto [word, text] = UnquoteUsage(*f.value, f.usage);
    if (!word.empty()) entry += " " + word;
    // A one-letter switch keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : text) {
      if (c == '\n') {
        entry += "\n    \t";
      } else {
        entry += c;
      }
    }
    // A default equal to the type's zero text is left out, so a switch that is off shows none.
    if (f.def_value != f.value->ZeroString()) {
      entry += f.value->QuotedDefault() ? base::Sprintf(" (default %q)", f.def_value)
                                        : base::Sprintf(" (default %v)", f.def_value);
    }
    out += entry + "\n";
  }
  return out;
}

void FlagSet::PrintDefaults() const {
  if (out_) out_->Print(Defaults());
}

void FlagSet::usage() const {
  // A Usage function set by the caller replaces the whole text, and it is called even when there
  // is no writer.
  if (Usage) return Usage();
  if (!out_) return;
  if (name_.empty()) {
    out_->Print("Usage:\n");
  } else {
    out_->Printf("Usage of %s:\n", name_);
  }
  PrintDefaults();
}

// Since the message is printed here, a caller such as runDoctor only has to turn the error into a
// status.
base::Error FlagSet::failf(std::string message) {
  if (out_) out_->Print(message + "\n");
  usage();
  return base::Error(std::move(message));
}

// Takes at most one option off the front of args_. Success with more still false means the options
// have ended.
base::Status FlagSet::parseOne(bool& more) {
  more = false;
  if (args_.empty()) return base::Ok();
  const std::string s = args_.front();
  // A lone - counts as a positional and stays in the list, whereas -- below is removed and only
  // ends the options.
  if (s.size() < 2 || s[0] != '-') return base::Ok();
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {
      args_.erase(args_.begin());
      return base::Ok();
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return base::Fail(failf(base::Sprintf("bad flag syntax: %s", s)));
  }
  args_.erase(args_.begin());
  bool has_value = false;
  std::string value;
  // Splits at the first =, so --name=a=b has the value a=b, and --name= has an empty value that
  // still counts as given.
  if (size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Reached only when the set defines no option of that name, so a command may give -h a meaning
    // of its own.
    if (name == "help" || name == "h") {
      usage();
      return base::Fail(ErrHelp);
    }
    return base::Fail(failf(base::Sprintf("flag provided but not defined: -%s", name)));
  }
  Value& v = *it->second.value;
  if (v.IsBoolFlag()) {
    // A switch takes a value only after =, so in "--json extra" the word extra stays a positional.
    if (has_value) {
      if (base::Status st = v.Set(value); !st) {
        return base::Fail(
            failf(base::Sprintf("invalid boolean value %q for -%s: %v", value, name, st.error())));
      }
    } else if (base::Status st = v.Set("true"); !st) {
      return base::Fail(failf(base::Sprintf("invalid boolean flag %s: %v", name, st.error())));
    }
  } else {
    // The next word is taken whatever it looks like: "--scope --json" sets the scope to --json.
    if (!has_value && !args_.empty()) {
      has_value = true;
      value = args_.front();
      args_.erase(args_.begin());
    }
    if (!has_value) return base::Fail(failf(base::Sprintf("flag needs an argument: -%s", name)));
    if (base::Status st = v.Set(value); !st) {
      return base::Fail(
          failf(base::Sprintf("invalid value %q for flag -%s: %v", value, name, st.error())));
    }
  }
  // Recorded only after Set has succeeded, so a refused value does not count as given.
  given_[name] = true;
  more = true;
  return base::Ok();
}

base::Status FlagSet::Parse(const std::vector<std::string>& args) {
  args_ = args;
  for (;;) {
    bool more = false;
    // The first error ends the parse, and options read before it keep their new values.
    TRY_STATUS(parseOne(more));
    if (!more) return base::Ok();
  }
}

}  // namespace tandrel::cli
