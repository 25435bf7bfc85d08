// The option parser every command uses: options with one or two dashes,
// "=value" or the next argument as the value, switches that take a value only
// after "=", "--" ending the options, help requests, typed values, and the
// option listing and messages people and scripts already know from Go's flag
// package.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/sticky_writer.h"

namespace tandrel::cli {

// Returned by Parse for "-h", "-help", "--h" and "--help" when the set
// defines no option of that name; the command then prints its usage and ends with 0.
inline const base::Error ErrHelp = base::Sentinel("flag: help requested");

// A value an option sets; custom kinds implement it.
class Value {
 public:
  virtual ~Value() = default;
  virtual std::string String() const = 0;
  // A failure's text follows "invalid value %q for flag -%s: ".
  virtual base::Status Set(std::string_view text) = 0;
  // A switch: turned on by its name alone, given a value only after "=".
  virtual bool IsBoolFlag() const { return false; }
  // The value word of the option listing when the help text names none.
  virtual std::string_view TypeName() const { return "value"; }
  // The kind's empty value as String() writes it; no "(default ...)" for it.
  virtual std::string ZeroString() const { return ""; }
  // Text defaults are listed as (default %q), others as (default %v).
  virtual bool QuotedDefault() const { return false; }
};

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  const std::string& Name() const { return name_; }

  // Each defines an option that writes into *p, which starts at the default.
  void StringVar(std::string* p, std::string name, std::string def, std::string usage);
  void BoolVar(bool* p, std::string name, bool def, std::string usage);
  void IntVar(int64_t* p, std::string name, int64_t def, std::string usage);
  void DurationVar(std::chrono::nanoseconds* p, std::string name, std::chrono::nanoseconds def,
                   std::string usage);
  // The value keeps its current text as the default; it must outlive the set.
  void Var(Value* value, std::string name, std::string usage);

  // Where the parser writes its messages and the default usage; null: nowhere.
  void SetOutput(stickyWriter* out) { out_ = out; }
  stickyWriter* Output() const { return out_; }
  // Called for a help request and after a parse failure's message; by default
  // "Usage of NAME:" and the option listing on the output.
  std::function<void()> Usage;

  // Parses options up to the first positional argument (or "--"); the rest
  // is Args(). A failure's message is also written to the output, then the usage.
  base::Status Parse(const std::vector<std::string>& args);
  const std::vector<std::string>& Args() const { return args_; }
  // Whether the option was given on the command line.
  bool Given(std::string_view name) const;

  bool Defines(std::string_view name) const { return flags_.contains(name); }
  bool IsSwitch(std::string_view name) const;

  // One entry per option in ascending name order.
  std::string Defaults() const;
  void PrintDefaults() const;

 private:
  struct flag {
    std::string name;
    std::string usage;
    Value* value = nullptr;
    std::string def_value;
  };
  void define(Value* value, std::string name, std::string usage);
  base::Status parseOne(bool& more);
  base::Error failf(std::string message);
  void usage() const;

  std::string name_;
  std::map<std::string, flag, std::less<>> flags_;
  std::vector<std::unique_ptr<Value>> owned_;
  std::map<std::string, bool, std::less<>> given_;
  std::vector<std::string> args_;
  stickyWriter* out_ = nullptr;
};

// The name in backquotes in usage, which loses its backquotes; else the
// value's type word ("" for a switch).
std::pair<std::string, std::string> UnquoteUsage(const Value& value, std::string_view usage);

}  // namespace tandrel::cli
