// The sentences people read about the server-calls map and the server's own
// project: its summary line, explanation, title and help. Pure.
#include <string>
#include <vector>

#include "app/map/merged_map.h"
#include "app/root/words.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

using wording::Count;
using wording::Number;

// "1 " and the singular, else the number and the plural.
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  // Whole phrases are passed because the verb changes with the number too: 1 gives "1 request
  // was", 2 gives "2 requests were". Zero takes the plural.
  return n == 1 ? "1 " + std::string(one) : Number(n) + " " + std::string(many);
}

// Hidden journeys count as having called a server, so a map whose joined journeys are all hidden
// isn't described as one where nothing was called.
int64_t joined(const MergedMap& m) { return m.Joined + m.Hidden; }

}  // namespace

// With no list or a list of one, the answer is the Server field, not the list's entry. Three names
// a, b, c read "a, b and c".
std::string serverWords(const MergedMap& m) {
  if (m.Servers.size() < 2) return m.Server;
  std::string out;
  for (size_t i = 0; i + 1 < m.Servers.size(); ++i) {
    if (i > 0) out += ", ";
    out += m.Servers[i];
  }
  return out + " and " + m.Servers.back();
}

std::string emptyWords(const MergedMap& m) {
  // Must come first: with a query and nothing joined, 0 == 0 would pass the next test and blame
  // the query.
  if (joined(m) == 0) return "No journey called a server";
  // Holds only when the query ruled out every joined journey: with 5 joined and 4 unmatched,
  // something else kept one off, so the last sentence is used.
  if (!m.Query.empty() && joined(m) == m.Unmatched) return "No match for “" + m.Query + "”";
  return "None of " + Count(joined(m), "journey") + " drawn";
}

std::string Words(const MergedMap* m) {
  if (!m) return "";
  if (m->Journeys.empty()) return emptyWords(*m);
  std::string out;
  if (!m->Query.empty()) out = "“" + m->Query + "” · ";
  return out + Count(static_cast<int64_t>(m->Journeys.size()), "journey") + " · " + Count(m->Steps, "step") + " · " +
         Count(m->Requests, "request") + " · " + Count(m->Calls, "endpoint");
}

// Gathers independent lines and joins them at the end, so no line needs to know whether another
// comes before it.
std::string Help(const MergedMap* m) {
  if (!m) return "";
  std::vector<std::string> lines;
  const bool drawn = !m->Journeys.empty();
  if (drawn) {
    // The steps split three ways: of 10 steps with 8 watched and 5 calling, this says 5 of 10,
    // then 3 called nothing and 2 weren't recorded.
    lines.push_back(Number(m->Calling) + " of " + Count(m->Steps, "step") + " called " + serverWords(*m) + ".");
    if (int64_t n = m->Watched - m->Calling; n > 0) lines.push_back(Count(n, "step") + " called nothing.");
    if (int64_t n = m->Steps - m->Watched; n > 0) {
      lines.push_back(counted(n, "step's calls were", "steps' calls were") + " not recorded.");
    }
  } else if (joined(*m) == 0) {
    lines.emplace_back("Only a walk against a local server records each step's calls; fixture walks call none.");
  } else if (!m->Query.empty() && joined(*m) == m->Unmatched) {
    // The joined count isn't zero here, so Unmatched isn't either, and the line quoting the query
    // follows.
    lines.push_back(Count(joined(*m), "journey") + " reached " + serverWords(*m) + ".");
  }
  if (m->Late > 0) {
    lines.push_back(counted(m->Late, "request was", "requests were") + " answered during a later step.");
  }
  if (m->Unmatched > 0 && !m->Query.empty()) {
    lines.push_back(counted(m->Unmatched, "more journey doesn't", "more journeys don't") + " match “" + m->Query + "”.");
  }
  if (m->PastBudget > 0) {
    // A budget of 0 stands for the default, so the sentence names the default, not 0 screens.
    lines.push_back(Count(m->PastBudget, "more journey") + " left off, to stay within " +
                    Number(m->Budget != 0 ? m->Budget : kDefaultBudget) + " screens.");
  }
  if (m->NoScreen > 0) lines.push_back(Count(m->NoScreen, "joined journey") + " kept no screen to hang calls under.");
  if (m->Hidden > 0) {
    lines.push_back(counted(m->Hidden, "joined journey is", "joined journeys are") +
                    " hidden from the map, as agents' captures are.");
  }
  // The fixture wording needs all the others to be fixtures; with 3 of 5, the general line covers
  // all 5. The zero test keeps 0 == 0 from adding a line.
  if (m->Others != 0 && m->Others == m->OthersFixture) {
    lines.push_back(counted(m->Others, "fixture journey calls", "fixture journeys call") + " no server.");
  } else if (m->Others != 0) {
    lines.push_back(counted(m->Others, "other journey wasn't", "other journeys weren't") + " joined to a server.");
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

std::string CoreWords(const MergedMap* m) {
  if (!m || !m->Core) return "";
  const CoreProject& c = *m->Core;
  if (!c.Found || c.Runs <= 0) return c.Why;
  int64_t own = 0;
  // Driven journeys are left out of this count; CoreHelp reports them separately.
  for (const CoreJourney& j : c.Journeys) own += j.Driven ? 0 : 1;
  return Capitalized(c.Name) + "'s own map · " + Count(own, "journey");
}

std::string CoreHelp(const MergedMap* m) {
  if (!m || !m->Core) return "";
  const CoreProject& c = *m->Core;
  // The same test as in CoreWords, so title and help switch to their explanations together.
  if (!c.Found || c.Runs <= 0) return c.WhyHelp;
  std::string out = Capitalized(c.Name) + " is the project " + (c.ProjectName.empty() ? c.Name : c.ProjectName) +
                    ", at " + TildePath(c.Path) + ".";
  std::string own;
  int64_t driven = 0;
  // One pass sorts the journeys: driven ones are only counted, the rest are listed by name.
  for (const CoreJourney& j : c.Journeys) {
    if (j.Driven) {
      ++driven;
      continue;
    }
    if (!own.empty()) own += ", ";
    own += "“" + j.Name + "”";
  }
  if (!own.empty()) out += "\nIts journeys: " + own + ".";
  if (!c.Endpoints.empty()) {
    out += "\nIts own journeys reach " + Count(static_cast<int64_t>(c.Endpoints.size()), "endpoint") +
           "; Server Calls counts the ones this app's journeys call.";
  }
  if (!c.Commits.empty()) {
    out += "\nCaptured at ";
    for (size_t i = 0; i < c.Commits.size(); ++i) {
      if (i > 0) out += ", ";
      out += ShortCommit(c.Commits[i]);
    }
    out += ".";
  }
  if (driven >= 1) {
    out += "\n" + Capitalized(driven == 1 ? "1 record of a walk driven elsewhere"
                                          : Number(driven) + " records of walks driven elsewhere") + ".";
  }
  return out;
}

}  // namespace tandrel::app
