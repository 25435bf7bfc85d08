// Grant sorting, the trust row's words and the grant sections.
#include "ui/sheets/trust.h"

#include <algorithm>

#include "ui/theme/kit.h"
#include "ui/theme/words.h"
#include "ui/sheets/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sheets {
namespace {

// Sorts a question's grant requests into core grants, this project's own command and everything
// else, then words that one sorted value as a heading, detail lines, plain rows and a tooltip
// sentence. The drawing functions take the sorted value as an argument, so the trust row and the
// grant groups agree when the caller gives both the same one. A request is named from the chosen
// walk's plan where a plan project has the same folder, and from the folder itself otherwise.
// Nothing is kept between calls.
std::string projectWord(std::string_view project) { return project.empty() ? "this project" : std::string(project); }

// The plan project of the chosen walk whose folder the grant runs in.
const PlanProject* planProjectOf(const CaptureQuestion& q, const Request& r) {
  // The result points into the walk's plan, so it is good only while that plan lives unchanged.
  // Null means no chosen walk, no plan, or no project whose root equals the request's folder
  // exactly; callers handle it with a fallback name or sentence.
  const CaptureWalk* w = q.ChosenWalk();
  if (!w || !w->Plan) return nullptr;
  for (const PlanProject& p : w->Plan->Projects)
    if (p.Root == r.Project) return &p;
  return nullptr;
}

std::string projectLabel(const PlanProject& p) { return p.Option == "coreRepo" ? "Core" : lastElement(p.Root); }

}  // namespace

// Relies on the question's needed requests coming first in the list, since position decides what
// may count as this project's own. With one needed request, a "run-project" request with the same
// Argv at index 1 lands in others. The own request leaves only a flag behind, and a second match
// also goes to others, so no request is lost. Both lists keep the incoming order, which the row
// keys depend on.
grants sortGrants(const CaptureQuestion& q, const std::vector<Request>& requests) {
  grants g;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    if (r.Gate == "install-core") {
      g.cores.push_back(r);
    } else if (r.Gate == "run-project" && r.Argv == q.Argv && !g.own && i < q.Needed.size()) {
      // Only the question's own request names this project's command; a
      // walk asking for the same words is another project's grant.
      g.own = true;
    } else {
      g.others.push_back(r);
    }
  }
  return g;
}

grants grantsOf(const CaptureQuestion& q) { return sortGrants(q, q.Grants()); }

std::string coreName(const CaptureQuestion& q, const Request& r) {
  // The question's core name is used only if the request carries no core or carries the question's
  // CoreID; another core must not borrow that name. With no name and no core the answer is "new",
  // which reads as "trust the new core's code" in the heading.
  if (!q.Core.empty() && (!r.Core || r.Core->ID == q.CoreID)) return q.Core;
  if (!r.Core) return "new";
  return coreDisplayName(r.Core->ID);
}

std::string otherName(const CaptureQuestion& q, const Request& r) {
  if (const PlanProject* p = planProjectOf(q, r)) return projectLabel(*p);
  const std::string last = lastElement(r.Project);
  return last.empty() ? "another project" : last;
}

std::string heading(const CaptureQuestion& q, const grants& g, std::string_view project) {
  const std::string name = projectWord(project);
  // Each kind of grant adds at most one clause, in lower case so that it can stand anywhere in the
  // sentence; the joined text is capitalized once at the end. For project "app" with its own
  // command and no other grants, the result is "Run app's code on this computer?".
  std::vector<std::string> clauses;
  if (g.cores.size() == 1) clauses.push_back("trust the " + coreName(q, g.cores[0]) + " core's code");
  else if (g.cores.size() > 1) clauses.push_back("trust the code of " + std::to_string(g.cores.size()) + " cores");
  std::vector<std::string> owners;
  if (g.own) owners.push_back(name + "'s");
  for (const Request& r : g.others) owners.push_back(otherName(q, r) + "'s");
  if (!owners.empty()) clauses.push_back("run " + andList(owners) + " code on this computer");
  if (!q.UnapprovedHosts.empty()) {
    std::vector<std::string> hosts;
    for (const std::string& h : q.UnapprovedHosts) hosts.push_back(h);
    clauses.push_back("allow " + andList(hosts) + " through the recorder proxy");
  }
  // Nothing to grant still gives a full question, worded like the own-command clause.
  if (clauses.empty()) return "Run " + name + "'s code on this computer?";
  std::string out;
  for (const std::string& c : clauses) out += (out.empty() ? "" : " and ") + c;
  return theme::Capitalized(out) + "?";
}

std::vector<std::string> lines(const CaptureQuestion& q, const grants& g) {
  std::vector<std::string> out;
  if (g.cores.size() == 1)
    out.push_back("Trusting the core covers this exact code (its SHA-256 is in What runs) in every project.");
  else if (g.cores.size() > 1)
    out.push_back("Trusting the " + std::to_string(g.cores.size()) +
                  " cores covers each one's exact code (their SHA-256s are in What runs) in every project.");
  if (g.own) out.push_back("Runs with your user permissions.");
  if (const std::size_t n = q.UnapprovedHosts.size(); n > 0) {
    std::string hosts;
    for (const std::string& h : q.UnapprovedHosts) hosts += (hosts.empty() ? "" : ", ") + h;
    // The count and the plural ending switch on the same test, so one host reads "1 external host"
    // and two or more go through the number wording with an "s".
    out.push_back("Allows " + (n > 1 ? wording::Number(static_cast<int64_t>(n)) : std::string("1")) +
                  " external host" + (n > 1 ? "s" : "") + " (" + hosts + ") in Tandrel's recorder proxy for this project.");
  }
  for (const Request& r : g.others) {
    const PlanProject* p = planProjectOf(q, r);
    // Without a plan project there is no commit or core to name, so the line promises no throwaway
    // copy and gives the folder instead.
    if (!p) {
      out.push_back("Runs from " + shortPath(r.Project) + " with your user permissions.");
      continue;
    }
    std::string prefix;
    // The project is named only when another command is also asked for, because a lone line needs
    // no telling apart. Without the prefix the sentence starts with "code", hence the capitalizing
    // below.
    if (g.own || g.others.size() > 1) prefix = (p->Option == "coreRepo" ? "Core" : lastElement(p->Root)) + "'s ";
    std::string line = prefix + (p->Commit.empty() ? "code runs in a throwaway copy"
                                                   : "code at commit " + shortCommit(p->Commit) +
                                                         " runs in a throwaway copy");
    if (prefix.empty()) line = theme::Capitalized(line);
    line += " through the " + coreDisplayName(p->Core) + " core. Your repository is read-only.";
    out.push_back(std::move(line));
  }
  return out;
}

// The own command gets no row here; only its flag is known. Keys count from 0 within each kind, so
// they follow a request's position rather than its identity.
std::vector<Grant> rows(const CaptureQuestion& q, const grants& g) {
  std::vector<Grant> out;
  for (std::size_t i = 0; i < g.cores.size(); ++i) {
    const Request& r = g.cores[i];
    // A core request without a core still gets its row, with empty values in place of a failed
    // read.
    const CoreSubject s = r.Core.value_or(CoreSubject{});
    Grant gr;
    gr.Key = "grant-core-" + std::to_string(i);
    gr.Title = "Core to trust: " + coreName(q, r);
    gr.Fields.push_back({"Id", s.ID, true, false});
    gr.Fields.push_back({"Version", s.Version, false, false});
    if (!s.Publisher.empty()) gr.Fields.push_back({"Publisher", s.Publisher, false, false});
    gr.Fields.push_back({"From", s.Source, true, false});
    gr.Fields.push_back({"SHA-256", s.SHA256, true, false});
    gr.Note = "You'll be asked again if it changes. Trusting it covers this code in every project.";
    out.push_back(std::move(gr));
  }
  for (std::size_t i = 0; i < g.others.size(); ++i) {
    const Request& r = g.others[i];
    Grant gr;
    gr.Key = "grant-project-" + std::to_string(i);
    // An empty folder has no name to put before "'s command", so the title stays general.
    gr.Title = r.Project.empty() ? "Another command" : otherName(q, r) + "'s command";
    gr.Fields.push_back({"Project", r.Project, true, false});
    // An empty version leaves a space at the end of the joined words, hence the trim.
    if (r.Core)
      gr.Fields.push_back({"Through", trimmed(coreDisplayName(r.Core->ID) + " core " + r.Core->Version), false, false});
    gr.Fields.push_back({"Command", theme::ShellWords(r.Argv), false, true});
    gr.Fields.push_back({"Runs in", r.Cwd, true, false});
    out.push_back(std::move(gr));
  }
  return out;
}

std::vector<Grant> GrantRows(const CaptureQuestion& q, const std::vector<Request>& requests) {
  return rows(q, sortGrants(q, requests));
}

std::string trustHelpOf(const grants& g) {
  const std::size_t c = g.cores.size();
  const std::string phrase = c == 1 ? "the core's exact code in every project" : "each core's exact code in every project";
  // The widest case comes first: once other commands are present, "each project's command" takes
  // in the own one as well, so own is tested only after it. The last sentence serves the own
  // command alone and also an empty set of grants.
  if (c >= 1 && !g.others.empty())
    return "Trusts each project's command in What runs and " + phrase + ". You'll be asked again if any changes.";
  if (c >= 1 && g.own) return "Trusts this project's command and " + phrase + ". You'll be asked again if either changes.";
  if (c >= 1) return "Trusts " + phrase + ". You'll be asked again if it changes.";
  if (!g.others.empty()) return "Trusts the commands in What runs. Asked again if any change.";
  return "Trusts this command for this project. Asked again if it changes.";
}

std::string TrustHelp(const CaptureQuestion& q, const std::vector<Request>& requests) {
  return trustHelpOf(sortGrants(q, requests));
}

void trustRow(fw::Ui& ui, card& c, std::string_view project, const CaptureQuestion& q, const grants& g) {
  std::vector<std::string> ls = lines(q, g);
  // The note explaining absent targets goes last, and only if there are neither walks nor targets
  // to show.
  if (q.Walks.empty() && q.Targets.empty() && !q.TargetsNote.empty()) ls.push_back(q.TargetsNote);
  row(ui, c, "capture-trust", "hand.raised.fill", 1, [&] {
    theme::Strong(ui, heading(q, g, project)).key = "capture-grant-heading";
    for (std::size_t i = 0; i < ls.size(); ++i) {
      fw::Node& n = theme::Muted(ui, ls[i]);
      n.key = "capture-grant-line-" + std::to_string(i);
      n.text_style.max_lines = 2;
    }
  });
}

void grantSections(fw::Ui& ui, const CaptureQuestion& q, const CaptureWalk* walk, const grants& g) {
  // The range loop keeps the returned vector alive until it ends, so the callbacks may borrow gr
  // inside the loop but must not be kept beyond it.
  for (const Grant& gr : rows(q, g)) {
    group(ui, "capture-" + gr.Key, gr.Title, [&](card& c) {
      for (std::size_t i = 0; i < gr.Fields.size(); ++i) {
        const GrantField& f = gr.Fields[i];
        if (!f.Block) {
          field(ui, c, f.Label, f.Value, f.Mono);
        } else {
          // The field's index is part of the key, so several code blocks in one grant would stay
          // distinct.
          formRow(ui, c, "", f.Label, [&] { codeIn(ui, "capture-" + gr.Key + "-" + std::to_string(i), f.Value); });
        }
      }
    });
  }
  // Already trusted projects are listed for the walk passed in, which need not be the chosen one
  // that names the requests above.
  if (!walk || !walk->Plan) return;
  for (std::size_t i = 0; i < walk->Granted.size(); ++i) {
    const PlanProject& p = walk->Granted[i];
    group(ui, "capture-granted-" + std::to_string(i), projectLabel(p) + " (already trusted)",
          [&](card& c) {
            field(ui, c, "Project", p.Root, true);
            if (!p.Commit.empty()) field(ui, c, "Commit", p.Commit, true);
            field(ui, c, "Through", coreDisplayName(p.Core) + " core", false);
          });
  }
}

}  // namespace tandrel::ui::sheets
