// The host's records as one JSON object: what progsim's --json writes.
#include "sim/host/SimHost.h"

#include <cinttypes>
#include <cstdio>

#include "sim/JsonText.h"

namespace sim {

std::string SimHost::ToJson(const std::string& extra_fields) const {
  std::string out;
  out.reserve(256 + m_events.size() * 80);
  out += '{';
  JsonField(out, "time_us", m_clock.NowUs());

  out += ',';
  JsonKey(out, "events");
  out += '[';
  for (size_t i = 0; i < m_events.size(); ++i) {
    const HostEvent& e = m_events[i];
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "kind", std::string(HostEventKindName(e.kind)));
    out += ',';
    JsonField(out, "time_us", e.time_us);
    out += ",\"args\":[";
    JsonU(out, e.arg0);
    out += ',';
    JsonU(out, e.arg1);
    out += ',';
    JsonU(out, e.arg2);
    out += ',';
    JsonU(out, e.arg3);
    out += "],\"result\":";
    JsonI(out, e.result);
    if (e.ptr != 0) {
      char text[24];
      std::snprintf(text, sizeof text, "0x%" PRIxPTR, e.ptr);
      out += ',';
      JsonField(out, "ptr", std::string(text));
    }
    if (!e.name.empty()) {
      out += ',';
      JsonField(out, "name", e.name);
    }
    if (!e.text.empty()) {
      out += ',';
      JsonField(out, "text", e.text);
    }
    if (!e.file.empty()) {
      out += ',';
      JsonField(out, "file", e.file);
    }
    out += '}';
  }
  out += "],";

  JsonKey(out, "counts");
  out += '{';
  bool first = true;
  for (size_t k = 0; k < m_counts.size(); ++k) {
    if (m_counts[k] == 0) continue;
    if (!first) out += ',';
    first = false;
    JsonField(out, HostEventKindName(static_cast<HostEventKind>(k)), m_counts[k]);
  }
  out += "},";

  JsonStrings(out, "event_log", m_event_log);
  out += ',';

  JsonKey(out, "fail_reports");
  out += '[';
  for (size_t i = 0; i < m_fail_reports.size(); ++i) {
    const FailReport& r = m_fail_reports[i];
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "op", static_cast<uint64_t>(r.op));
    out += ',';
    JsonField(out, "mask", r.mask);
    out += ',';
    JsonField(out, "address", r.address);
    out += ',';
    JsonField(out, "data", r.data);
    out += ',';
    JsonField(out, "answer", r.answer);
    out += ',';
    JsonField(out, "time_us", r.time_us);
    out += '}';
  }
  out += "],";

  JsonKey(out, "errors");
  out += '[';
  for (size_t i = 0; i < m_errors.size(); ++i) {
    const HostError& e = m_errors[i];
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "code", e.code);
    out += ',';
    JsonField(out, "line", e.line);
    out += ',';
    JsonField(out, "file", e.file);
    out += ',';
    JsonKey(out, "message");
    if (e.has_message) {
      JsonString(out, e.message);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += "],";

  JsonKey(out, "operations");
  out += '[';
  for (size_t i = 0; i < m_operations.size(); ++i) {
    const OperationRecord& op = m_operations[i];
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "name", op.name);
    out += ",\"raised\":";
    out += op.result.raised ? "true" : "false";
    if (op.result.raised) {
      out += ',';
      JsonField(out, "code", op.result.code);
      out += ',';
      JsonField(out, "line", op.result.line);
      out += ',';
      JsonField(out, "file", op.result.file);
      out += ',';
      JsonKey(out, "message");
      if (op.result.has_message) {
        JsonString(out, op.result.message);
      } else {
        out += "null";
      }
    } else {
      out += ",\"value\":";
      JsonI(out, op.result.value);
    }
    out += ',';
    JsonField(out, "device_us", op.end_us - op.begin_us);
    out += '}';
  }
  out += "],";

  JsonStrings(out, "host_faults", m_host_faults);
  out += ',';

  JsonKey(out, "memory");
  out += '{';
  JsonField(out, "allocs", m_mem.allocs);
  out += ',';
  JsonField(out, "frees", m_mem.frees);
  out += ',';
  JsonField(out, "refused", m_mem.refused);
  out += ',';
  JsonField(out, "live_blocks", m_mem.live_blocks);
  out += ',';
  JsonField(out, "live_bytes", m_mem.live_bytes);
  out += ',';
  JsonField(out, "peak_blocks", m_mem.peak_blocks);
  out += ',';
  JsonField(out, "peak_bytes", m_mem.peak_bytes);
  out += "},";

  JsonKey(out, "selections");
  out += '{';
  JsonField(out, "blocks", m_blocks);
  out += ',';
  JsonField(out, "erase_selected", SelectedCount(kSelectErase));
  out += ',';
  JsonField(out, "program_selected", SelectedCount(kSelectProgram));
  out += ',';
  JsonField(out, "commits", m_commits);
  out += "},";

  JsonField(out, "dut_enable_bits", m_fpga.DutEnableBits());
  if (!extra_fields.empty()) {
    out += ',';
    out += extra_fields;
  }
  out += '}';
  return out;
}

}  // namespace sim
