// The code behind a server call: the resolvers of a GraphQL operation's root
// fields (found through the client's own .graphql documents at the capture's
// commit), the controller action, or the controller's own code; and the
// small GraphQL reader that finds each operation's root fields.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/code/server_calls.h"

namespace tandrel::app {

// The GraphQL documents of each commit an open project has read.
struct gqlCache {
  std::mutex mu;  // held only to look up and to store
  std::map<std::string, std::shared_ptr<const gqlDocuments>, std::less<>> docs;
};

// The code spots behind one call, each pair of file and symbol once.
std::vector<CodeSpot> codeFor(const std::vector<model::Attribution>& attributions, const gqlDocuments* docs,
                              const ServerCall& call);
// The root field a resolver symbol such as "QueryType.feed" answers, or empty.
std::string rootField(std::string_view symbol, std::string_view kind);

// The token texts of a document; strings stand as `"` or `"""`. The views
// point into text (or at constants).
std::vector<std::string_view> gqlTokens(std::string_view text);
struct gqlSelected {
  std::vector<std::string> fields;   // root fields, each once
  std::vector<std::string> spreads;  // fragments spread at the root
  size_t next = 0;                   // the index after the selection
};
// The selection that opens at tokens[at]; nothing when it is not "{".
gqlSelected gqlSelection(const std::vector<std::string_view>& tokens, size_t at);
// The named operations of a document, in document order (File left empty).
std::vector<GQLOperation> ParseGQLOperations(std::string_view text);

// The client's documents at a commit, read once per open project and then
// shared (never null).
std::shared_ptr<const gqlDocuments> graphqlOperations(const base::Context& ctx, Project& p, std::string_view commit);

}  // namespace tandrel::app
