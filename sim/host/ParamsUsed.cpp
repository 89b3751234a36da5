/*
 * Condenses a job's host records into one entry per parameter and prints the entries as text or as
 * a JSON field. ParamsUsed works in two passes: it first merges the parameter requests, then
 * searches the job's log lines for the value the module took where the host had none. Both
 * printers work from that finished list alone.
 */
#include "sim/host/ParamsUsed.h"

#include <cctype>

#include "sim/JsonText.h"

namespace sim {
namespace {

// The lines in which the module states the value it took for a parameter: the parameter, the line's text before
// the value, and whether the line goes to the event log (else the debug channel).
struct TakenLine {
  const char* param;
  const char* prefix;
  bool event_log;
};
// The param must equal the requested name exactly, while the prefix may stand anywhere in a line.
// Both have to follow the module's own wording, including the # sign; a changed text simply finds
// nothing.
constexpr TakenLine kTakenLines[] = {
    {"BB: max allowed", "m_BlkBadMax = #", false},
    {"BB: mark position", "m_BadBlkmarkOffset = #", false},
    {"BB: mark mask", "m_BBMarkCompMask = ", false},
    {"bad block detection", "bad block detection is #", false},
    {"Serial Number", "Serial Number = ", false},
};

// The value after the prefix in the first line that holds it: digits, or 0x and hexadecimal digits.
bool FindTaken(const std::vector<std::string>& lines, const std::string& prefix, std::string* value,
               std::string* line) {
  for (const std::string& l : lines) {
    const size_t at = l.find(prefix);
    if (at == std::string::npos) continue;
    const size_t p = at + prefix.size();
    // When the prefix ends the line, p equals the line's size, which compare still accepts, and
    // the comparison is false.
    const bool hex = l.compare(p, 2, "0x") == 0;
    const size_t digits = hex ? p + 2 : p;
    size_t end = digits;
    while (end < l.size() && (hex ? std::isxdigit(static_cast<unsigned char>(l[end]))
                                  : std::isdigit(static_cast<unsigned char>(l[end]))))
      ++end;
    // A prefix with no digits after it does not count, and the search goes on with the next line.
    // From "m_BlkBadMax = #320 blocks" the value is "320", as the scan stops at the space.
    if (end == digits) continue;
    *value = l.substr(p, end - p);
    *line = prefix + *value;
    return true;
  }
  return false;
}

}  // namespace

std::vector<ParamUse> ParamsUsed(const std::vector<HostEvent>& events, const std::vector<std::string>& event_log,
                                 const std::vector<std::string>& debug_lines) {
  std::vector<ParamUse> params;
  for (const HostEvent& e : events) {
    const bool text = e.kind == HostEventKind::kParamTextGet;
    if (!text && e.kind != HostEventKind::kParamGet) continue;
    // Name and kind together identify an entry, so one name asked for both as a number and as a
    // text gives two.
    ParamUse* use = nullptr;
    for (ParamUse& p : params)
      if (p.name == e.name && p.text == text) use = &p;
    if (use == nullptr) {
      params.emplace_back();
      // The pointer is taken after emplace_back, which may move the whole vector, and is not kept
      // beyond this event.
      use = &params.back();
      use->name = e.name;
      use->text = text;
      // The answer is that of the first request; later requests only raise the count.
      use->given = e.result != 0;
      if (text) use->text_value = e.text;
      else use->value = e.arg0;
    }
    ++use->requests;
  }
  for (ParamUse& p : params) {
    // Only numbers that were not given are looked up. FindTaken writes its outputs only on a
    // match, so taken stays empty otherwise.
    if (p.given || p.text) continue;
    for (const TakenLine& t : kTakenLines)
      if (p.name == t.param && FindTaken(t.event_log ? event_log : debug_lines, t.prefix, &p.taken, &p.taken_line))
        p.taken_line = std::string(t.event_log ? "event log: " : "debug channel: ") + p.taken_line;
  }
  return params;
}

std::string ParamsUsedText(const std::vector<ParamUse>& params) {
  std::string out = "parameters used (" + std::to_string(params.size()) + "):\n";
  for (const ParamUse& p : params) {
    out += "  \"" + p.name + "\"";
    if (p.given) out += p.text ? " = text \"" + p.text_value + "\"" : " = " + std::to_string(p.value);
    else out += p.text ? " not given (text)" : " not given";
    if (!p.taken.empty()) out += "; the module took " + p.taken + " (" + p.taken_line + ")";
    if (p.requests > 1) out += " (asked " + std::to_string(p.requests) + " times)";
    out += '\n';
  }
  return out;
}

std::string ParamsUsedJsonField(const std::vector<ParamUse>& params) {
  std::string out;
  // The result is a bare field without enclosing braces, for the caller to place inside an object.
  JsonKey(out, "params_used");
  out += '[';
  for (size_t i = 0; i < params.size(); ++i) {
    const ParamUse& p = params[i];
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "name", p.name);
    out += ',';
    JsonField(out, "kind", std::string(p.text ? "text" : "number"));
    out += ',';
    JsonKey(out, "value");
    if (!p.given) out += "null";
    else if (p.text) JsonString(out, p.text_value);
    else JsonU(out, p.value);
    out += ',';
    JsonField(out, "requests", p.requests);
    // Both fields are left out together when no value was found, so a reader must treat them as
    // optional.
    if (!p.taken.empty()) {
      out += ',';
      JsonField(out, "taken", p.taken);
      out += ',';
      JsonField(out, "taken_where", p.taken_line);
    }
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace sim
