// The server calls of a project's steps: each step's join file (the requests a
// local server answered while the step ran, tied to the requests it sent)
// turned into calls grouped by endpoint, with the counts that say how sure
// the join is, and the server repositories those calls went to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "coreproto/messages.h"
#include "model/capture.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

class Project;
struct CoreProject;  // core_project.h

// One piece of server code behind a call.
struct CodeSpot {
  std::string File{};
  std::string Symbol{};
  int64_t Line = 0;
  std::string Why{};  // why this code is behind the call
  std::string By{};   // how the call was tied to it

  // The file's base name, with ":" and the line when it is known.
  std::string Where() const;
  // The same made in out, which is empty.
  void PutWhere(std::string& out) const;
  bool operator==(const CodeSpot&) const = default;
};

// One operation of the client's GraphQL documents.
struct GQLOperation {
  std::string Name{};
  std::string Kind{};  // "query", "mutation" or "subscription"
  std::vector<std::string> Fields{};
  std::string File{};
  bool operator==(const GQLOperation&) const = default;
};

// The GraphQL documents of one commit.
struct gqlDocuments {
  std::map<std::string, GQLOperation> ops{};
  std::vector<std::string> files{};
};

// One endpoint a step called.
struct ServerCall {
  std::string Key{};  // controller#action, then " " and the operation when there is one
  std::string Operation{};
  std::string Kind{};
  std::string Controller{};
  std::string Action{};
  std::string Method{};
  std::string Path{};
  int64_t Requests = 0;
  std::vector<int64_t> Statuses{};  // distinct, non-zero, first seen first
  double Ms = 0;
  std::vector<std::string> Written{};
  std::vector<std::string> RequestIDs{};
  bool Unsure = false;
  std::vector<CodeSpot> Code{};
  std::string Repo{};
  std::string Commit{};

  // The operation, else controller#action.
  std::string Name() const;
  bool operator==(const ServerCall&) const = default;
};

using JoinRequest = coreproto::JoinRequest;

// The server calls of one step.
struct StepCalls {
  int64_t Sent = 0;
  int64_t SentWithID = 0;
  int64_t Served = 0;
  int64_t ByID = 0;
  int64_t ByWindow = 0;
  int64_t Foreign = 0;
  std::vector<ServerCall> Calls{};
  std::vector<ServerCall> Late{};  // answered now, sent by an earlier step
  int64_t Unsure = 0;            // requests that may be an earlier step's
  int64_t requests = 0;
  int64_t late = 0;
  int64_t Asserted = 0;  // requests taken from the step's asserted server events
  int64_t Files = 0;
  int64_t Lines = 0;
  std::string Repo{};
  std::string Commit{};

  int64_t Requests() const { return requests; }
  int64_t LateRequests() const { return late; }
  // Requests sent with an id that no answer was joined to by id.
  int64_t Unanswered() const { return SentWithID > ByID ? SentWithID - ByID : 0; }
  bool Called() const { return !Calls.empty() || Sent > 0; }

  // Splits the requests into the step's own and late ones and merges them.
  void add(const std::vector<JoinRequest>& reqs);
  // Falls back to the server events the step's action asserted when the
  // join counted answers but listed none.
  void addAsserted(const store::StepView& step);
  // Fills Kind and Code of every call; docs may be null.
  void addCode(const std::vector<model::Attribution>& attributions, const gqlDocuments* docs);
  bool operator==(const StepCalls&) const = default;
};

// The server calls of the project's steps, read with every snapshot.
struct ServerCalls {
  std::map<std::string, StepCalls> steps;
  std::string server;  // the main server repository, the first of servers
  std::vector<std::string> servers;  // most used first
  std::shared_ptr<const CoreProject> core;  // the main server's own project; null without a server
  std::map<std::string, std::shared_ptr<const CoreProject>> cores;  // by server repository
};

inline constexpr std::string_view kJoinSchema = "tandrel.join/1";

// One join file; an error for bad JSON or a schema of another format.
base::Result<StepCalls> parseJoin(std::string_view bytes);
// The list with the request merged into the call of its key (one call per
// operation the request carries).
void addRequest(std::vector<ServerCall>& calls, bool unsure, const JoinRequest& req);
// The request records of the "server: ..." lines among events.
std::vector<JoinRequest> eventRequests(const std::vector<std::string>& events);
// The requests of one "rails-window" document; none when it does not decode.
std::vector<JoinRequest> windowRequests(std::string_view bytes);
// Repositories by count, highest first, then by text.
std::vector<std::string> serversOf(const std::map<std::string, int64_t>& counts);

// Every step's first join file; only steps is filled.
base::Result<ServerCalls> readJoins(const base::Context& ctx, Project& p);
// Server calls of the view's steps; an error fails the snapshot load.
base::Result<ServerCalls> loadServerCalls(const base::Context& ctx, Project& p,
                                          const store::ProjectView& view);

}  // namespace tandrel::app
