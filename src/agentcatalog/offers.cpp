// Offers and install plans, computed afresh from the feed each time.
#include "agentcatalog/offers.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "paths/paths.h"
#include "text/unicode.h"
#include "weburl/url.h"

namespace tandrel::agentcatalog {

// Turns the registry feed into offers, each holding either an install plan or the reason it can't
// be installed. Offers parses the feed and passes the first record of each plain id to offerOf,
// which cleans the texts, checks the record and lets planHow choose npx, then uvx, then a download
// vetted by planBinary. PlanInstall goes through the same steps again and returns the plan for one
// id. An empty Reason is what marks an offer as installable, so every refusal has to set one.
constexpr size_t kMaxAuthors = 8;

// Blanks go first, or the prefix would not be at the front: " sha256:AB12cd " ends as "ab12cd".
std::string normalChecksum(std::string_view sha256) {
  std::string_view s = text::TrimSpace(sha256);
  if (s.starts_with("sha256:")) s.remove_prefix(7);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

base::Result<std::vector<Offer>> Offers(std::string_view feed, const Finder& finder,
                                        std::string_view platform_key) {
  auto records = parseFeed(feed);
  if (!records) return base::Fail(base::Errorf("the registry can't be read: %w", records.error()));
  std::vector<Offer> offers;
  std::vector<std::string_view> offered;
  for (const auto& r : *records) {
    // The first record with an id wins, even if its offer turns out not to be installable. The
    // views in offered point into records, which must stay unchanged during the loop.
    if (std::find(offered.begin(), offered.end(), r.ID) != offered.end() || !IsPlainID(r.ID)) continue;
    offered.push_back(r.ID);
    offers.push_back(offerOf(finder, r, platform_key));
  }
  return offers;
}

Offer offerOf(const Finder& finder, const registryAgent& r, std::string_view platform_key) {
  Offer o;
  o.ID = r.ID;
  o.Name = cleanText(r.Name, 80);
  if (o.Name.empty()) o.Name = r.ID;
  o.Version = cleanText(r.Version, 40);
  o.Description = cleanText(r.Description, 400);
  // The raw texts are judged here, so a description "a\nb" is refused although the offer still
  // carries its cleaned form. The plan stays empty in that case.
  if (!check(r) || !checkTexts({r.Version, r.Description, r.Repository, r.License})) {
    o.Reason = "Its registry entry breaks a rule";
    return o;
  }
  Plan& p = o.Plan;
  p.ID = o.ID;
  p.Name = o.Name;
  p.Version = o.Version;
  // The cap counts authors read, not authors kept, so a blank name uses up a place.
  for (size_t i = 0; i < r.Authors.size() && i < kMaxAuthors; ++i) {
    std::string a = cleanText(r.Authors[i], 80);
    if (!a.empty()) p.Authors.push_back(std::move(a));
  }
  p.Repository = cleanText(r.Repository, 200);
  p.License = cleanText(r.License, 80);
  std::tie(o.How, o.Reason) = planHow(p, finder, r, platform_key);
  return o;
}

std::pair<std::string, std::string> planHow(Plan& plan, const Finder& finder,
                                            const registryAgent& r, std::string_view platform_key) {
  std::string reason;
  const std::pair<std::string_view, const std::optional<runner>*> runners[] = {
      {kNpx, &r.Distribution.Npx}, {kUvx, &r.Distribution.Uvx}};
  // A missing runner doesn't end the search: with only uvx found, a record offering both sets
  // reason to "Needs npx", then returns uvx with an empty reason.
  for (const auto& [kind, run] : runners) {
    if (!*run) continue;
    auto found = findProgram(finder, kind);
    if (!found) {
      if (reason.empty()) reason = "Needs " + std::string(kind);
      continue;
    }
    const runner& rn = **run;
    plan.Kind = std::string(kind);
    plan.Argv = launchLine(*found, kind, rn.Package, rn.Args);
    plan.entry = Entry{.ID = plan.ID, .Name = plan.Name, .Version = r.Version, .Kind = plan.Kind,
                       .Package = rn.Package, .Args = rn.Args, .Env = rn.Env};
    return {std::string(kind), ""};
  }
  if (auto download = build(r.Distribution, platform_key)) {
    // A build that fails its checks reports its own message, which takes the place of any "Needs
    // npx" noted above.
    if (auto st = planBinary(plan, r, *download); !st) return {"", st.error().Message()};
    return {"Download", ""};
  }
  return {"", reason.empty() ? "No build for this system" : reason};
}

// The plan is written only after the last check, so a refused download leaves no Kind, URL or
// Folder in it.
base::Status planBinary(Plan& plan, const registryAgent& r, const binaryBuild& d) {
  auto url = weburl::Parse(d.Archive);
  if (!url || url->scheme != "https" || url->Hostname().empty()) {
    return base::Fail(base::Error("Its download isn't an HTTPS address"));
  }
  if (!checkLaunch({d.Archive, d.Cmd, d.SHA256}, d.Args, d.Env)) {
    return base::Fail(base::Error("Its registry entry breaks a rule"));
  }
  if (!paths::IsLocal(slashPath(d.Cmd))) return base::Fail(base::Error("Its program isn't inside its folder"));
  // The version becomes a folder name below the agent's id, hence a rule that npx and uvx records
  // don't have to meet.
  if (!IsPlainName(r.Version)) return base::Fail(base::Error("Its version isn't a plain name"));
  // Normalised before the test for empty, so a bare "sha256:" counts as no checksum.
  const std::string checksum = normalChecksum(d.SHA256);
  // No download runs unchecked: without a published checksum nothing is offered.
  if (checksum.empty()) return base::Fail(base::Error("Its download has no checksum"));
  plan.Kind = std::string(kBinary);
  plan.URL = d.Archive;
  plan.Checksum = checksum;
  plan.Folder = Folder(plan.ID, r.Version);
  plan.entry = Entry{.ID = plan.ID, .Name = plan.Name, .Version = r.Version, .Kind = plan.Kind,
                     .URL = d.Archive, .SHA256 = checksum, .Cmd = d.Cmd, .Args = d.Args, .Env = d.Env};
  return base::Ok();
}

base::Result<Plan> PlanInstall(std::string_view feed, std::string_view id, const Finder& finder,
                               std::string_view platform_key) {
  auto offers = TRY(Offers(feed, finder, platform_key));
  for (auto& o : offers) {
    if (o.ID != id) continue;
    if (!o.Installable()) {
      // The message adds its own full stop, so one at the end of the reason is dropped first.
      std::string_view reason = o.Reason;
      if (reason.ends_with('.')) reason.remove_suffix(1);
      return base::Fail(base::Errorf("%s can't be installed: %s.", o.Name, reason));
    }
    return std::move(o.Plan);
  }
  return base::Fail(base::Error("That agent isn't in the registry."));
}

}  // namespace tandrel::agentcatalog
