// The JSON of the protocol's records.
#include "lspserver/wire.h"

#include "base/json_codec.h"

namespace tandrel::lspserver {

// Binds each record's members to the JSON keys used on the wire, one definition for each type the
// header declares. The quoted key is what the editor sees, so a member can be renamed freely but
// its key can't. A member added to a struct needs a pair here too, or it never reaches the JSON.
// Nested records follow nested objects: capabilities.window.showDocument.support lands in
// Capabilities.Window.ShowDocument.Support. kOmitEmpty marks keys that are left out when there is
// nothing to say, and kEmptyAsArray marks lists the editor must receive as [] even when empty.
TANDREL_JSON_DEFINE(showDocumentCaps, (Support, "support"))
TANDREL_JSON_DEFINE(windowCaps, (ShowDocument, "showDocument"))
TANDREL_JSON_DEFINE(codeLensWorkspaceCaps, (RefreshSupport, "refreshSupport"))
TANDREL_JSON_DEFINE(workspaceCaps, (CodeLens, "codeLens"))
TANDREL_JSON_DEFINE(tandrelCaps, (Decorations, "decorations"))
TANDREL_JSON_DEFINE(experimentalCaps, (Tandrel, "tandrel"))
TANDREL_JSON_DEFINE(clientCapabilities,
                    (Window, "window"),
                    (Workspace, "workspace"),
                    (Experimental, "experimental"))
TANDREL_JSON_DEFINE(workspaceFolder, (URI, "uri"))
TANDREL_JSON_DEFINE(initializeParams,
                    (RootURI, "rootUri"),
                    (RootPath, "rootPath"),
                    (WorkspaceFolders, "workspaceFolders"),
                    (Capabilities, "capabilities"))

TANDREL_JSON_DEFINE(textDocumentSyncOptions, (OpenClose, "openClose"), (Change, "change"))
TANDREL_JSON_DEFINE(codeLensOptions, (ResolveProvider, "resolveProvider"))
TANDREL_JSON_DEFINE(executeCommandOptions, (Commands, "commands"))
TANDREL_JSON_DEFINE(serverCapabilities,
                    (TextDocumentSync, "textDocumentSync"),
                    (HoverProvider, "hoverProvider"),
                    (CodeLensProvider, "codeLensProvider", kOmitEmpty),
                    (CodeActionProvider, "codeActionProvider"),
                    (ExecuteCommandProvider, "executeCommandProvider", kOmitEmpty))
TANDREL_JSON_DEFINE(serverInfo, (Name, "name"), (Version, "version", kOmitEmpty))
TANDREL_JSON_DEFINE(initializeResult, (Capabilities, "capabilities"), (ServerInfo, "serverInfo"))

TANDREL_JSON_DEFINE(position, (Line, "line"), (Character, "character"))
TANDREL_JSON_DEFINE(range, (Start, "start"), (End, "end"))
TANDREL_JSON_DEFINE(textDocumentIdentifier, (URI, "uri"))
TANDREL_JSON_DEFINE(textDocumentItem, (URI, "uri"), (Version, "version"), (Text, "text"))
TANDREL_JSON_DEFINE(versionedTextDocumentIdentifier, (URI, "uri"), (Version, "version"))
TANDREL_JSON_DEFINE(contentChange, (Range, "range", kOmitEmpty), (Text, "text"))
TANDREL_JSON_DEFINE(didOpenParams, (TextDocument, "textDocument"))
TANDREL_JSON_DEFINE(didChangeParams,
                    (TextDocument, "textDocument"),
                    (ContentChanges, "contentChanges"))
TANDREL_JSON_DEFINE(didCloseParams, (TextDocument, "textDocument"))
TANDREL_JSON_DEFINE(textDocumentPositionParams,
                    (TextDocument, "textDocument"),
                    (Position, "position"))
TANDREL_JSON_DEFINE(codeLensParams, (TextDocument, "textDocument"))
TANDREL_JSON_DEFINE(codeActionParams, (TextDocument, "textDocument"), (Range, "range"))
TANDREL_JSON_DEFINE(ranLinesParams, (TextDocument, "textDocument"))
TANDREL_JSON_DEFINE(executeCommandParams, (Command, "command"), (Arguments, "arguments"))

TANDREL_JSON_DEFINE(command,
                    (Title, "title"),
                    (Command, "command"),
                    (Arguments, "arguments", kOmitEmpty))
TANDREL_JSON_DEFINE(codeLens, (Range, "range"), (Command, "command"))
TANDREL_JSON_DEFINE(codeAction, (Title, "title"), (Command, "command"))
TANDREL_JSON_DEFINE(markupContent, (Kind, "kind"), (Value, "value"))
TANDREL_JSON_DEFINE(hover, (Contents, "contents"))
TANDREL_JSON_DEFINE(ranLine, (Line, "line"), (How, "how"))
TANDREL_JSON_DEFINE(ranLinesResult, (Lines, "lines", kEmptyAsArray), (Covered, "covered"))
TANDREL_JSON_DEFINE(codeDescription, (Href, "href"))
TANDREL_JSON_DEFINE(diagnostic,
                    (Range, "range"),
                    (Severity, "severity"),
                    (Code, "code", kOmitEmpty),
                    (CodeDescription, "codeDescription", kOmitEmpty),
                    (Source, "source"),
                    (Message, "message"),
                    (Tags, "tags", kOmitEmpty))
TANDREL_JSON_DEFINE(publishDiagnosticsParams,
                    (URI, "uri"),
                    (Version, "version", kOmitEmpty),
                    (Diagnostics, "diagnostics", kEmptyAsArray))
TANDREL_JSON_DEFINE(showMessageParams, (Type, "type"), (Message, "message"))
TANDREL_JSON_DEFINE(showDocumentParams, (URI, "uri"), (External, "external"))
TANDREL_JSON_DEFINE(focusStep,
                    (ID, "id"),
                    (FrameID, "frameId", kOmitEmpty),
                    (Label, "label", kOmitEmpty),
                    (Link, "link", kOmitEmpty))
TANDREL_JSON_DEFINE(focusParams, (Folder, "folder"), (Step, "step"))

}  // namespace tandrel::lspserver
