// The apply brief: the Markdown an agent gets with an attached blueprint.
// It goes into an agent's prompt, so manifest text must not reshape it: every
// value is kept on its line (control characters become spaces) and every code
// span is fenced longer than any backtick run inside it.
#include <string>
#include <vector>

#include "agents/textsafe/textsafe.h"
#include "base/join.h"
#include "blueprint/manifest.h"
#include "paths/paths.h"
#include "text/utf8.h"

namespace tandrel::blueprint {

namespace {

// Builds the brief as one string, line by line: title and folder first, then the chosen stacks and
// modules, the commit and agent rules, a section per known stack and module, and a fixed closing
// paragraph. Manifest values pass through flat, which uses this test to find the characters that
// could end a line, and those shown as code also pass through InlineCode. Newlines are thus added
// only by the renderer itself.
bool lineBreaking(char32_t r) {
  return r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029;
}

// value with its control characters turned into spaces.
std::string flat(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    // Whole code points are decoded because some breaking characters take several bytes: U+2028
    // has three in UTF-8 and becomes a single space. The result is never longer than the input, so
    // the reserved size is enough.
    const text::Decoded d = text::DecodeRune(value);
    if (lineBreaking(d.rune)) {
      out += ' ';
    } else {
      out.append(value.substr(0, d.size));
    }
    value.remove_prefix(d.size);
  }
  return out;
}

// Flattening comes before fencing, so the fence is chosen for the text that is really written.
std::string code(std::string_view value) { return agents::textsafe::InlineCode(flat(value)); }

std::string joined(const std::vector<std::string>& values, std::string_view sep) {
  std::vector<std::string> flattened;
  flattened.reserve(values.size());
  for (const std::string& v : values) flattened.push_back(flat(v));
  return base::Join(flattened, sep);
}

}  // namespace

// Both lists hold manifest keys, and the sections follow the caller's order. An id the manifest
// doesn't know still appears in the list at the top but gets no section.
std::string Manifest::RenderApplyBrief(std::string_view folder, const std::vector<std::string>& stacks,
                                       const std::vector<std::string>& modules) const {
  // An empty rel gives the folder itself, as for a package without a path.
  auto at = [&](std::string_view rel) { return code(paths::Join(folder, rel)); };
  std::string b;
  // Each call writes one line, provided the manifest values in text have been flattened first.
  auto line = [&](const std::string& text) { b += text + "\n"; };
  line("# Apply Blueprint: " + flat(Name) + " (" + code(ID) + " v" + flat(Version) + ")");
  line("");
  line("Verified blueprint folder on disk: " + code(folder));
  line("");
  if (!stacks.empty()) line("- **Selected stacks:** " + joined(stacks, ", "));
  if (!modules.empty()) line("- **Enabled optional modules:** " + joined(modules, ", "));
  if (Commit) {
    line("");
    line("## Commit Guidelines");
    // The format line is written even when the format is empty; it then shows an empty code span.
    line("- Format: " + code(Commit->Format));
    if (!Commit->Types.empty()) line("- Allowed types: " + joined(Commit->Types, ", "));
    if (!Commit->HookTemplate.empty()) line("- Install commit-msg hook from " + at(Commit->HookTemplate));
  }
  if (Agents) {
    line("");
    line("## Agent Operating System");
    if (!Agents->RootFile.empty()) {
      line("- Root instructions file: " + code(Agents->RootFile) + " (no duplicate `CLAUDE.md`)");
    }
    if (!Agents->CopilotPointer.empty()) {
      line("- Copy Copilot pointer from " + at(Agents->CopilotPointer) +
           " to `.github/copilot-instructions.md`");
    }
    if (!Agents->SkillsDir.empty()) {
      line("- Install stack skills into " + code(Agents->SkillsDir) + " and symlink " +
           code(Agents->ClaudeSkillsSymlink));
    }
  }
  for (const std::string& id : stacks) {
    auto it = Stacks.find(id);
    // Using find keeps an unknown id from being added or throwing; it is simply skipped.
    if (it == Stacks.end()) continue;
    const Stack& s = it->second;
    line("");
    line("## Stack: " + flat(s.Name) + " (" + code(id) + ")");
    if (!s.AgentsTemplate.empty()) line("- `AGENTS.md` template: " + at(s.AgentsTemplate));
    if (!s.Templates.empty()) line("- Starter templates: " + at(s.Templates));
    for (const PackageRef& p : s.Packages) {
      line("- Package (" + flat(p.Kind) + "): " + code(p.Name) + " from " + at(p.Path));
    }
    if (s.Capture && !s.Capture->Dir.empty()) line("- Tandrel capture starter: " + at(s.Capture->Dir));
    for (const Gate& g : s.Gates) {
      // The arguments are joined with single spaces and no quoting, into one code span: go, test
      // and ./... become go test ./...
      line("- Verify gate (" + code(g.ID) + "): " + code(base::Join(g.Command, " ")));
    }
  }
  for (const std::string& id : modules) {
    auto it = Modules.find(id);
    if (it == Modules.end()) continue;
    line("");
    line("## Optional Module: " + flat(it->second.Name) + " (" + code(id) + ")");
    line("- Module folder: " + at(it->second.Path));
  }
  line("");
  line("Preserve existing project code where adopting into an existing repository (use "
       "ratchets/allowlists rather than deleting working code), run every verification gate "
       "above, and report what passed.");
  return b;
}

}  // namespace tandrel::blueprint
