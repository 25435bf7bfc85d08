// Output and argument conventions shared by every command.
#include "cli/output.h"

#include "base/format.h"

namespace tandrel::cli {

// Runs a command's body with writers on descriptors 1 and 2 and turns its result into the exit
// status. The streams are declared before the writers that refer to them, so they are destroyed
// after them.
int withWriters(const std::function<int(stickyWriter& out, stickyWriter& err)>& body) {
  FdStream out_fd(1), err_fd(2);
  stickyWriter out(out_fd), err(err_fd);
  int status = body(out, err);
  // A success whose output could not be written, for instance to a closed pipe, becomes 1. A
  // status that already reports a failure is kept, so 2 stays 2.
  if (status == 0 && (out.Err() || err.Err())) return 1;
  return status;
}

base::Result<std::string> indentedJSON(std::string_view compact) {
  std::string text = TRY(base::IndentJson(compact, "", "  "));
  // The standard writer escapes "<", ">" and "&"; a person's terminal wants
  // them as they are. Only escapes themselves are looked at, so "\\u003c"
  // (an escaped backslash, then text) stays.
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Copies ordinary characters, and also a backslash at the very end, which has no partner to
    // look at.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    std::string_view esc = std::string_view(text).substr(i, 6);
    if (esc == "\\u003c") {
      out += '<';
    } else if (esc == "\\u003e") {
      out += '>';
    } else if (esc == "\\u0026") {
      out += '&';
    } else {
      // Copies the backslash and the character after it as a pair, so the second cannot be
      // mistaken for the start of an escape.
      out += text[i];
      out += text[i + 1];
      i += 1;
      continue;
    }
    // Five here and one from the loop pass over the six characters of the escape.
    i += 5;
  }
  out += '\n';
  return out;
}

// Lets options and positionals mix in any order. From "X --limit 5 --json" it passes "--limit 5
// --json" to Parse and puts X in positionals.
base::Status parseFolderFlags(FlagSet& flags, const std::vector<std::string>& args,
                              std::vector<std::string>& positionals) {
  std::vector<std::string> options;
  positionals.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1,
                         args.end());
      break;
    }
    // A lone "-" counts as a positional, as does an empty argument.
    if (a.size() < 2 || a[0] != '-') {
      positionals.push_back(a);
      continue;
    }
    options.push_back(a);
    std::string name = a.substr(1);
    if (name.starts_with("-")) name.erase(0, 1);
    bool has_eq = name.find('=') != std::string::npos;
    name = name.substr(0, name.find('='));
    // Takes the next argument along when the option needs a value, even if it begins with a dash.
    // An unknown option takes nothing, and Parse then reports it.
    if (!has_eq && i + 1 < args.size() && flags.Defines(name) && !flags.IsSwitch(name)) {
      options.push_back(args[++i]);
    }
  }
  return flags.Parse(options);
}

int checkPositionals(FlagSet& flags, const std::vector<std::string>& args, int wanted,
                     std::string_view problem, std::string_view usage_text, stickyWriter& out,
                     stickyWriter& err) {
  stickyWriter* was = flags.Output();
  std::function<void()> was_usage = flags.Usage;
  // Mutes the flag set while it parses, so the message and usage are printed once, by this
  // function. Both settings are put back before any return.
  flags.SetOutput(nullptr);
  flags.Usage = [] {};
  base::Status parsed = flags.Parse(args);
  flags.SetOutput(was);
  flags.Usage = was_usage;
  if (!parsed && base::Is(parsed.error(), ErrHelp)) {
    out.Print(usage_text);
    return 0;
  }
  if (!parsed) {
    err.Printf("tandrel %s: %v\n\n%s", flags.Name(), parsed.error(), usage_text);
    return 2;
  }
  if (static_cast<int>(flags.Args().size()) != wanted) {
    err.Printf("tandrel %s: %s\n\n%s", flags.Name(), problem, usage_text);
    return 2;
  }
  // The one negative result: the flags hold their values and the caller may go on.
  return -1;
}

}  // namespace tandrel::cli
