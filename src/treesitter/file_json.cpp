// JSON of decoded records, for the probe program and tests that print them.
#include "base/json_codec.h"
#include "treesitter/file.h"

namespace tandrel::treesitter {

// Binds the fields of four record types to their JSON keys, one hand-kept list per type, with keys
// spelled like the fields. A field added to a struct needs an entry here as well, because the
// lists are not derived from the struct. Stats and Range mark none of their fields kOmitEmpty;
// Decl and Ref mark optional text, flags and LambdaStart. Parent, ParamCount, From and Args go
// unmarked: their default is -1, while 0 is a real value, such as the first declaration or an
// empty parameter list, so the two must stay distinct.
TANDREL_JSON_DEFINE(Stats, (SrcBytes, "SrcBytes"), (Nodes, "Nodes"), (HasError, "HasError"),
                    (ErrorNodes, "ErrorNodes"), (MissingNodes, "MissingNodes"),
                    (ErrorBytes, "ErrorBytes"), (MaxDepth, "MaxDepth"),
                    (DeclsInError, "DeclsInError"), (InjectedBytes, "InjectedBytes"),
                    (InjectedNodes, "InjectedNodes"), (InjectedErrorNodes, "InjectedErrorNodes"),
                    (InjectedMissingNodes, "InjectedMissingNodes"),
                    (InjectedErrorBytes, "InjectedErrorBytes"), (ParseMicros, "ParseMicros"),
                    (WalkMicros, "WalkMicros"), (PeakBytes, "PeakBytes"))

TANDREL_JSON_DEFINE(Range, (StartByte, "StartByte"), (EndByte, "EndByte"), (StartRow, "StartRow"),
                    (StartCol, "StartCol"), (EndRow, "EndRow"), (EndCol, "EndCol"))

TANDREL_JSON_DEFINE(Decl, (Kind, "Kind"), (NodeType, "NodeType"), (Parent, "Parent"),
                    (Range, "Range"), (Name, "Name"), (NameStart, "NameStart"),
                    (NameEnd, "NameEnd"), (Params, "Params", kOmitEmpty),
                    (ParamsCut, "ParamsCut", kOmitEmpty), (ParamCount, "ParamCount"),
                    (Receiver, "Receiver", kOmitEmpty), (Attrs, "Attrs", kOmitEmpty),
                    (Static, "Static", kOmitEmpty), (Exported, "Exported", kOmitEmpty),
                    (DefaultExport, "DefaultExport", kOmitEmpty),
                    (InError, "InError", kOmitEmpty), (BlockLocal, "BlockLocal", kOmitEmpty))

TANDREL_JSON_DEFINE(Ref, (Kind, "Kind"), (From, "From"), (Name, "Name"),
                    (Qualifier, "Qualifier", kOmitEmpty), (Alias, "Alias", kOmitEmpty),
                    (Row, "Row"), (Col, "Col"), (NameStart, "NameStart"),
                    (InError, "InError", kOmitEmpty), (Wildcard, "Wildcard", kOmitEmpty),
                    (Relative, "Relative", kOmitEmpty), (Implicit, "Implicit", kOmitEmpty),
                    (Default, "Default", kOmitEmpty), (Reexport, "Reexport", kOmitEmpty),
                    (Local, "Local", kOmitEmpty), (Module, "Module", kOmitEmpty),
                    (Args, "Args"), (Lambda, "Lambda", kOmitEmpty),
                    (LambdaQualifier, "LambdaQualifier", kOmitEmpty),
                    (LambdaStart, "LambdaStart", kOmitEmpty))

}  // namespace tandrel::treesitter
