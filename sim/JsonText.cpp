/*
 * Builds JSON by appending to a string the caller owns, so a document grows in place through
 * nested calls. Keys and string values both go through JsonString, which does the escaping; the
 * braces and the commas between fields are left to the caller.
 */
#include "sim/JsonText.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

void JsonString(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u >= 0x7F) {  // control characters; other bytes as Latin-1 code points
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(u));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void JsonU(std::string& out, uint64_t value) {
  // The longest 64-bit value takes 20 characters, sign included, so it fits with its terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  out += text;
}

void JsonI(std::string& out, int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  out += text;
}

void JsonBool(std::string& out, bool value) { out += value ? "true" : "false"; }

void JsonKey(std::string& out, const char* key) {
  JsonString(out, key);
  out += ':';
}

void JsonField(std::string& out, const char* key, uint64_t value) {
  JsonKey(out, key);
  JsonU(out, value);
}

void JsonField(std::string& out, const char* key, const std::string& value) {
  JsonKey(out, key);
  JsonString(out, value);
}

void JsonStrings(std::string& out, const char* key, const std::vector<std::string>& items) {
  JsonKey(out, key);
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    // The comma goes before each item except the first, so an empty list gives [].
    if (i != 0) out += ',';
    JsonString(out, items[i]);
  }
  out += ']';
}

}  // namespace sim
