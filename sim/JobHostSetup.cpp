// Parsing the host's side of a job's set-up: block selections, answers to failure reports; the image's size.
#include <string>
#include <vector>

#include "sim/JobRunner.h"
#include "sim/JobText.h"

namespace sim {
namespace {

constexpr uint64_t kBlockBytes = uint64_t(NandGeometry::kPagesPerBlock) * NandGeometry::kPageBytes;

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Leaves the answer untouched for any other word, so ParseAnswerScript can go on to try the same
// item as a number.
bool AnswerWord(const std::string& text, uint8_t* answer) {
  if (text == "continue") {
    *answer = 1;
  } else if (text == "stop") {
    *answer = 0;
  } else {
    return false;
  }
  return true;
}

}  // namespace

uint32_t ImageBlocks(uint64_t image_bytes) {
  // Rounds up, so a partly filled last block counts whole: 0 bytes give 0 blocks, 1 byte gives 1,
  // kBlockBytes + 1 bytes give 2.
  return static_cast<uint32_t>((image_bytes + kBlockBytes - 1) / kBlockBytes);
}

bool ParseSelectSpec(const std::string& text, SelectSpec* spec, std::string* error) {
  *spec = SelectSpec();
  const size_t colon = text.find(':');
  // Without a colon the count is npos and the whole text becomes the kind, so a bare "erase"
  // passes the kind test and is refused by the colon test below, as "erase:" is.
  const std::string kind = text.substr(0, colon);
  if (kind == "erase") {
    spec->kind = kSelectErase;
  } else if (kind == "program") {
    spec->kind = kSelectProgram;
  } else {
    return Fail(error, "--select needs erase:BLOCKS or program:BLOCKS: '" + text + "'");
  }
  if (colon == std::string::npos || colon + 1 == text.size())
    return Fail(error, "--select needs erase:BLOCKS or program:BLOCKS: '" + text + "'");
  return ParseBlocks(text.substr(colon + 1), &spec->blocks, error);
}

bool ParseAnswer(const std::string& text, uint8_t* answer, std::string* error) {
  if (!AnswerWord(text, answer)) return Fail(error, "--answer needs continue or stop: '" + text + "'");
  return true;
}

bool ParseAnswerScript(const std::string& text, std::vector<uint8_t>* answers, std::string* error) {
  answers->clear();
  // Items are appended in the order given, so "stop,7,continue" gives 0, 7, 1. On a bad item the
  // answers before it stay in the vector.
  for (const std::string& item : SplitText(text, ',')) {
    uint8_t answer = 0;
    uint32_t number = 0;
    if (AnswerWord(item, &answer)) {
      answers->push_back(answer);
    } else if (ParseU32(item, &number) && number <= 0xFF) {
      answers->push_back(static_cast<uint8_t>(number));
    } else {
      return Fail(error, "--answer-script needs answers continue, stop or 0..255, comma-separated: '" + text + "'");
    }
  }
  return true;
}

}  // namespace sim
