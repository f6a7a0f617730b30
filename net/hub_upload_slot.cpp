#include "net/hub_upload_slot.h"

#include "base/error_text.h"

namespace zr24_net {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

using zr24_base::setError;

// Position just after the first occurrence of "key" (with its quotes), or npos.
std::size_t findQuotedKey(std::string_view json, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.push_back('"');
  quoted.append(key);
  quoted.push_back('"');
  const std::size_t at = json.find(quoted);
  return at == std::string_view::npos ? at : at + quoted.size();
}

// Reads a string body starting after its opening quote. A backslash takes the next
// character as it is; no other JSON escape is decoded. False when the text ends first.
bool readQuotedText(std::string_view json, std::size_t* position, std::string* out) {
  std::string text;
  std::size_t i = *position;
  while (i < json.size()) {
    const char ch = json[i];
    if (ch == '"') {
      *position = i + 1;
      *out = std::move(text);
      return true;
    }
    if (ch == '\\') {
      if (i + 1 >= json.size()) {
        return false;
      }
      text.push_back(json[i + 1]);
      i += 2;
      continue;
    }
    text.push_back(ch);
    ++i;
  }
  return false;
}

bool extractJsonString(std::string_view json, std::string_view key, std::string& out) {
  const std::size_t afterKey = findQuotedKey(json, key);
  if (afterKey == std::string_view::npos) {
    return false;
  }
  const std::size_t colon = json.find(':', afterKey);
  if (colon == std::string_view::npos) {
    return false;
  }
  const std::size_t quote = json.find('"', colon + 1);
  if (quote == std::string_view::npos) {
    return false;
  }
  std::size_t position = quote + 1;
  std::string value;
  if (!readQuotedText(json, &position, &value)) {
    return false;
  }
  out = std::move(value);
  return true;
}

bool readMember(std::string_view json, std::size_t* position, std::map<std::string, std::string>& out) {
  std::size_t i = *position + 1;  // after the opening quote of the name
  std::string name;
  if (!readQuotedText(json, &i, &name)) {
    return false;
  }
  i = json.find(':', i);
  if (i == std::string_view::npos) {
    return false;
  }
  i = json.find_first_not_of(kWhiteSpace, i + 1);
  if (i == std::string_view::npos || json[i] != '"') {
    return false;  // numbers, literals, objects and arrays are not accepted as values
  }
  ++i;
  std::string value;
  if (!readQuotedText(json, &i, &value)) {
    return false;
  }
  out[std::move(name)] = std::move(value);
  *position = i;
  return true;
}

bool extractJsonObjectMap(std::string_view json, std::string_view key, std::map<std::string, std::string>& out) {
  const std::size_t afterKey = findQuotedKey(json, key);
  if (afterKey == std::string_view::npos) {
    return true;  // an absent member counts as an empty object
  }
  std::size_t i = json.find('{', afterKey);
  if (i == std::string_view::npos) {
    return false;
  }
  ++i;
  while (true) {
    i = json.find_first_not_of(" \t\n\v\f\r,", i);
    if (i == std::string_view::npos) {
      return false;
    }
    if (json[i] == '}') {
      return true;
    }
    if (json[i] != '"' || !readMember(json, &i, out)) {
      return false;
    }
  }
}

// The characters of an HTTP token, the only ones a header name may hold.
bool isTokenCharacter(char ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    if (!isTokenCharacter(ch)) return false;
  }
  return true;
}

// The put sends each entry as the line "name: value". A name that is no token (a colon, a
// blank) or a line break or NUL anywhere would let the slot write header lines of its own.
bool headersAreSafe(const std::map<std::string, std::string>& headers) {
  constexpr std::string_view kForbiddenInValue("\r\n\0", 3);
  for (const auto& [name, value] : headers) {
    if (!isToken(name) || value.find_first_of(kForbiddenInValue) != std::string::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string buildUploadModel(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) {
    return "DRIVER_1C";
  }
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return "DRIVER_1C_" + std::string(text.substr(first, last - first + 1));
}

std::optional<HubUploadSlot> parseHubUploadSlotJson(std::string_view json, std::string* error) {
  HubUploadSlot slot;
  if (!extractJsonString(json, "url", slot.url) || slot.url.empty()) {
    setError(error, "В ответе hub отсутствует поле url");
    return std::nullopt;
  }
  if (!extractJsonString(json, "id", slot.id) || slot.id.empty()) {
    setError(error, "В ответе hub отсутствует поле id");
    return std::nullopt;
  }
  if (!extractJsonObjectMap(json, "headers", slot.headers) || !headersAreSafe(slot.headers)) {
    setError(error, "Не удалось разобрать headers ответа hub");
    return std::nullopt;
  }
  if (!extractJsonObjectMap(json, "parameters", slot.parameters)) {
    setError(error, "Не удалось разобрать parameters ответа hub");
    return std::nullopt;
  }
  return slot;
}

}  // namespace zr24_net
