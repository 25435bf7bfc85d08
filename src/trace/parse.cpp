// One trace line to one record: the type is read first, then the record of
// that type from the same parsed document. Lines as the Writer writes them
// are read by the direct decoder straight into their record; any other line,
// and any the direct decoder gives up on, by the general one.
#include "trace/parse.h"

#include "base/format.h"
#include "base/json_codec.h"
#include "text/unicode.h"
#include "trace/errors.h"

namespace tandrel::trace {

// What a line says it is; the rest of the line is read by type.
struct lineHead {
  std::string Type;
};
TANDREL_JSON_DEFINE(lineHead, (Type, "type"))

namespace {

// The decode of one line: the head and then, from the same document, the record.
struct lineDoc {
  bool head_read = false;
  std::string type;
  Record record;
};

template <class T>
base::Status readInto(const base::JsonValue& j, std::optional<T>& slot) {
  slot.emplace();
  return ReadJson(j, *slot);
}

base::Status ReadJson(const base::JsonValue& j, lineDoc& doc) {
  lineHead head;
  TRY_STATUS(ReadJson(j, head));
  doc.head_read = true;
  doc.type = std::move(head.Type);
  Record& r = doc.record;
  if (doc.type == kTypeMeta) return readInto(j, r.Meta);
  if (doc.type == kTypeJourney) return readInto(j, r.Journey);
  if (doc.type == kTypeStep) return readInto(j, r.Step);
  if (doc.type == kTypeAttribution) return readInto(j, r.Attribution);
  if (doc.type == kTypeEnd) return readInto(j, r.End);
  r.Unknown = doc.type;
  return base::Ok();
}

// One of the five type words when the line opens with a "type" key holding
// it as a plain string; else empty. Whatever key folding or repetition the
// rest of the line holds, the record's own reader meets it and gives up.
std::string_view leadingType(std::string_view line) {
  constexpr std::string_view kWritten = "{\"type\":\"";  // as the Writer opens a line
  size_t i = 0;
  auto space = [&] {
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
      ++i;
    }
  };
  auto take = [&](std::string_view s) {
    space();
    if (line.substr(i, s.size()) != s) return false;
    i += s.size();
    return true;
  };
  if (line.starts_with(kWritten)) {
    i = kWritten.size();
  } else if (!take("{") || !take("\"type\"") || !take(":") || !take("\"")) {
    return {};
  }
  const std::string_view rest = line.substr(i);
  for (std::string_view type : {kTypeAttribution, kTypeStep, kTypeJourney, kTypeMeta, kTypeEnd}) {
    if (rest.size() > type.size() && rest[type.size()] == '"' && rest.starts_with(type)) {
      return type;
    }
  }
  return {};
}

template <class T>
bool readDirect(std::string_view line, std::optional<T>& slot) {
  slot.emplace();
  return base::FromJsonDirect(line, *slot);
}

// The direct decode of a line of one of the five types.
bool readDirect(std::string_view line, Record& r) {
  const std::string_view type = leadingType(line);
  if (type == kTypeMeta) return readDirect(line, r.Meta);
  if (type == kTypeJourney) return readDirect(line, r.Journey);
  if (type == kTypeStep) return readDirect(line, r.Step);
  if (type == kTypeAttribution) return readDirect(line, r.Attribution);
  if (type == kTypeEnd) return readDirect(line, r.End);
  return false;
}

}  // namespace

base::Status ParseLineInto(std::string_view line, Record& out) {
  // A line opening with a printable ASCII character other than space is not blank.
  const bool plain_start = !line.empty() && line[0] > ' ' && line[0] < 0x7F;
  if (!plain_start && text::TrimSpace(line).empty()) return base::Ok();
  if (!readDirect(line, out)) {
    lineDoc doc;
    if (base::Status s = base::FromJson(line, doc); !s) {
      return base::Fail(doc.head_read ? base::Errorf("trace: %s record: %w", doc.type, s.error())
                                      : base::Errorf("trace: bad record: %w", s.error()));
    }
    out = std::move(doc.record);
  }
  if (out.Meta) {
    const std::string& schema = out.Meta->Schema;
    if (schema != kSchema && schema != kSchemaOstmere) {
      base::Error refused = base::Errorf("%w %q, want %q", ErrUnsupportedSchema, schema, kSchema);
      return base::Fail(base::Errorf("trace: %s record: %w", kTypeMeta, refused));
    }
  }
  return base::Ok();
}

// Every path returns `out`, so the record is built where the caller gets it.
base::Result<Record> ParseLine(std::string_view line) {
  // Built from a default-initialised record: value-initialising would first
  // clear all of its 2.8 KB.
  Record fresh;
  base::Result<Record> out(std::move(fresh));
  if (base::Status s = ParseLineInto(line, *out); !s) out = base::Fail(std::move(s).error());
  return out;
}

base::Result<Record> LineParser::Parse(std::string_view line) {
  ++line_;
  base::Result<Record> r = ParseLine(line);
  if (!r) {
    r = base::Fail(base::Errorf("line %d: %w", line_, r.error()));
  } else if (r->Meta) {
    if (meta_seen_) {
      r = base::Fail(
          base::Errorf("line %d: %w (it names run %.200q)", line_, ErrSecondMeta, r->Meta->Run));
    } else {
      meta_seen_ = true;
    }
  }
  return r;
}

base::Error LineParser::OverLong() {
  ++line_;
  return base::Errorf("line %d: %w", line_, ErrLineTooLong);
}

}  // namespace tandrel::trace
