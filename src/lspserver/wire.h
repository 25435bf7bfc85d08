// The protocol's records as this server reads and writes them. Only the
// members the server uses are named; reading ignores every other key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tandrel::lspserver {

// Handshake, as read.
struct showDocumentCaps {
  // Starts false, as do the other capability flags, so a feature the client doesn't mention counts
  // as unsupported.
  bool Support = false;
};
struct windowCaps {
  showDocumentCaps ShowDocument;
};
struct codeLensWorkspaceCaps {
  bool RefreshSupport = false;
};
struct workspaceCaps {
  codeLensWorkspaceCaps CodeLens;
};
struct tandrelCaps {
  // Read from experimental.tandrel.decorations, the protocol's place for abilities outside the
  // standard.
  bool Decorations = false;
};
struct experimentalCaps {
  tandrelCaps Tandrel;
};
struct clientCapabilities {
  windowCaps Window;
  workspaceCaps Workspace;
  experimentalCaps Experimental;
};
struct workspaceFolder {
  std::string URI;
};
struct initializeParams {
  // The protocol has three ways to name the opened folder, and clients differ in which they send,
  // so all three are kept. An empty string here means that no root URI is known.
  std::string RootURI;
  std::string RootPath;
  std::vector<workspaceFolder> WorkspaceFolders;
  clientCapabilities Capabilities;
};
// Each declaration pairs with a definition in wire.cpp; a new record needs both.
TANDREL_JSON_DECLARE(showDocumentCaps);
TANDREL_JSON_DECLARE(windowCaps);
TANDREL_JSON_DECLARE(codeLensWorkspaceCaps);
TANDREL_JSON_DECLARE(workspaceCaps);
TANDREL_JSON_DECLARE(tandrelCaps);
TANDREL_JSON_DECLARE(experimentalCaps);
TANDREL_JSON_DECLARE(clientCapabilities);
TANDREL_JSON_DECLARE(workspaceFolder);
TANDREL_JSON_DECLARE(initializeParams);

// Handshake, as written.
struct textDocumentSyncOptions {
  bool OpenClose = false;
  // The protocol's sync kind: 0 asks for no changes, 1 for the full text, 2 for incremental edits.
  int64_t Change = 0;
};
struct codeLensOptions {
  bool ResolveProvider = false;
};
struct executeCommandOptions {
  std::vector<std::string> Commands;
};
struct serverCapabilities {
  textDocumentSyncOptions TextDocumentSync;
  bool HoverProvider = false;
  // Presence itself announces the feature: an unset value drops the key, while a set one with
  // ResolveProvider false still offers lenses.
  std::optional<codeLensOptions> CodeLensProvider;
  bool CodeActionProvider = false;
  // Unset drops the key, so no commands are announced.
  std::optional<executeCommandOptions> ExecuteCommandProvider;
};
struct serverInfo {
  std::string Name;
  std::string Version;
};
struct initializeResult {
  serverCapabilities Capabilities;
  serverInfo ServerInfo;
};
TANDREL_JSON_DECLARE(textDocumentSyncOptions);
TANDREL_JSON_DECLARE(codeLensOptions);
TANDREL_JSON_DECLARE(executeCommandOptions);
TANDREL_JSON_DECLARE(serverCapabilities);
TANDREL_JSON_DECLARE(serverInfo);
TANDREL_JSON_DECLARE(initializeResult);

// Documents and positions.
struct position {
  int64_t Line = 0;
  // Counted in UTF-16 code units unless another encoding was negotiated, so it is not a byte
  // offset into UTF-8 text.
  int64_t Character = 0;
  bool operator==(const position&) const = default;
};
struct range {
  position Start;
  // Exclusive: a range from character 2 to 5 covers characters 2, 3 and 4.
  position End;
  bool operator==(const range&) const = default;
};
struct textDocumentIdentifier {
  std::string URI;
};
struct textDocumentItem {
  std::string URI;
  int64_t Version = 0;
  std::string Text;
};
struct versionedTextDocumentIdentifier {
  std::string URI;
  int64_t Version = 0;
};
struct contentChange {
  base::RawJson Range;  // absent (or null): the change is the whole text
  std::string Text;
};
struct didOpenParams {
  textDocumentItem TextDocument;
};
struct didChangeParams {
  versionedTextDocumentIdentifier TextDocument;
  // Order matters: each change applies to the text left by the one before it.
  std::vector<contentChange> ContentChanges;
};
struct didCloseParams {
  textDocumentIdentifier TextDocument;
};
struct textDocumentPositionParams {
  textDocumentIdentifier TextDocument;
  position Position;
};
struct codeLensParams {
  textDocumentIdentifier TextDocument;
};
struct codeActionParams {
  textDocumentIdentifier TextDocument;
  range Range;
};
struct ranLinesParams {
  textDocumentIdentifier TextDocument;
};
struct executeCommandParams {
  std::string Command;
  // Kept as raw JSON because the shape of the arguments depends on the command, so decoding has to
  // wait until the command is known.
  std::vector<base::RawJson> Arguments;
};
TANDREL_JSON_DECLARE(position);
TANDREL_JSON_DECLARE(range);
TANDREL_JSON_DECLARE(textDocumentIdentifier);
TANDREL_JSON_DECLARE(textDocumentItem);
TANDREL_JSON_DECLARE(versionedTextDocumentIdentifier);
TANDREL_JSON_DECLARE(contentChange);
TANDREL_JSON_DECLARE(didOpenParams);
TANDREL_JSON_DECLARE(didChangeParams);
TANDREL_JSON_DECLARE(didCloseParams);
TANDREL_JSON_DECLARE(textDocumentPositionParams);
TANDREL_JSON_DECLARE(codeLensParams);
TANDREL_JSON_DECLARE(codeActionParams);
TANDREL_JSON_DECLARE(ranLinesParams);
TANDREL_JSON_DECLARE(executeCommandParams);

// What the server sends.
struct command {
  std::string Title;
  std::string Command;
  std::vector<base::RawJson> Arguments;
};
struct codeLens {
  // Member and type differ only in the case of the first letter, here and in the records below, so
  // the capital must be kept.
  range Range;
  command Command;
};
struct codeAction {
  std::string Title;
  command Command;
};
struct markupContent {
  std::string Kind;
  std::string Value;
};
struct hover {
  markupContent Contents;
};
struct ranLine {
  int64_t Line = 0;
  std::string How;
};
struct ranLinesResult {
  std::vector<ranLine> Lines;
  // Written even when false, so a reader can tell an uncovered file from a covered one with an
  // empty line list.
  bool Covered = false;
};
struct codeDescription {
  std::string Href;
};
struct diagnostic {
  range Range;
  int64_t Severity = 0;
  std::string Code;
  // Optional as a whole, so a diagnostic without a link sends no codeDescription object rather
  // than one with an empty href.
  std::optional<codeDescription> CodeDescription;
  std::string Source;
  std::string Message;
  std::vector<int64_t> Tags;
};
struct publishDiagnosticsParams {
  std::string URI;
  // Optional rather than 0, because 0 can be a real document version.
  std::optional<int64_t> Version;
  // An empty list is still sent as []: publishing replaces the earlier diagnostics for the URI, so
  // this is how they are cleared.
  std::vector<diagnostic> Diagnostics;
};
struct showMessageParams {
  int64_t Type = 0;
  std::string Message;
};
struct showDocumentParams {
  std::string URI;
  bool External = false;
};
struct focusStep {
  // The one key of a step that is written even when empty; the other three are left out then.
  std::string ID;
  std::string FrameID;
  std::string Label;
  std::string Link;
  // Compares all four members, so a step with the same ID but a new label counts as different.
  bool operator==(const focusStep&) const = default;
};
struct focusParams {
  std::string Folder;
  // Its key isn't marked for omission, unlike the optional members of the other records.
  std::optional<focusStep> Step;
};
TANDREL_JSON_DECLARE(command);
TANDREL_JSON_DECLARE(codeLens);
TANDREL_JSON_DECLARE(codeAction);
TANDREL_JSON_DECLARE(markupContent);
TANDREL_JSON_DECLARE(hover);
TANDREL_JSON_DECLARE(ranLine);
TANDREL_JSON_DECLARE(ranLinesResult);
TANDREL_JSON_DECLARE(codeDescription);
TANDREL_JSON_DECLARE(diagnostic);
TANDREL_JSON_DECLARE(publishDiagnosticsParams);
TANDREL_JSON_DECLARE(showMessageParams);
TANDREL_JSON_DECLARE(showDocumentParams);
TANDREL_JSON_DECLARE(focusStep);
TANDREL_JSON_DECLARE(focusParams);

// A list the server sends: [] when empty, never null.
template <class T>
base::Result<std::string> listJson(const std::vector<T>& items) {
  // Answers before the encoder sees the list, so the empty case doesn't depend on how ToJson
  // writes an empty vector.
  if (items.empty()) return std::string("[]");
  return base::ToJson(items);
}

}  // namespace tandrel::lspserver
