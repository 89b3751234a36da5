// Appending JSON text: strings (escaped, printable ASCII only), numbers, keys and fields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

void JsonString(std::string& out, const std::string& text);
void JsonU(std::string& out, uint64_t value);
void JsonI(std::string& out, int64_t value);
void JsonBool(std::string& out, bool value);
void JsonKey(std::string& out, const char* key);  // "key":
void JsonField(std::string& out, const char* key, uint64_t value);
void JsonField(std::string& out, const char* key, const std::string& value);
void JsonStrings(std::string& out, const char* key, const std::vector<std::string>& items);

}  // namespace sim
