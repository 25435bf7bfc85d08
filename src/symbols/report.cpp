/*
 * Ties the fields of the index report, its file counts and the failure object to their JSON names.
 * Some names differ from the fields: ByEdge becomes "edgesByProvenance", and the lists Skipped and
 * Folders become "skippedFiles" and "skippedFolders", while "skipped" is a count inside "files".
 * Renaming a string here changes what a reader of the report must look for.
 */
#include "symbols/report.h"

#include "base/json_codec.h"

namespace tandrel::symbols {

// Counts of 0 are written, except for the two with kOmitEmpty, where a missing name means 0.
TANDREL_JSON_DEFINE(FileCounts, (Seen, "seen"), (Parsed, "parsed"), (Unchanged, "unchanged"),
                    (Removed, "removed"), (Skipped, "skipped"),
                    (FoldersSkipped, "foldersSkipped", base::kOmitEmpty),
                    (HitLimit, "hitLimit", base::kOmitEmpty))
TANDREL_JSON_DEFINE(IndexReport, (Schema, "schema"), (Dir, "dir"), (DB, "db"),
                    (Project, "project"), (Parser, "parser"), (Rebuilt, "rebuilt", base::kOmitEmpty),
                    (Files, "files"), (Symbols, "symbols"), (Refs, "refs"), (Edges, "edges"),
                    (Unresolved, "unresolved"), (ByEdge, "edgesByProvenance", base::kOmitEmpty),
                    (Languages, "languages", base::kEmptyAsArray),
                    (WorstFiles, "worstFiles", base::kOmitEmpty),
                    (Skipped, "skippedFiles", base::kOmitEmpty),
                    (Folders, "skippedFolders", base::kOmitEmpty), (Seconds, "seconds"),
                    (ParseSec, "parseSeconds"), (ResolveSec, "resolveSeconds"),
                    (WriteSec, "writeSeconds"), (LoadAverage, "loadAverage", base::kOmitEmpty))
TANDREL_JSON_DEFINE(IndexFailure, (Error, "error"), (Schema, "schema"))

}  // namespace tandrel::symbols
