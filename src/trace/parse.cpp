// One trace line to one record: the type is read first, then the record of
// that type from the same parsed document.
#include "trace/parse.h"

#include "base/format.h"
#include "base/json_codec.h"
#include "trace/errors.h"
#include "trace/space.h"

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

}  // namespace

base::Result<Record> ParseLine(std::string_view line) {
  if (detail::TrimSpace(line).empty()) return Record{};
  lineDoc doc;
  if (base::Status s = base::FromJson(line, doc); !s) {
    if (!doc.head_read) return base::Fail(base::Errorf("trace: bad record: %w", s.error()));
    return base::Fail(base::Errorf("trace: %s record: %w", doc.type, s.error()));
  }
  if (doc.record.Meta) {
    const std::string& schema = doc.record.Meta->Schema;
    if (schema != kSchema && schema != kSchemaOstmere) {
      base::Error refused = base::Errorf("%w %q, want %q", ErrUnsupportedSchema, schema, kSchema);
      return base::Fail(base::Errorf("trace: %s record: %w", kTypeMeta, refused));
    }
  }
  return std::move(doc.record);
}

base::Result<Record> LineParser::Parse(std::string_view line) {
  ++line_;
  auto r = ParseLine(line);
  if (!r) return base::Fail(base::Errorf("line %d: %w", line_, r.error()));
  if (r->Meta) {
    if (meta_seen_) {
      return base::Fail(
          base::Errorf("line %d: %w (it names run %.200q)", line_, ErrSecondMeta, r->Meta->Run));
    }
    meta_seen_ = true;
  }
  return r;
}

base::Error LineParser::OverLong() {
  ++line_;
  return base::Errorf("line %d: %w", line_, ErrLineTooLong);
}

}  // namespace tandrel::trace
