// Dispatch: the first one or two words pick the command; help requests,
// groups and unknown words are answered here, with the usage text.
#include "cli/command.h"

#include "base/format.h"
#include "cli/output.h"

namespace tandrel::cli {

// Turns the argument words into one run of a table command, or into usage text and an exit status.
// dispatch drops a leading help word, tries a two-word name before a one-word name, and turns to
// commandGroup and usage when the table has no match. What it prints itself goes through one
// stickyWriter, whose error state is read once, at the return.
bool helpFlag(std::string_view word) { return word == "-h" || word == "--help"; }

std::string commandGroup(std::string_view word) {
  // The added space stops plain prefixes from counting as groups: "component" becomes "component
  // ", which "components" does not start with.
  std::string prefix = std::string(word) + " ";
  for (const auto& [name, _] : commands()) {
    if (name.starts_with(prefix)) return std::string(word);
  }
  return "";
}

void usage(stickyWriter& w, std::string_view group) {
  if (group.empty()) {
    w.Print("usage: tandrel <command> [arguments]\n");
  } else {
    w.Printf("usage: tandrel %s <command> [arguments]\n", group);
  }
  w.Print("\ncommands:\n");
  std::string prefix = std::string(group) + " ";
  for (const auto& [name, cmd] : commands()) {
    if (group.empty() || name.starts_with(prefix)) w.Printf("  %-14s %s\n", name, cmd.summary);
  }
  w.Print("\nRun 'tandrel help <command>' for command options and usage.\n");
}

int dispatch(const std::vector<std::string>& args, Stream& errout) {
  stickyWriter w(errout);
  // A failed write changes only a success into kExitError; a usage status of 2 stays 2.
  auto finish = [&](int status) { return status == 0 && w.Err() ? kExitError : status; };

  if (args.empty()) {
    usage(w, "");
    return finish(kExitUsage);
  }
  const bool help = args.front() == "help";
  std::vector<std::string> rest(args.begin() + (help ? 1 : 0), args.end());
  if (rest.empty() || helpFlag(rest.front())) {
    usage(w, "");
    return finish(kExitOK);
  }

  // "blueprint list x" matches as a pair and passes on {"x"}; "hot --json" misses as a pair, then
  // runs hot with {"--json"}.
  std::string key = rest.size() >= 2 ? rest[0] + " " + rest[1] : rest[0];
  auto it = commands().find(key);
  size_t words = rest.size() >= 2 ? 2 : 1;
  if (it == commands().end() && rest.size() >= 2) {
    it = commands().find(rest[0]);
    words = 1;
  }
  if (it != commands().end()) {
    std::vector<std::string> after(rest.begin() + static_cast<ptrdiff_t>(words), rest.end());
    if (!help) return finish(it->second.run(after));
    if (after.empty()) return finish(it->second.run({"--help"}));
    w.Printf("tandrel help: unexpected argument %q\n", after.front());
    return finish(kExitUsage);
  }

  std::string group = commandGroup(rest[0]);
  // A bare "blueprint" is a mistake and exits with 2, while "help blueprint" asked for this text
  // and exits with 0.
  if (!group.empty() && rest.size() == 1) {
    usage(w, group);
    return finish(help ? kExitOK : kExitUsage);
  }
  if (!group.empty() && !help && rest.size() == 2 && helpFlag(rest[1])) {
    usage(w, group);
    return finish(kExitOK);
  }
  w.Printf("tandrel: unknown command %q\n", key);
  usage(w, group);
  return finish(kExitUsage);
}

}  // namespace tandrel::cli
